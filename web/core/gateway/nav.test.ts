import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { _resetNav, navPlatform, recordNav } from './nav';
import type { SignInService } from '../auth/client/types';

const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15';
const IPHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)';
const IPAD = 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)';
const ANDROID_TABLET = 'Mozilla/5.0 (Linux; Android 14; SM-X710)';

describe('navPlatform', () => {
  it.each([
    [MAC, 1440, 'web-escritorio'],
    [MAC, 767, 'web-movil'],
    [MAC, 768, 'web-escritorio'],
    [IPHONE, 1200, 'web-movil'],
    [IPAD, 1023, 'web-movil'],
    [IPAD, 1024, 'web-escritorio'],
    [ANDROID_TABLET, 900, 'web-movil'],
  ])('%s at %i px is %s', (ua, width, expected) => {
    expect(navPlatform(ua, width)).toBe(expected);
  });
});

describe('recordNav', () => {
  let fetchMock: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    _resetNav();
    fetchMock = vi.fn(async () => new Response('{"ok":true}', { status: 200 }));
    vi.stubGlobal('fetch', fetchMock);
    window.Clerk = {
      loaded: true,
      user: { id: 'u' },
      session: { getToken: async () => 'tok' },
    } as unknown as SignInService;
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    delete window.Clerk;
  });

  it('sends each pair once per page load, with a null sublayer when absent', async () => {
    recordNav('radar', 'rachas');
    recordNav('radar', 'rachas');
    recordNav('espejo');
    recordNav('radar', 'bitacora');
    await vi.waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(3));
    const bodies = fetchMock.mock.calls.map((c) =>
      JSON.parse(String((c as unknown as [string, RequestInit])[1].body)),
    );
    expect(bodies.map((b) => b.params)).toEqual([
      { p_layer: 'radar', p_sublayer: 'rachas', p_platform: expect.any(String) },
      { p_layer: 'espejo', p_sublayer: null, p_platform: expect.any(String) },
      { p_layer: 'radar', p_sublayer: 'bitacora', p_platform: expect.any(String) },
    ]);
    expect(bodies[0].action).toBe('record_nav_event');
  });
});
