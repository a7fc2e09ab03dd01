// Session keep-alive: touches the session and fetches a fresh token at mount, when the page
// comes back, on focus and every 10 minutes while visible, so a session never goes stale.
import { useEffect } from 'preact/hooks';
import { getService } from './service';

export type KeepAliveReason = 'mount' | 'visibilitychange' | 'pageshow' | 'focus' | 'latido';

export const KEEPALIVE_GUARD_MS = 2_000;
export const KEEPALIVE_BEAT_MS = 10 * 60_000;

export function createKeepAlive(now: () => number = () => Date.now()) {
  let last = Number.NEGATIVE_INFINITY;
  return async function run(reason: KeepAliveReason): Promise<void> {
    const at = now();
    if (at - last < KEEPALIVE_GUARD_MS) return;
    last = at;
    try {
      const service = getService();
      if (service && !service.loaded) await service.load();
      const session = service?.session;
      if (!session) {
        console.info(`[keepalive] sin sesión activa al ${reason}`);
        return;
      }
      await session.touch();
      await session.getToken({ skipCache: true });
      console.info(`[keepalive] sesión refrescada (${reason})`);
    } catch (err) {
      console.warn('[keepalive] no se pudo refrescar la sesión:', err);
    }
  };
}

function visible(): boolean {
  try {
    return document.visibilityState === 'visible';
  } catch {
    return true;
  }
}

/** Starts the keep-alive; returns the function that stops it. */
export function startSessionKeepAlive(): () => void {
  const run = createKeepAlive();
  const onVisibility = () => {
    if (visible()) void run('visibilitychange');
  };
  const onPageShow = () => void run('pageshow');
  const onFocus = () => void run('focus');
  void run('mount');
  document.addEventListener('visibilitychange', onVisibility);
  window.addEventListener('pageshow', onPageShow);
  window.addEventListener('focus', onFocus);
  const beat = setInterval(() => {
    if (visible()) void run('latido');
  }, KEEPALIVE_BEAT_MS);
  return () => {
    document.removeEventListener('visibilitychange', onVisibility);
    window.removeEventListener('pageshow', onPageShow);
    window.removeEventListener('focus', onFocus);
    clearInterval(beat);
  };
}

/** The application frame mounts this once. */
export function useSessionKeepAlive(): void {
  useEffect(() => startSessionKeepAlive(), []);
}
