// Whether a member is signed in, as a signal the shell can read in its handlers. The
// sign-in service may load after the shell mounts, so the signal follows the service's
// own listener once it appears and re-reads on the page's sign-in events.
import { signal, type ReadonlySignal } from '@preact/signals';
import { on } from '../core/events';
import { currentUserId, getService } from '../core/auth/service';

const state = signal<boolean>(false);
let installed = false;

function refresh(): void {
  state.value = currentUserId() !== null;
}

function followService(): boolean {
  const service = getService();
  if (!service || typeof service.addListener !== 'function') return false;
  try {
    service.addListener(refresh);
  } catch {
    return false;
  }
  refresh();
  return true;
}

/** The signed-in signal; the first call installs its listeners for the page's life. */
export function signedIn(): ReadonlySignal<boolean> {
  if (installed) return state;
  installed = true;
  refresh();
  on('hcy-auth-changed', refresh);
  on('hcy-signout-complete', refresh);
  if (!followService()) {
    // Wait for the service's script, checking gently; give up after a minute.
    let tries = 0;
    const timer = setInterval(() => {
      if (followService() || ++tries >= 120) clearInterval(timer);
    }, 500);
  }
  return state;
}
