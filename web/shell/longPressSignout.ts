// Sign-out from the Núcleo tab's press-and-hold gesture: only the session is ended
// (the full routine with push-token and voice clean-up belongs to My Core), within
// 1.2 s, and the page is told in every case so it returns to the Radar signed out.
import { emit } from '../core/events';
import { getService } from '../core/auth/service';

export const SIGNOUT_LIMIT_MS = 1200;

function within<T>(work: Promise<T>, ms: number, message: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(message)), ms);
    work.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (err: unknown) => {
        clearTimeout(timer);
        reject(err instanceof Error ? err : new Error(String(err)));
      },
    );
  });
}

/** Ends the session with the 1.2 s limit; never throws. */
export async function endSessionQuickly(): Promise<void> {
  try {
    const service = getService();
    if (!service) return;
    const session = service.session;
    if (session && typeof session.end === 'function') {
      await within(Promise.resolve().then(() => session.end()), SIGNOUT_LIMIT_MS, 'session.end timeout 1.2s');
    } else {
      await within(Promise.resolve().then(() => service.signOut()), SIGNOUT_LIMIT_MS, 'signOut timeout 1.2s');
    }
  } catch (err) {
    console.warn('[nav-desktop] long-press signout:', err);
  }
}

/** The whole gesture's effect: end the session, then the three sign-out events. */
export async function signOutFromTabBar(): Promise<void> {
  await endSessionQuickly();
  emit('hcy-auth-changed');
  emit('hcy-signout-complete');
  emit('hcy-goto-tab', { tab: 'radar' });
}
