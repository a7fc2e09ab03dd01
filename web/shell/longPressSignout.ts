// Sign-out from the Núcleo tab's press-and-hold gesture: only the session is ended
// (the full routine with push-token and voice clean-up belongs to My Core), within
// 1.2 s, and the page is told in every case so it returns to the Radar signed out. When the
// sign-in service could not end it, the local session is purged and the page reloads, as the
// routine does, so nobody stays signed in.
import { emit } from '../core/events';
import { getService } from '../core/auth/service';
import { purgeLocalSession, withStepLimit } from '../core/auth/signOut';

/** Ends the session with the 1.2 s limit; never throws. */
export async function endSessionQuickly(): Promise<void> {
  try {
    const service = getService();
    if (!service) return;
    const session = service.session;
    if (session && typeof session.end === 'function') {
      await withStepLimit('session.end', () => session.end());
    } else {
      await withStepLimit('signOut', () => service.signOut());
    }
  } catch (err) {
    console.warn('[nav-desktop] long-press signout:', err);
  }
}

function stillSignedIn(): boolean {
  try {
    return !!getService()?.user;
  } catch {
    return true;
  }
}

/** The whole gesture's effect: end the session, then the three sign-out events. */
export async function signOutFromTabBar(reload: () => void = () => window.location.reload()): Promise<void> {
  await endSessionQuickly();
  const purge = stillSignedIn();
  if (purge) {
    console.warn('[nav-desktop] long-press signout: local session still alive, purged');
    purgeLocalSession();
  }
  emit('hcy-auth-changed');
  emit('hcy-signout-complete');
  emit('hcy-goto-tab', { tab: 'radar' });
  if (purge) reload();
}
