import { afterEach, describe, expect, it, vi } from 'vitest';
import { signOutFromTabBar } from './longPressSignout';

const NAMES = ['hcy-auth-changed', 'hcy-signout-complete', 'hcy-goto-tab'];

function listen(): Array<[string, unknown]> {
  const heard: Array<[string, unknown]> = [];
  for (const name of NAMES) window.addEventListener(name, (e) => heard.push([name, (e as CustomEvent).detail ?? undefined]), { once: true });
  return heard;
}

afterEach(() => {
  delete (window as { Clerk?: unknown }).Clerk;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('tab-bar sign-out', () => {
  it('ends the session, then sends the three events in order', async () => {
    const clerk: { session: unknown; user: unknown; signOut: unknown } = { session: null, user: {}, signOut: vi.fn() };
    const end = vi.fn(async () => {
      clerk.user = null;
    });
    clerk.session = { end };
    (window as { Clerk?: unknown }).Clerk = clerk;
    const reload = vi.fn();
    const heard = listen();
    await signOutFromTabBar(reload);
    expect(end).toHaveBeenCalledTimes(1);
    expect(reload).not.toHaveBeenCalled();
    expect(heard).toEqual([
      ['hcy-auth-changed', undefined],
      ['hcy-signout-complete', undefined],
      ['hcy-goto-tab', { tab: 'radar' }],
    ]);
  });

  it('gives a silent service 1.2 s and still returns the page to the Radar', async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    (window as { Clerk?: unknown }).Clerk = { session: null, signOut: () => new Promise(() => {}) };
    const heard = listen();
    const done = signOutFromTabBar(vi.fn());
    await vi.advanceTimersByTimeAsync(1199);
    expect(heard).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(heard.map(([n]) => n)).toEqual(NAMES);
    expect(String(warn.mock.calls[0]?.[1])).toContain('signOut timeout 1.2s');
    expect(warn.mock.calls[0]?.[0]).toBe('[nav-desktop] long-press signout:');
  });

  it('with the service unreachable, purges the local session and reloads so nobody stays signed in', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    localStorage.setItem('__clerk_client_jwt', 'client-token');
    const end = vi.fn(async () => {
      throw new TypeError('Failed to fetch');
    });
    (window as { Clerk?: unknown }).Clerk = { session: { end }, user: { id: 'user_1' }, signOut: vi.fn() };
    const reload = vi.fn();
    const heard = listen();
    await signOutFromTabBar(reload);
    expect(localStorage.getItem('__clerk_client_jwt')).toBeNull();
    expect(reload).toHaveBeenCalledTimes(1);
    expect(heard.map(([n]) => n)).toEqual(NAMES);
  });
});
