import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SignInService } from '../auth/client/types';
import { userAction } from './userAction';

const BASE = 'https://db.test';
const KEY = 'anon-key';

type FetchArgs = [string, RequestInit];

function fakeService(opts: {
  loaded?: boolean;
  user?: boolean;
  tokens?: (string | null)[];
  fresh?: string | null;
}) {
  const tokens = [...(opts.tokens ?? ['tok-1'])];
  const getToken = vi.fn(async (o?: { skipCache?: boolean }) => {
    if (o?.skipCache) return opts.fresh ?? null;
    return tokens.length > 1 ? tokens.shift()! : (tokens[0] ?? null);
  });
  window.Clerk = {
    loaded: opts.loaded ?? true,
    user: opts.user === false ? null : { id: 'user_1' },
    session: { id: 'sess_1', status: 'active', getToken, touch: vi.fn(), end: vi.fn() },
  } as unknown as SignInService;
  return getToken;
}

function json(status: number, body: unknown): Response {
  return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
}

let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  vi.useFakeTimers();
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.Clerk;
});

async function settle<T>(p: Promise<T>, ms = 10_000): Promise<T> {
  await vi.advanceTimersByTimeAsync(ms);
  return p;
}

describe('userAction', () => {
  it('posts the envelope with the public key headers and answers the JSON body', async () => {
    fakeService({});
    fetchMock.mockResolvedValueOnce(json(200, { ok: true, racha: { id: 7 } }));
    const answer = await settle(userAction(BASE, KEY, 'create_racha', { p_title: 'Agua' }));
    expect(answer).toEqual({ ok: true, racha: { id: 7 } });
    const [url, init] = fetchMock.mock.calls[0] as FetchArgs;
    expect(url).toBe('https://db.test/functions/v1/user-action');
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({
      'Content-Type': 'application/json',
      apikey: KEY,
      Authorization: `Bearer ${KEY}`,
    });
    expect(JSON.parse(String(init.body))).toEqual({
      token: 'tok-1',
      action: 'create_racha',
      params: { p_title: 'Agua' },
    });
  });

  it('answers null at once for a signed-out member, without token retries', async () => {
    const getToken = fakeService({ user: false, tokens: [null] });
    window.Clerk = { ...window.Clerk!, session: null } as unknown as SignInService;
    const p = userAction(BASE, KEY, 'get_my_rachas');
    await vi.advanceTimersByTimeAsync(0);
    await expect(p).resolves.toBeNull();
    expect(getToken).not.toHaveBeenCalled();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('waits for a token that arrives during the retries', async () => {
    const getToken = fakeService({ loaded: false, tokens: [null, null, null, 'late'] });
    fetchMock.mockResolvedValueOnce(json(200, [1, 2]));
    const p = userAction(BASE, KEY, 'get_my_rachas');
    await vi.advanceTimersByTimeAsync(749);
    expect(fetchMock).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await expect(p).resolves.toEqual([1, 2]);
    expect(getToken).toHaveBeenCalledTimes(4);
    expect(JSON.parse(String((fetchMock.mock.calls[0] as FetchArgs)[1].body)).token).toBe('late');
  });

  it('gives up after eight more token tries', async () => {
    const getToken = fakeService({ loaded: false, tokens: [null] });
    await expect(settle(userAction(BASE, KEY, 'x'))).resolves.toBeNull();
    expect(getToken).toHaveBeenCalledTimes(9);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('retries a network failure once after 700 ms', async () => {
    fakeService({});
    fetchMock.mockRejectedValueOnce(new TypeError('offline')).mockResolvedValueOnce(json(200, { ok: true }));
    const p = userAction(BASE, KEY, 'x');
    await vi.advanceTimersByTimeAsync(699);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(p).resolves.toEqual({ ok: true });
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it('answers null after a second network failure', async () => {
    fakeService({});
    fetchMock.mockRejectedValue(new TypeError('offline'));
    await expect(settle(userAction(BASE, KEY, 'x'))).resolves.toBeNull();
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it.each([401, 403])(
    'refreshes a refused token (%i) bypassing the cache and sends once more',
    async (status) => {
      const getToken = fakeService({ tokens: ['stale'], fresh: 'fresh' });
      fetchMock
        .mockResolvedValueOnce(json(status, { error: 'jwt' }))
        .mockResolvedValueOnce(json(200, { ok: true }));
      await expect(settle(userAction(BASE, KEY, 'x'))).resolves.toEqual({ ok: true });
      expect(getToken).toHaveBeenLastCalledWith({ skipCache: true });
      expect(JSON.parse(String((fetchMock.mock.calls[1] as FetchArgs)[1].body)).token).toBe('fresh');
    },
  );

  it('stops after a second 401', async () => {
    fakeService({ fresh: 'fresh' });
    fetchMock.mockResolvedValue(json(401, {}));
    await expect(settle(userAction(BASE, KEY, 'x'))).resolves.toBeNull();
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it('answers null when no fresh token comes after a 401', async () => {
    fakeService({ fresh: null });
    fetchMock.mockResolvedValue(json(401, {}));
    await expect(settle(userAction(BASE, KEY, 'x'))).resolves.toBeNull();
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a server error', json(500, { error: 'boom' })],
    ['a body that does not parse', json(200, '{not json')],
  ])('turns %s into null', async (_label, res) => {
    fakeService({});
    fetchMock.mockResolvedValueOnce(res);
    await expect(settle(userAction(BASE, KEY, 'x'))).resolves.toBeNull();
  });

  it('keeps a refusal answer, which is not a failure', async () => {
    fakeService({});
    fetchMock.mockResolvedValueOnce(json(200, { ok: false, error: 'limit_max' }));
    await expect(settle(userAction(BASE, KEY, 'x'))).resolves.toEqual({ ok: false, error: 'limit_max' });
  });

  it('answers null without settings', async () => {
    fakeService({});
    await expect(settle(userAction('', KEY, 'x'))).resolves.toBeNull();
    await expect(settle(userAction(BASE, '', 'x'))).resolves.toBeNull();
    expect(fetchMock).not.toHaveBeenCalled();
  });
});
