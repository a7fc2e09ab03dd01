// Social sign-in on the desktop: the provider's consent runs in the system browser, which
// comes back through the app link scheme with a one-time ticket.
import { settings } from '../config';
import { DESKTOP_EVENTS, invoke, isDesktop, listen } from '../desktop';
import { t } from '../i18n';
import { signInWithTicket } from './ticket';

export type SocialProvider = 'oauth_google' | 'oauth_apple';
export type SocialResult = { ok: true } | { ok: false; error: string };

/** Silent end of an attempt that never comes back. */
export const SOCIAL_ABANDON_MS = 180_000;

export interface SocialDeps {
  webOrigin: string;
  /** Subscribes to URLs opened with the app's link scheme. */
  listenLinks(handler: (payload: unknown) => void): Promise<() => void>;
  openUrl(url: string): Promise<unknown>;
  signInWithTicket(ticket: string): Promise<void>;
}

export function socialStartUrl(webOrigin: string, provider: SocialProvider, desktop = true): string {
  const name = provider === 'oauth_google' ? 'google' : 'apple';
  return `${webOrigin}/api/auth/${name}/start?redirect=1${desktop ? '&platform=desktop' : ''}`;
}

/** The decoded "ticket" of an oauth-callback link, or null. */
export function ticketFromUrl(url: string): string | null {
  if (!url.includes('oauth-callback')) return null;
  const match = /[?&]ticket=([^&#]*)/.exec(url);
  if (!match || !match[1]) return null;
  try {
    return decodeURIComponent(match[1].replace(/\+/g, ' ')) || null;
  } catch {
    return null;
  }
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

    const onLink = (payload: unknown) => {
      if (done) return;
      for (const url of linksOf(payload)) {
        const ticket = ticketFromUrl(url);
        if (!ticket) continue;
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
        await deps.openUrl(socialStartUrl(deps.webOrigin, provider));
      } catch (err) {
        finish({ ok: false, error: t('auth.social.errNavegador', { detalle: messageOf(err).slice(0, 60) }) });
      }
    })();
  });
}

/**
 * Social sign-in. On the desktop through the system browser and the link scheme; a page
 * served by the web host goes to the start address itself and comes back on /oauth-callback.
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
      window.location.assign(socialStartUrl(settings.WEB_ORIGIN, provider, false));
      return { ok: false, error: '' };
    } catch (err) {
      return { ok: false, error: t('auth.social.errNavegador', { detalle: messageOf(err).slice(0, 60) }) };
    }
  }
  return socialSignInWith(provider, {
    webOrigin: settings.WEB_ORIGIN,
    listenLinks: (handler) => listen(DESKTOP_EVENTS.deepLink, handler),
    openUrl: (url) => invoke('opener.open_url', { url }),
    signInWithTicket,
  });
}
