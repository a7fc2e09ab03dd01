// The sign-in service's own window: the same sign-in window, opened directly in its own
// root when a screen asks the service for it (no shell listening for page events).
import { render } from 'preact';
import { addGroup } from '../../core/i18n';
import { AuthModal } from './AuthModal';
import type { AuthView } from './flow';
import texts from './texts';

let host: HTMLElement | null = null;

export function openStandaloneSignIn(options?: Record<string, unknown>): void {
  if (host) return;
  addGroup(texts);
  const view: AuthView =
    options?.view === 'register' || options?.initialView === 'register' ? 'register' : 'login';
  const el = document.createElement('div');
  el.setAttribute('data-hcy-auth-standalone', '');
  document.body.appendChild(el);
  host = el;
  const close = () => {
    if (host !== el) return;
    host = null;
    // Unmount after the current render finishes.
    setTimeout(() => {
      render(null, el);
      el.remove();
    }, 0);
  };
  render(<AuthModal standalone={{ view, onClose: close }} />, el);
}
