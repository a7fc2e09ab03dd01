// Stored procedures, table reads and named server functions. A procedure that names a member
// (`p_clerk_user_id`) acts only for that member's own session token, sent as the bearer; the
// others, like table reads, go with the public key alone.
import { getSessionToken } from '../auth/service';
import { settings } from '../config';
import { commonHeaders, joinUrl, readJson } from './http';
import { waitForToken } from './userAction';

/**
 * `sbRpc(baseUrl, key, name, body)` answers the parsed JSON of a 2xx answer, else null, and
 * never throws. The app-core form `sbRpc(name, body)` takes the base URL and key from the
 * settings and throws "[sbRpc <name>] <status> <statusText>: <text>" instead; a 204 or an
 * empty body yields undefined.
 */
export function sbRpc<T = unknown>(
  baseUrl: string,
  key: string,
  name: string,
  body?: unknown,
): Promise<T | null>;
export function sbRpc<T = unknown>(name: string, body?: unknown): Promise<T | undefined>;
export function sbRpc(...args: unknown[]): Promise<unknown> {
  if (args.length >= 3) {
    const [baseUrl, key, name, body] = args as [string, string, string, unknown];
    return rpcQuiet(baseUrl, key, name, body);
  }
  const [name, body] = args as [string, unknown];
  return rpcStrict(name, body);
}

function namesMember(body: unknown): boolean {
  return !!body && typeof body === 'object' && 'p_clerk_user_id' in body;
}

/**
 * POSTs a procedure; one naming a member waits for the session token like a user action, and
 * asks for a fresh one once when it is refused. Null when there is no token to send.
 */
async function postRpc(baseUrl: string, key: string, name: string, body: unknown): Promise<Response | null> {
  const send = (bearer: string) =>
    fetch(joinUrl(baseUrl, `/rest/v1/rpc/${encodeURIComponent(name)}`), {
      method: 'POST',
      headers: { ...commonHeaders(key), Authorization: `Bearer ${bearer}` },
      body: JSON.stringify(body ?? {}),
    });
  if (!namesMember(body)) return send(key);
  const token = await waitForToken();
  if (!token) return null;
  const res = await send(token);
  if (res.status !== 401) return res;
  const fresh = await getSessionToken({ skipCache: true });
  return fresh ? send(fresh) : null;
}

async function rpcQuiet(baseUrl: string, key: string, name: string, body: unknown): Promise<unknown> {
  try {
    if (!baseUrl || !key) return null;
    const res = await postRpc(baseUrl, key, name, body);
    if (!res || res.status < 200 || res.status > 299) return null;
    return await readJson(res);
  } catch {
    return null;
  }
}

async function rpcStrict(name: string, body: unknown): Promise<unknown> {
  const res = await postRpc(settings.SUPABASE_URL, settings.SUPABASE_ANON_KEY, name, body);
  if (!res) throw new Error(`[sbRpc ${name}] no session token`);
  const text = await res.text();
  if (!res.ok) throw new Error(`[sbRpc ${name}] ${res.status} ${res.statusText}: ${text}`);
  if (res.status === 204 || text.trim() === '') return undefined;
  return JSON.parse(text) as unknown;
}

/** GET `/rest/v1/<table>?<query>`: JSON or null. */
export async function sbGet<T = unknown>(
  baseUrl: string,
  key: string,
  table: string,
  query = '',
): Promise<T | null> {
  try {
    if (!baseUrl || !key) return null;
    const q = query.replace(/^\?/, '');
    const res = await fetch(joinUrl(baseUrl, `/rest/v1/${encodeURIComponent(table)}${q ? `?${q}` : ''}`), {
      headers: { ...commonHeaders(key), Accept: 'application/json' },
    });
    if (res.status < 200 || res.status > 299) {
      let text = '';
      try {
        text = await res.text();
      } catch {
        /* the status alone is enough to log */
      }
      console.warn(`[sbGet] ${table} ${res.status}:`, text);
      return null;
    }
    return (await readJson(res)) as T | null;
  } catch {
    return null;
  }
}

export interface FunctionOptions {
  /** Send `Content-Type` alone, as a few notices do. */
  contentTypeOnly?: boolean;
  keepalive?: boolean;
  signal?: AbortSignal;
  /** Answer the JSON of any status, for a function whose refusals say why in their body. */
  anyStatus?: boolean;
}

/**
 * POST a named server function with a JSON body (which carries `token` when the function
 * needs the member). Answers the parsed JSON of a 2xx answer (of any answer with `anyStatus`),
 * else null; never throws.
 */
export async function callFunction<T = unknown>(
  baseUrl: string,
  key: string,
  name: string,
  body: unknown,
  options: FunctionOptions = {},
): Promise<T | null> {
  try {
    if (!baseUrl || (!key && !options.contentTypeOnly)) return null;
    const headers = options.contentTypeOnly ? { 'Content-Type': 'application/json' } : commonHeaders(key);
    const res = await fetch(joinUrl(baseUrl, `/functions/v1/${name}`), {
      method: 'POST',
      headers,
      body: JSON.stringify(body ?? {}),
      keepalive: options.keepalive,
      signal: options.signal,
    });
    if (!options.anyStatus && (res.status < 200 || res.status > 299)) return null;
    return (await readJson(res)) as T | null;
  } catch {
    return null;
  }
}
