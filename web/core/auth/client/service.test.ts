import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TalmerisSignIn } from './service';
import { ServiceError } from './errors';

const BASE = 'https://signin.test';

function jwt(exp: number): string {
  const part = (o: object) => btoa(JSON.stringify(o)).replace(/=+$/, '');
  return `${part({ alg: 'EdDSA' })}.${part({ exp })}.sig`;
}

const user = {
  id: 'user_1',
  primary_email_address_id: 'idn_1',
  email_addresses: [{ id: 'idn_1', email_address: 'ana@example.com' }],
};
const session = (status = 'active') => ({
  object: 'session',
  id: 'sess_1',
  status,
  user,
  last_active_token: null,
});
const clientWith = (sessions: object[], last: string | null = null) => ({
  object: 'client',
  id: 'client_1',
  sessions,
  sign_in: null,
  sign_up: null,
  last_active_session_id: last,
});

type Route = (init: RequestInit) => { status?: number; body: unknown; token?: string };

function fakeApi(routes: Record<string, Route>) {
  const calls: Array<{ key: string; auth: string | null }> = [];
  const fetchMock = vi.fn(async (url: string, init: RequestInit = {}) => {
    const key = `${init.method ?? 'GET'} ${url.replace(BASE, '')}`;
    const headers = new Headers(init.headers);
    calls.push({ key, auth: headers.get('authorization') });
    const route = routes[key];
    if (!route)
      return new Response(JSON.stringify({ errors: [{ code: 'not_found', message: key }] }), { status: 404 });
    const { status = 200, body, token } = route(init);
    return new Response(JSON.stringify(body), { status, headers: token ? { authorization: token } : {} });
  });
  vi.stubGlobal('fetch', fetchMock);
  return calls;
}

beforeEach(() => localStorage.clear());
afterEach(() => vi.unstubAllGlobals());

describe('our sign-in client library', () => {
  it('loads signed out without a client token, and tells listeners', async () => {
    fakeApi({
      'GET /v1/environment': () => ({ body: { response: {}, client: null } }),
      'GET /v1/client': () => ({ body: { response: null, client: null } }),
    });
    const service = new TalmerisSignIn({ frontendUrl: BASE });
    const seen: Array<string | null> = [];
    service.addListener((s) => seen.push(s.user?.id ?? null));
    await service.load();
    expect(service.loaded).toBe(true);
    expect(service.client).not.toBeNull();
    expect(service.user).toBeNull();
    expect(seen).toContain(null);
  });

  it('signs in, keeps the client token, activates the session and caches the session token', async () => {
    let tokensAsked = 0;
    const calls = fakeApi({
      'GET /v1/environment': () => ({ body: { response: {}, client: null } }),
      'GET /v1/client': () => ({ body: { response: null, client: null } }),
      'POST /v1/client/sign_ins': () => ({
        token: 'client-token-1',
        body: {
          response: {
            id: 'sia_1',
            status: 'complete',
            identifier: 'ana@example.com',
            created_session_id: 'sess_1',
          },
          client: clientWith([session()], 'sess_1'),
        },
      }),
      'POST /v1/client/sessions/sess_1/touch': () => ({
        body: { response: session(), client: clientWith([session()], 'sess_1') },
      }),
      'POST /v1/client/sessions/sess_1/tokens': () => {
        tokensAsked += 1;
        return { body: { response: { object: 'token', jwt: jwt(Date.now() / 1000 + 60) }, client: null } };
      },
    });
    const service = new TalmerisSignIn({ frontendUrl: BASE });
    await service.load();
    const attempt = await service.client!.signIn.create({
      identifier: 'ana@example.com',
      password: 'secreto123',
    });
    expect(attempt).toBe(service.client!.signIn);
    expect(attempt.status).toBe('complete');
    expect(localStorage.getItem('__clerk_client_jwt')).toBe('client-token-1');
    // Not signed in until the session is made active.
    expect(service.user).toBeNull();
    await service.setActive({ session: attempt.createdSessionId });
    expect(service.user?.id).toBe('user_1');
    expect(calls.find((c) => c.key.endsWith('/touch'))?.auth).toBe('client-token-1');

    const a = await service.session!.getToken();
    const b = await service.session!.getToken();
    expect(a).toBe(b);
    expect(tokensAsked).toBe(1);
    await service.session!.getToken({ skipCache: true });
    expect(tokensAsked).toBe(2);
  });

  it('restores the last active session on load', async () => {
    localStorage.setItem('__clerk_client_jwt', 'client-token-1');
    fakeApi({
      'GET /v1/environment': () => ({ body: { response: {}, client: null } }),
      'GET /v1/client': () => ({ body: { response: clientWith([session()], 'sess_1'), client: null } }),
    });
    const service = new TalmerisSignIn({ frontendUrl: BASE });
    await service.load();
    expect(service.user?.id).toBe('user_1');
    expect(service.user?.primaryEmailAddress?.emailAddress).toBe('ana@example.com');
  });

  it('forgets a refused client token and goes on without it', async () => {
    localStorage.setItem('__clerk_client_jwt', 'tampered');
    let first = true;
    const calls = fakeApi({
      'GET /v1/environment': () => ({ body: { response: {}, client: null } }),
      'GET /v1/client': () => {
        if (first) {
          first = false;
          return { status: 401, body: { errors: [{ code: 'authentication_invalid', message: 'Invalid' }] } };
        }
        return { body: { response: null, client: null } };
      },
    });
    const service = new TalmerisSignIn({ frontendUrl: BASE });
    await service.load();
    expect(localStorage.getItem('__clerk_client_jwt')).toBeNull();
    expect(calls.filter((c) => c.key === 'GET /v1/client').map((c) => c.auth)).toEqual(['tampered', null]);
    expect(service.loaded).toBe(true);
  });

  it('ending the session signs the member out', async () => {
    localStorage.setItem('__clerk_client_jwt', 'client-token-1');
    fakeApi({
      'GET /v1/environment': () => ({ body: { response: {}, client: null } }),
      'GET /v1/client': () => ({ body: { response: clientWith([session()], 'sess_1'), client: null } }),
      'POST /v1/client/sessions/sess_1/end': () => ({
        body: { response: session('ended'), client: clientWith([], null) },
      }),
    });
    const service = new TalmerisSignIn({ frontendUrl: BASE });
    await service.load();
    const users: Array<string | null> = [];
    service.addListener((s) => users.push(s.user?.id ?? null));
    await service.session!.end();
    expect(service.user).toBeNull();
    expect(service.session).toBeNull();
    expect(users.at(-1)).toBeNull();
  });

  it('reports service errors with code, message and long message', async () => {
    fakeApi({
      'GET /v1/environment': () => ({ body: { response: {}, client: null } }),
      'GET /v1/client': () => ({ body: { response: null, client: null } }),
      'POST /v1/client/sign_ins': () => ({
        status: 422,
        body: {
          errors: [
            {
              code: 'form_password_incorrect',
              message: 'Password is incorrect.',
              long_message: 'Password is incorrect. Try again.',
            },
          ],
        },
      }),
    });
    const service = new TalmerisSignIn({ frontendUrl: BASE });
    await service.load();
    const err = await service
      .client!.signIn.create({ identifier: 'a@b.co', password: 'x' })
      .catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ServiceError);
    expect((err as ServiceError).errors[0]).toEqual({
      code: 'form_password_incorrect',
      message: 'Password is incorrect.',
      longMessage: 'Password is incorrect. Try again.',
    });
  });

  it('stays unloaded when the service cannot be reached, and loads later', async () => {
    let up = false;
    const fetchMock = vi.fn(async (url: string) => {
      if (!up) throw new TypeError('Failed to fetch');
      return new Response(JSON.stringify({ response: url.endsWith('/client') ? null : {}, client: null }));
    });
    vi.stubGlobal('fetch', fetchMock);
    const service = new TalmerisSignIn({ frontendUrl: BASE });
    await expect(service.load()).rejects.toThrow('Failed to fetch');
    expect(service.loaded).toBe(false);
    up = true;
    await service.load();
    expect(service.loaded).toBe(true);
  });
});
