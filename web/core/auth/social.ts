// Social sign-in on the desktop: the provider's consent runs in the system browser, which
// comes back through the app link scheme with a one-time ticket.
import { settings } from '../config';
import { DESKTOP_EVENTS, invoke, isDesktop, listen, nativeFetch } from '../desktop';
import { t } from '../i18n';
import { signInWithTicket } from './ticket';

export type SocialProvider = 'oauth_google' | 'oauth_apple';
export type SocialResult = { ok: true } | { ok: false; error: string };

/** Silent end of an attempt that never comes back. */
export const SOCIAL_ABANDON_MS = 180_000;

export interface SocialDeps {
  webOrigin: string;
  /** GETs an address of the web host and answers its JSON. */
  getJson(url: string): Promise<unknown>;
  /** Subscribes to URLs opened with the app's link scheme. */
  listenLinks(handler: (payload: unknown) => void): Promise<() => void>;
  openUrl(url: string): Promise<unknown>;
  signInWithTicket(ticket: string): Promise<void>;
}

/** The address the web host answers for starting a sign-in (its consent page, with its state). */
export function socialStartJsonUrl(
  webOrigin: string,
  provider: SocialProvider,
  platform: 'desktop' | 'web',
): string {
  return `${webOrigin}/api/auth/${provider === 'oauth_google' ? 'google' : 'apple'}/start?platform=${platform}`;
}

/**
 * Where a page served by the web host keeps the state of the sign-in it started, so that its
 * callback takes only the ticket of that sign-in (a link someone else started is refused).
 */
export const WEB_SIGNIN_STATE_KEY = 'hcy-signin-state';

/**
 * A query parameter of a URL, percent-decoded only: a ticket is no form field, so a `+` in it
 * stays a `+`. Null when absent, empty or badly encoded.
 */
export function queryParam(url: string, name: string): string | null {
  const match = new RegExp(`[?&]${name}=([^&#]*)`).exec(url);
  if (!match || !match[1]) return null;
  try {
    return decodeURIComponent(match[1]) || null;
  } catch {
    return null;
  }
}

/** The "ticket" of an oauth-callback link, or null. */
export function ticketFromUrl(url: string): string | null {
  if (!url.includes('oauth-callback')) return null;
  return queryParam(url, 'ticket');
}

/** The URLs carried by a link-scheme event, whatever its shape. */
export function linksOf(payload: unknown): string[] {
  if (typeof payload === 'string') return [payload];
  if (Array.isArray(payload)) return payload.filter((u): u is string => typeof u === 'string');
  if (payload && typeof payload === 'object') {
    const { urls, url } = payload as { urls?: unknown; url?: unknown };
    if (Array.isArray(urls)) return urls.filter((u): u is string => typeof u === 'string');
    if (typeof url === 'string') return [url];
  }
  return [];
}

/** Asks the web host to start a sign-in: its consent page and the state that comes back with the ticket. */
async function startSignIn(getJson: (url: string) => Promise<unknown>, url: string) {
  const start = (await getJson(url)) as { url?: unknown } | null;
  const consent = typeof start?.url === 'string' ? start.url : '';
  const state = queryParam(consent, 'state');
  if (!state) throw new Error('no sign-in state');
  return { consent, state };
}

function messageOf(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === 'string') return err;
  try {
    return String(err);
  } catch {
    return '';
  }
}

export function socialSignInWith(provider: SocialProvider, deps: SocialDeps): Promise<SocialResult> {
  return new Promise<SocialResult>((resolve) => {
    let done = false;
    let unlisten: (() => void) | null = null;
    const finish = (result: SocialResult) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      try {
        unlisten?.();
      } catch {
        /* the subscription is gone either way */
      }
      resolve(result);
    };
    const timer = setTimeout(() => finish({ ok: false, error: '' }), SOCIAL_ABANDON_MS);

    // Only the link that answers this sign-in counts: it carries the state the web host gave it.
    let state: string | null = null;
    const onLink = (payload: unknown) => {
      if (done || !state) return;
      for (const url of linksOf(payload)) {
        const ticket = ticketFromUrl(url);
        if (!ticket || queryParam(url, 'state') !== state) continue;
        deps.signInWithTicket(ticket).then(
          () => finish({ ok: true }),
          (err: unknown) => finish({ ok: false, error: messageOf(err) || t('auth.callback.errTicket') }),
        );
        return;
      }
    };

    void (async () => {
      try {
        const off = await deps.listenLinks(onLink);
        if (done) {
          off();
          return;
        }
        unlisten = off;
        const started = await startSignIn(
          deps.getJson,
          socialStartJsonUrl(deps.webOrigin, provider, 'desktop'),
        );
        state = started.state;
        await deps.openUrl(started.consent);
      } catch (err) {
        finish({ ok: false, error: t('auth.social.errNavegador', { detalle: messageOf(err).slice(0, 60) }) });
      }
    })();
  });
}

/**
 * Social sign-in. On the desktop through the system browser and the link scheme; a page
 * served by the web host keeps the state it was given, goes to the consent page itself and
 * comes back on /oauth-callback.
 */
export async function socialSignIn(
  provider: SocialProvider,
  _view: 'login' | 'register' = 'login',
): Promise<SocialResult> {
  let desktop = false;
  try {
    desktop = isDesktop();
  } catch (err) {
    return { ok: false, error: t('auth.social.errNavegador', { detalle: messageOf(err).slice(0, 60) }) };
  }
  if (!desktop) {
    try {
      const getJson = async (url: string) =>
        (await fetch(url, { headers: { Accept: 'application/json' } })).json();
      const { consent, state } = await startSignIn(
        getJson,
        socialStartJsonUrl(settings.WEB_ORIGIN, provider, 'web'),
      );
      sessionStorage.setItem(WEB_SIGNIN_STATE_KEY, state);
      window.location.assign(consent);
      return { ok: false, error: '' };
    } catch (err) {
      return { ok: false, error: t('auth.social.errNavegador', { detalle: messageOf(err).slice(0, 60) }) };
    }
  }
  return socialSignInWith(provider, {
    webOrigin: settings.WEB_ORIGIN,
    getJson: async (url) => (await nativeFetch(url, { headers: { Accept: 'application/json' } })).json(),
    listenLinks: (handler) => listen(DESKTOP_EVENTS.deepLink, handler),
    openUrl: (url) => invoke('opener.open_url', { url }),
    signInWithTicket,
  });
}
