import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { sbGet, sbRpc } from './rpc';
import { settings } from '../config';

let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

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
