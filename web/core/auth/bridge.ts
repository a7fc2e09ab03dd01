// Sign-in bridge (desktop only). The sign-in service refuses the desktop page's own origin,
// so its traffic leaves the web view through the native HTTP client with "Origin" set to
// the product's web origin, and the client token rides in "Authorization".
import { settings } from '../config';
import { isDesktop, nativeFetch } from '../desktop';
import { lsGet, lsSet } from '../storage';
import { CLIENT_TOKEN_KEY } from './client/fapi';

export type NativeFetch = (url: string, init: RequestInit) => Promise<Response>;

export interface BridgeOptions {
  nativeFetch: NativeFetch;
  /** Host (with port) of the sign-in service's frontend API. */
  signinHost: string;
  webOrigin: string;
}

function urlOf(input: RequestInfo | URL): string {
  if (typeof input === 'string') return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

function isRequest(input: RequestInfo | URL): input is Request {
  return typeof Request !== 'undefined' && input instanceof Request;
}

/**
 * Whether `url` is an https address on exactly the sign-in host (with its port): only that
 * traffic may leave with the web origin and the client token, not any address that merely
 * mentions the host.
 */
function isSignInUrl(url: string, signinHost: string): boolean {
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'https:' && parsed.host.toLowerCase() === signinHost.toLowerCase();
  } catch {
    return false;
  }
}

/** Builds the replacement fetch around the page's own one. */
export function createBridgedFetch(pageFetch: typeof fetch, options: BridgeOptions): typeof fetch {
  const { nativeFetch, signinHost, webOrigin } = options;
  const bridged = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = urlOf(input);
    if (!signinHost || !isSignInUrl(url, signinHost)) return pageFetch(input, init);
    try {
      const token = lsGet(CLIENT_TOKEN_KEY);
      const headers: Record<string, string> = {};
      new Headers(init?.headers ?? (isRequest(input) ? input.headers : undefined)).forEach((value, name) => {
        const lower = name.toLowerCase();
        if (lower === 'origin' || (token && lower === 'authorization')) return;
        headers[name] = value;
      });
      headers.Origin = webOrigin;
      if (token) headers.Authorization = token;
      const method = init?.method ?? (isRequest(input) ? input.method : 'GET');
      let body = init?.body ?? undefined;
      if (body == null && isRequest(input) && input.body) body = await input.clone().arrayBuffer();
      const res = await nativeFetch(url, {
        method,
        headers,
        body: body ?? undefined,
        signal: init?.signal ?? (isRequest(input) ? input.signal : undefined),
      });
      const answered = res.headers.get('authorization');
      if (answered) lsSet(CLIENT_TOKEN_KEY, answered);
      return res;
    } catch (err) {
      console.error(
        '[HCY] El puente de Clerk falló y se reintenta por el WebView (esa vía lleva Origin y Clerk la rechaza):',
        err,
      );
      return pageFetch(input, init);
    }
  };
  return bridged as typeof fetch;
}

let installed = false;

/**
 * Installs the bridge once. Answers whether it is in place; when the native HTTP client
 * cannot be loaded nothing is installed and the page keeps its own fetch.
 */
export async function installSignInBridge(): Promise<boolean> {
  if (installed) return true;
  try {
    if (!isDesktop() || typeof nativeFetch !== 'function') return false;
    const pageFetch = window.fetch.bind(window);
    window.fetch = createBridgedFetch(pageFetch, {
      nativeFetch,
      signinHost: settings.SIGNIN_HOST,
      webOrigin: settings.WEB_ORIGIN,
    });
    installed = true;
    return true;
  } catch (err) {
    console.warn('[HCY] No se pudo cargar el cliente HTTP nativo; el acceso usa el fetch de la página:', err);
    return false;
  }
}
