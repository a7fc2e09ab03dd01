import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBridgedFetch, type NativeFetch } from './bridge';

const OPTIONS = { signinHost: 'signin.test:8441', webOrigin: 'https://web.test' };

let pageFetch: ReturnType<typeof vi.fn>;
let nativeFetch: ReturnType<typeof vi.fn<NativeFetch>>;

beforeEach(() => {
  localStorage.clear();
  pageFetch = vi.fn(async () => new Response('page'));
  nativeFetch = vi.fn<NativeFetch>(
    async () => new Response('{"response":null}', { headers: { authorization: 'new-client-token' } }),
  );
});
afterEach(() => vi.restoreAllMocks());

describe('sign-in bridge', () => {
  it('sends sign-in traffic natively with the web origin and the stored client token', async () => {
    localStorage.setItem('__clerk_client_jwt', 'old-client-token');
    const bridged = createBridgedFetch(pageFetch as unknown as typeof fetch, { ...OPTIONS, nativeFetch });
    const res = await bridged('https://signin.test:8441/v1/client/sign_ins', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Origin: 'talmeris://localhost' },
      body: '{"identifier":"a@b.co"}',
    });
    expect(await res.text()).toBe('{"response":null}');
    expect(pageFetch).not.toHaveBeenCalled();
    const [url, init] = nativeFetch.mock.calls[0] as [
      string,
      RequestInit & { headers: Record<string, string> },
    ];
    expect(url).toBe('https://signin.test:8441/v1/client/sign_ins');
    expect(init.method).toBe('POST');
    expect(init.body).toBe('{"identifier":"a@b.co"}');
    expect(init.headers.Origin).toBe('https://web.test');
    expect(init.headers.Authorization).toBe('old-client-token');
    const header = (name: string) =>
      Object.entries(init.headers).find(([k]) => k.toLowerCase() === name)?.[1];
    expect(header('content-type')).toBe('application/json');
    expect(Object.keys(init.headers).filter((h) => h.toLowerCase() === 'origin')).toHaveLength(1);
    expect(localStorage.getItem('__clerk_client_jwt')).toBe('new-client-token');
  });

  it('copies method, headers and body from a request object', async () => {
    const bridged = createBridgedFetch(pageFetch as unknown as typeof fetch, { ...OPTIONS, nativeFetch });
    const request = new Request('https://signin.test:8441/v1/client/sessions/s1/touch', {
      method: 'POST',
      headers: { 'X-Test': '1' },
      body: 'payload',
    });
    await bridged(request);
    const [, init] = nativeFetch.mock.calls[0] as [string, RequestInit & { headers: Record<string, string> }];
    expect(init.method).toBe('POST');
    expect(Object.entries(init.headers).find(([k]) => k.toLowerCase() === 'x-test')?.[1]).toBe('1');
    expect(new TextDecoder().decode(init.body as ArrayBuffer)).toBe('payload');
    expect(init.headers.Authorization).toBeUndefined();
  });

  it.each([
    'https://db.test/functions/v1/user-action',
    'https://evil.test/?next=https://signin.test:8441/v1/client',
    'https://signin.test:8441.evil.test/v1/client',
    'https://evil.test/signin.test:8441/v1/client',
    'https://user@evil.test/#signin.test:8441',
    'http://signin.test:8441/v1/client',
    'https://signin.test:8442/v1/client',
  ])('leaves %s to the page, without the client token', async (url) => {
    localStorage.setItem('__clerk_client_jwt', 'secret-client-token');
    const bridged = createBridgedFetch(pageFetch as unknown as typeof fetch, { ...OPTIONS, nativeFetch });
    await bridged(url, { method: 'POST' });
    expect(pageFetch).toHaveBeenCalledTimes(1);
    expect(nativeFetch).not.toHaveBeenCalled();
  });

  it('retries once through the page when the native request fails, and logs it', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    nativeFetch.mockRejectedValueOnce('connection refused');
    const bridged = createBridgedFetch(pageFetch as unknown as typeof fetch, { ...OPTIONS, nativeFetch });
    const res = await bridged('https://signin.test:8441/v1/client');
    expect(await res.text()).toBe('page');
    expect(pageFetch).toHaveBeenCalledTimes(1);
    expect(error.mock.calls[0]![0]).toBe(
      '[HCY] El puente de Clerk falló y se reintenta por el WebView (esa vía lleva Origin y Clerk la rechaza):',
    );
  });
});
