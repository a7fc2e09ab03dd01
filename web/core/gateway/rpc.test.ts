import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SignInService } from '../auth/client/types';
import { sbGet, sbRpc } from './rpc';
import { settings } from '../config';

let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => {
  vi.unstubAllGlobals();
  delete window.Clerk;
});

describe('sbRpc', () => {
  it('posts the body to the procedure and answers its JSON', async () => {
    fetchMock.mockResolvedValueOnce(new Response('[{"id":1}]', { status: 200 }));
    await expect(sbRpc('https://db.test/', 'k', 'get_crop_circles', { p_lang: 'es' })).resolves.toEqual([
      { id: 1 },
    ]);
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe('https://db.test/rest/v1/rpc/get_crop_circles');
    expect(JSON.parse(String(init.body))).toEqual({ p_lang: 'es' });
    expect((init.headers as Record<string, string>).apikey).toBe('k');
  });

  it("sends a procedure naming a member with that member's session token, a fresh one once refused", async () => {
    const getToken = vi.fn(async (o?: { skipCache?: boolean }) => (o?.skipCache ? 'tok-fresh' : 'tok-old'));
    window.Clerk = {
      loaded: true,
      user: { id: 'user_1' },
      session: { id: 'sess_1', status: 'active', getToken, touch: vi.fn(), end: vi.fn() },
    } as unknown as SignInService;
    fetchMock
      .mockResolvedValueOnce(new Response('{"error":"invalid_token"}', { status: 401 }))
      .mockResolvedValueOnce(new Response('[]', { status: 200 }));
    const body = { p_clerk_user_id: 'user_1', p_pilar: 'MENTAL' };
    await expect(sbRpc('https://db.test', 'k', 'get_sonda_progress', body)).resolves.toEqual([]);
    const sent = (fetchMock.mock.calls as [string, RequestInit][]).map(
      ([, init]) => (init.headers as Record<string, string>).Authorization,
    );
    expect(sent).toEqual(['Bearer tok-old', 'Bearer tok-fresh']);
  });

  it('does not call a procedure naming a member with nobody signed in', async () => {
    window.Clerk = { loaded: true, user: null, session: null } as unknown as SignInService;
    await expect(
      sbRpc('https://db.test', 'k', 'get_sonda_progress', { p_clerk_user_id: 'user_1' }),
    ).resolves.toBeNull();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it.each([
    ['a non-2xx status', () => Promise.resolve(new Response('nope', { status: 404 }))],
    ['a network failure', () => Promise.reject(new TypeError('offline'))],
  ])('answers null for %s', async (_l, answer) => {
    fetchMock.mockImplementationOnce(answer);
    await expect(sbRpc('https://db.test', 'k', 'x', {})).resolves.toBeNull();
  });

  it('app-core form throws with status and text', async () => {
    fetchMock.mockResolvedValueOnce(new Response('bad param', { status: 400, statusText: 'Bad Request' }));
    await expect(sbRpc('ensure_profile', {})).rejects.toThrow(
      '[sbRpc ensure_profile] 400 Bad Request: bad param',
    );
    expect((fetchMock.mock.calls[0] as [string])[0]).toBe(
      `${settings.SUPABASE_URL}/rest/v1/rpc/ensure_profile`,
    );
  });

  it.each([
    [204, ''],
    [200, ''],
  ])('app-core form yields nothing for %i with an empty body', async (status, body) => {
    fetchMock.mockResolvedValueOnce(new Response(status === 204 ? null : body, { status }));
    await expect(sbRpc('save_sonda_progress', {})).resolves.toBeUndefined();
  });
});

describe('sbGet', () => {
  it('reads a table with the query and Accept header', async () => {
    fetchMock.mockResolvedValueOnce(new Response('[]', { status: 200 }));
    await expect(sbGet('https://db.test', 'k', 'books', 'select=*&id=eq.3')).resolves.toEqual([]);
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe('https://db.test/rest/v1/books?select=*&id=eq.3');
    expect((init.headers as Record<string, string>).Accept).toBe('application/json');
  });

  it('logs and answers null on failure', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    fetchMock.mockResolvedValueOnce(new Response('denied', { status: 403 }));
    await expect(sbGet('https://db.test', 'k', 'books', '')).resolves.toBeNull();
    expect(warn).toHaveBeenCalledWith('[sbGet] books 403:', 'denied');
    warn.mockRestore();
  });
});
