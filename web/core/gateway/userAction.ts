// The single server function `user-action`: the member's session token travels in the body,
// every failure becomes null and nothing throws.
import { getService, getSessionToken } from '../auth/service';
import { sleep } from '../sleep';
import { commonHeaders, joinUrl, readJson } from './http';

const TOKEN_RETRIES = 8;
const TOKEN_RETRY_MS = 250;
const NETWORK_RETRY_MS = 700;

export type ActionParams = Record<string, unknown>;

/** Loaded and nobody signed in: waiting for a token would be pointless. */
function signedOut(): boolean {
  try {
    const service = getService();
    return !!service && service.loaded === true && !service.user;
  } catch {
    return false;
  }
}

/** The session token, waiting a little while the sign-in service starts; null when signed out. */
export async function waitForToken(): Promise<string | null> {
  let token = await getSessionToken();
  for (let i = 0; !token && i < TOKEN_RETRIES; i++) {
    if (signedOut()) return null;
    await sleep(TOKEN_RETRY_MS);
    if (signedOut()) return null;
    token = await getSessionToken();
  }
  return token;
}

/** POST with one retry after a network failure (no HTTP answer); null after the second. */
async function postOnce(url: string, key: string, body: string): Promise<Response | null> {
  for (let attempt = 0; attempt < 2; attempt++) {
    try {
      return await fetch(url, { method: 'POST', headers: commonHeaders(key), body });
    } catch {
      if (attempt === 0) await sleep(NETWORK_RETRY_MS);
    }
  }
  return null;
}

export async function userAction<T = unknown>(
  baseUrl: string,
  key: string,
  action: string,
  params: ActionParams = {},
): Promise<T | null> {
  try {
    if (!baseUrl || !key) return null;
    const token = await waitForToken();
    if (!token) return null;
    const url = joinUrl(baseUrl, '/functions/v1/user-action');
    const envelope = (t: string) => JSON.stringify({ token: t, action, params: params ?? {} });

    let res = await postOnce(url, key, envelope(token));
    if (!res) return null;
    if (res.status === 401 || res.status === 403) {
      const fresh = await getSessionToken({ skipCache: true });
      if (!fresh) return null;
      res = await postOnce(url, key, envelope(fresh));
      if (!res) return null;
    }
    if (res.status < 200 || res.status > 299) return null;
    return (await readJson(res)) as T | null;
  } catch {
    return null;
  }
}
