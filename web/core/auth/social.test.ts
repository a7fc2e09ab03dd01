import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLang } from '../i18n';
import { linksOf, socialSignInWith, ticketFromUrl, SOCIAL_ABANDON_MS, type SocialDeps } from './social';

describe('ticketFromUrl', () => {
  it.each([
    ['com.halcyra.talmeris://oauth-callback?ticket=abc%2B1%3D%3D&x=1', 'abc+1=='],
    ['com.halcyra.talmeris://oauth-callback?foo=1&ticket=t-2', 't-2'],
    ['com.halcyra.talmeris://oauth-callback?ticket=a+b&state=s', 'a+b'],
    ['com.halcyra.talmeris://oauth-callback?ticket=', null],
    ['com.halcyra.talmeris://oauth-callback', null],
    ['com.halcyra.talmeris://otra-cosa?ticket=abc', null],
  ])('%s → %s', (url, ticket) => {
    expect(ticketFromUrl(url)).toBe(ticket);
  });
});

describe('linksOf', () => {
  it.each([
    ['a://x', ['a://x']],
    [
      ['a://x', 2, 'b://y'],
      ['a://x', 'b://y'],
    ],
    [{ urls: ['a://x'] }, ['a://x']],
    [{ url: 'a://x' }, ['a://x']],
    [null, []],
  ])('%j', (payload, urls) => {
    expect(linksOf(payload)).toEqual(urls);
  });
});

const STATE = 'st-1';
const link = (ticket: string, state = STATE) =>
  `com.halcyra.talmeris://oauth-callback?ticket=${ticket}&state=${state}`;

describe('social sign-in race', () => {
  let deliver: ((payload: unknown) => void) | null;
  let unlisten: ReturnType<typeof vi.fn<() => void>>;
  let deps: SocialDeps;

  beforeEach(() => {
    setLang('es');
    vi.useFakeTimers();
    deliver = null;
    unlisten = vi.fn<() => void>();
    deps = {
      webOrigin: 'https://web.test',
      getJson: vi.fn(async (url: string) => ({
        url: `https://web.test/api/auth/${url.includes('/google/') ? 'google' : 'apple'}/consent?state=${STATE}`,
      })),
      listenLinks: vi.fn(async (handler) => {
        deliver = handler;
        return unlisten;
      }),
      openUrl: vi.fn(async () => undefined),
      signInWithTicket: vi.fn(async () => {}),
    };
  });
  afterEach(() => vi.useRealTimers());

  it('subscribes, asks the web host for the start, then opens its consent page in the system browser', async () => {
    void socialSignInWith('oauth_google', deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(deps.listenLinks).toHaveBeenCalled();
    expect(deps.getJson).toHaveBeenCalledWith('https://web.test/api/auth/google/start?platform=desktop');
    expect(deps.openUrl).toHaveBeenCalledWith(`https://web.test/api/auth/google/consent?state=${STATE}`);
  });

  it("finishes with the ticket of the first link carrying this sign-in's state; other links are ignored", async () => {
    const result = socialSignInWith('oauth_apple', deps);
    await vi.advanceTimersByTimeAsync(0);
    deliver!(['com.halcyra.talmeris://somewhere-else?ticket=nope&state=st-1']);
    deliver!([link('forged', 'st-2'), 'com.halcyra.talmeris://oauth-callback?ticket=no-state']);
    expect(deps.signInWithTicket).not.toHaveBeenCalled();
    deliver!([link('t%2B1')]);
    await expect(result).resolves.toEqual({ ok: true });
    expect(deps.signInWithTicket).toHaveBeenCalledWith('t+1');
    expect(unlisten).toHaveBeenCalledTimes(1);
    deliver!([link('t2')]);
    expect(deps.signInWithTicket).toHaveBeenCalledTimes(1);
  });

  it('gives up silently after 180 s and a late ticket changes nothing', async () => {
    const result = socialSignInWith('oauth_google', deps);
    await vi.advanceTimersByTimeAsync(SOCIAL_ABANDON_MS - 1);
    let settled = false;
    void result.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).resolves.toEqual({ ok: false, error: '' });
    expect(unlisten).toHaveBeenCalled();
    deliver!(link('late'));
    expect(deps.signInWithTicket).not.toHaveBeenCalled();
  });

  it('the first finish wins when the timeout comes while the ticket is being used', async () => {
    let release!: () => void;
    deps.signInWithTicket = vi.fn(() => new Promise<void>((r) => (release = r)));
    const result = socialSignInWith('oauth_google', deps);
    await vi.advanceTimersByTimeAsync(1000);
    deliver!(link('slow'));
    await vi.advanceTimersByTimeAsync(SOCIAL_ABANDON_MS);
    release();
    await expect(result).resolves.toEqual({ ok: false, error: '' });
  });

  it('reports a failed ticket with its message', async () => {
    deps.signInWithTicket = vi.fn(async () => {
      throw new Error('Ticket inválido o expirado (status: desconocido)');
    });
    const result = socialSignInWith('oauth_google', deps);
    await vi.advanceTimersByTimeAsync(0);
    deliver!(link('bad'));
    await expect(result).resolves.toEqual({
      ok: false,
      error: 'Ticket inválido o expirado (status: desconocido)',
    });
  });

  it('reports a browser that could not be opened with the first 60 characters of the error', async () => {
    deps.openUrl = vi.fn(async () => {
      throw 'refused: ' + 'x'.repeat(100);
    });
    const result = await (async () => {
      const p = socialSignInWith('oauth_google', deps);
      await vi.advanceTimersByTimeAsync(0);
      return p;
    })();
    expect(result.ok).toBe(false);
    const error = (result as { error: string }).error;
    expect(error).toBe(`No se pudo abrir el navegador para iniciar sesión (refused: ${'x'.repeat(51)})`);
    expect(unlisten).toHaveBeenCalled();
  });
});
