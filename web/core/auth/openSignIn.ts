// Asking for the sign-in window from any screen. The shell's window answers the page event
// and stamps itself; when nothing answered within 200 ms (no shell mounted), the sign-in
// service's own window opens instead.
import { emit } from '../events';
import { getService } from './service';

export const SIGN_IN_ANSWER_MS = 200;

/** Marks the latest request as answered by the page's own sign-in window. */
export function markSignInAnswered(): void {
  try {
    window.__hcyAuthModalStamp = Date.now();
  } catch {
    /* a frozen window only loses the stamp */
  }
}

export function openSignInWindow(view: 'login' | 'register' = 'login'): void {
  const requestedAt = Date.now();
  emit('hcy-open-auth-modal', { view });
  setTimeout(() => {
    let answered = false;
    try {
      answered = (window.__hcyAuthModalStamp ?? 0) >= requestedAt;
    } catch {
      answered = false;
    }
    if (answered) return;
    try {
      getService()?.openSignIn({ view });
    } catch (err) {
      console.warn('[HCY] No se pudo abrir la ventana de acceso:', err);
    }
  }, SIGN_IN_ANSWER_MS);
}
