// The application frame: keeps the session alive and the viewport height current, and
// mounts the shell for the layout. The wide layout's desktop shell is loaded on demand and
// nothing is shown while it loads; the narrow layout's screens are not part of this
// program, so it renders the bare frame.
import { useEffect } from 'preact/hooks';
import { useSessionKeepAlive } from '../core/auth';
import { useLayout } from '../core/boot/layout';
import { startViewportKeeper } from '../core/boot/viewport';
import { lazy, lazyView } from '../core/loader';
import { Toasts } from '../core/ui';

const DesktopShell = lazyView(lazy('shell', () => import('./DesktopShell').then((m) => m.DesktopShell)));

export function AppFrame() {
  useSessionKeepAlive();
  useEffect(() => startViewportKeeper(), []);
  const layout = useLayout();
  return (
    <main class="hcy-app-frame" data-hcy-frame="ready" data-layout={layout}>
      {layout === 'wide' && <DesktopShell />}
      <Toasts />
    </main>
  );
}
