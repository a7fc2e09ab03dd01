// The signed-in member as the Radar needs it: while the sign-in service has not said who
// is signed in, poll every 150 ms; after 1.5 s treat the visitor as signed out (and keep
// listening, so a late answer still counts).
import { useEffect, useState } from 'preact/hooks';
import { currentUserId, getService, isServiceLoaded } from '../core/auth/service';
import { on } from '../core/events';

export const AUTH_POLL_MS = 150;
export const AUTH_GIVE_UP_MS = 1500;

export interface MemberState {
  /** The sign-in service has answered, or we stopped waiting for it. */
  known: boolean;
  id: string | null;
  /** Whether the member was already known when the Radar first asked. */
  knownAtStart: boolean;
}

export function useMember(): MemberState {
  const [state, setState] = useState<MemberState>(() => {
    const loaded = isServiceLoaded();
    return { known: loaded, id: loaded ? currentUserId() : null, knownAtStart: loaded && currentUserId() !== null };
  });

  useEffect(() => {
    let stopped = false;
    const refresh = (forceKnown = false) => {
      if (stopped) return;
      const loaded = isServiceLoaded();
      const id = loaded ? currentUserId() : null;
      setState((prev) => {
        const known = prev.known || loaded || forceKnown;
        if (prev.known === known && prev.id === id) return prev;
        return { known, id, knownAtStart: prev.knownAtStart };
      });
    };
    const started = Date.now();
    const poll = setInterval(() => {
      if (isServiceLoaded()) {
        refresh();
        clearInterval(poll);
        attach();
      } else if (Date.now() - started >= AUTH_GIVE_UP_MS) {
        refresh(true);
        // A service that never loads is not worth watching for ever.
        if (Date.now() - started > 60_000) clearInterval(poll);
      }
    }, AUTH_POLL_MS);

    let detach: (() => void) | null = null;
    const attach = () => {
      if (detach) return;
      try {
        const service = getService();
        if (service && typeof service.addListener === 'function') detach = service.addListener(() => refresh());
      } catch {
        /* events below still cover sign-in changes */
      }
    };
    if (isServiceLoaded()) attach();
    const offs = [on('hcy-auth-changed', () => refresh()), on('hcy-signout-complete', () => refresh())];
    return () => {
      stopped = true;
      clearInterval(poll);
      detach?.();
      offs.forEach((off) => off());
    };
  }, []);

  return state;
}
