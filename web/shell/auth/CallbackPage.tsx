// The sign-in callback page ("/oauth-callback"), used when the application runs on the web
// host: it completes the sign-in from the ticket in the address and returns to "/".
import type { TextKey } from '../../core/i18n';
import '@fontsource/inter/200.css';
import '@fontsource/inter/300.css';
import './auth.css';
import { useEffect, useState } from 'preact/hooks';
import { queryParam, WEB_SIGNIN_STATE_KEY } from '../../core/auth/social';
import { signInWithTicket } from '../../core/auth/ticket';
import { getService } from '../../core/auth/service';
import { useT } from '../../core/i18n';
import { Sigil } from '../icons';

export type CallbackView =
  { state: 'processing' } | { state: 'ok' } | { state: 'error'; error: { key: TextKey } | { text: string } };

export const CALLBACK_TIMES = {
  serviceCheckMs: 100,
  serviceChecks: 40,
  okReturnMs: 700,
  errorReturnMs: 4_000,
  missingReturnMs: 3_000,
  hardReturnMs: 12_000,
} as const;

export interface CallbackDeps {
  search: string;
  /** The state of the sign-in this page started, if any (read once). */
  startedState: string | null;
  serviceReady(): boolean;
  signInWithTicket(ticket: string): Promise<void>;
  show(view: CallbackView): void;
  goHome(): void;
}

/** Runs the callback; returns the function that cancels its timers. */
export function runCallback(deps: CallbackDeps): () => void {
  const timers: ReturnType<typeof setTimeout>[] = [];
  let left = false;
  let cancelled = false;
  const home = () => {
    if (left || cancelled) return;
    left = true;
    timers.forEach(clearTimeout);
    deps.goHome();
  };
  const later = (ms: number) => timers.push(setTimeout(home, ms));
  const cancel = () => {
    cancelled = true;
    timers.forEach(clearTimeout);
  };
  later(CALLBACK_TIMES.hardReturnMs);

  const ticket = queryParam(deps.search, 'ticket');
  if (!ticket) {
    deps.show({ state: 'error', error: { key: 'auth.callback.errSinTicket' } });
    later(CALLBACK_TIMES.missingReturnMs);
    return cancel;
  }
  // Only the sign-in started here: a callback link made for another (a forged or replayed one
  // that would sign this device into someone else's account) is refused.
  if (!deps.startedState || queryParam(deps.search, 'state') !== deps.startedState) {
    deps.show({ state: 'error', error: { key: 'auth.callback.errEstado' } });
    later(CALLBACK_TIMES.errorReturnMs);
    return cancel;
  }

  deps.show({ state: 'processing' });
  let checks = 0;
  const waitForService = () => {
    if (cancelled || left) return;
    if (deps.serviceReady()) {
      deps.signInWithTicket(ticket).then(
        () => {
          if (cancelled || left) return;
          deps.show({ state: 'ok' });
          later(CALLBACK_TIMES.okReturnMs);
        },
        (err: unknown) => {
          if (cancelled || left) return;
          const message = err instanceof Error ? err.message : '';
          deps.show({
            state: 'error',
            error: message ? { text: message } : { key: 'auth.callback.errTicket' },
          });
          later(CALLBACK_TIMES.errorReturnMs);
        },
      );
      return;
    }
    checks += 1;
    if (checks >= CALLBACK_TIMES.serviceChecks) {
      deps.show({ state: 'error', error: { key: 'auth.callback.errClerkTiempo' } });
      later(CALLBACK_TIMES.missingReturnMs);
      return;
    }
    timers.push(setTimeout(waitForService, CALLBACK_TIMES.serviceCheckMs));
  };
  waitForService();
  return cancel;
}

function takeStartedState(): string | null {
  try {
    const state = sessionStorage.getItem(WEB_SIGNIN_STATE_KEY);
    sessionStorage.removeItem(WEB_SIGNIN_STATE_KEY);
    return state;
  } catch {
    return null;
  }
}

export function CallbackPage() {
  const t = useT();
  const [view, setView] = useState<CallbackView>({ state: 'processing' });

  useEffect(
    () =>
      runCallback({
        search: window.location.search,
        startedState: takeStartedState(),
        serviceReady: () => {
          const service = getService();
          return !!service && service.loaded && !!service.client;
        },
        signInWithTicket,
        show: setView,
        goHome: () => window.location.replace('/'),
      }),
    [],
  );

  const title =
    view.state === 'ok'
      ? 'auth.callback.tituloOk'
      : view.state === 'error'
        ? 'auth.callback.tituloError'
        : 'auth.callback.tituloProcesando';
  const line =
    view.state === 'error'
      ? 'key' in view.error
        ? t(view.error.key)
        : view.error.text
      : t(view.state === 'ok' ? 'auth.callback.subOk' : 'auth.callback.subProcesando');

  return (
    <main class="hcy-callback" data-state={view.state} aria-live="polite">
      <div class="hcy-callback-box">
        <Sigil size={72} ring />
        <h1 class="hcy-callback-title">{t(title)}</h1>
        <p class="hcy-callback-sub">{line}</p>
      </div>
    </main>
  );
}
