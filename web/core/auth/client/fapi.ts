// Transport to the sign-in service's frontend API. Requests go through the page's fetch
// (on the desktop the sign-in bridge carries them natively with the web origin). The
// client token travels as "Authorization" and comes back in the "authorization" header.
import { lsGet, lsRemove, lsSet } from '../../storage';
import { errorFromBody } from './errors';

export const CLIENT_TOKEN_KEY = '__clerk_client_jwt';

export interface Envelope<T> {
  response: T;
  client: unknown;
}

export class FrontendApi {
  constructor(private readonly baseUrl: string) {}

  async request<T>(
    method: 'GET' | 'POST' | 'DELETE',
    path: string,
    body?: Record<string, unknown>,
  ): Promise<Envelope<T>> {
    return this.send<T>(method, path, body, false);
  }

  private async send<T>(
    method: string,
    path: string,
    body: Record<string, unknown> | undefined,
    retried: boolean,
  ): Promise<Envelope<T>> {
    const headers: Record<string, string> = {};
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const token = lsGet(CLIENT_TOKEN_KEY);
    if (token) headers.Authorization = token;
    const res = await fetch(`${this.baseUrl.replace(/\/+$/, '')}/v1${path}`, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      credentials: 'omit',
      cache: 'no-store',
    });
    const answered = res.headers.get('authorization');
    if (answered) lsSet(CLIENT_TOKEN_KEY, answered);

    let json: unknown = null;
    try {
      const text = await res.text();
      json = text ? (JSON.parse(text) as unknown) : null;
    } catch {
      json = null;
    }
    if (!res.ok) {
      const error = errorFromBody(res.status, json);
      // A token the service no longer accepts is forgotten; the call goes on without one.
      if (res.status === 401 && error.code === 'authentication_invalid' && token && !retried) {
        lsRemove(CLIENT_TOKEN_KEY);
        return this.send<T>(method, path, body, true);
      }
      throw error;
    }
    const envelope = (json ?? {}) as Partial<Envelope<T>>;
    return { response: envelope.response as T, client: envelope.client ?? null };
  }
}
