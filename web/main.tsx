// The application entry. Module order matters: the black box starts first, then the
// catalogue, theme and sensory modules evaluate, then the steps below run in order.
import './core/boot/blackboxFirst';
import './core/ui/styles.css';
import './core/i18n';
import { startTheme } from './core/theme';
import './core/sensory';
import { render } from 'preact';
import { installSignInBridge, SignInProvider } from './core/auth';
import { record } from './core/blackbox';
import { installEscapeGuard, installLiteralTextEntry } from './core/boot/desktopInput';
import { settings } from './core/config';
import { isDesktop } from './core/desktop';
import { useDocumentLang } from './core/i18n';
import { Router } from './core/router';
import { installNativeRecognition } from './core/speech/native';
import { diagnosticsEnabled } from './core/sessdiagEnabled';
import { restoreWindowState, startUpdateScheduler } from './core/update';
import { AppFrame } from './shell/AppFrame';
import { TermsGate } from './shell/auth/TermsGate';
import { lazy, lazyView } from './core/loader';
import './features';

/** One start-up step: its failure is logged and does not stop the rest. */
function step(name: string, run: () => unknown): void {
  try {
    const result = run();
    if (result instanceof Promise) result.catch((err: unknown) => console.error(`[HCY] ${name}`, err));
  } catch (err) {
    console.error(`[HCY] ${name}`, err);
    record('error', `${name}: ${err instanceof Error ? err.message : String(err)}`);
  }
}

step('tema', startTheme);

// The session diagnostics load only when switched on; the page then waits for them, so that
// they are in place before the sign-in bridge and the first sign-in calls, as when bundled.
const diagnostics = diagnosticsEnabled()
  ? import('./core/sessdiag').then(
      (m) => step('sessdiag', m.startSessionDiagnostics),
      (err: unknown) => console.error('[HCY] sessdiag', err),
    )
  : null;

const desktop = isDesktop();
if (desktop) {
  step('texto literal', () => installLiteralTextEntry());
  step('escape', () => installEscapeGuard());
  step('actualizaciones', () => startUpdateScheduler());
  step('ventana', () => restoreWindowState());
  step('dictado', () => installNativeRecognition());
}

const CallbackPage = lazyView(
  lazy('callback', () => import('./shell/auth/CallbackPage').then((m) => m.CallbackPage)),
);

/** The sign-in window in a root of its own, for the sign-in service's "open your window". */
function presentSignIn(options?: Record<string, unknown>): void {
  void import('./shell/auth/standalone').then(
    (m) => m.openStandaloneSignIn(options),
    (err: unknown) => console.error('[HCY] La ventana de acceso no cargó:', err),
  );
}

function App() {
  useDocumentLang();
  return (
    <SignInProvider
      publishableKey={settings.CLERK_PK}
      afterSignOutUrl="/"
      standardBrowser={!desktop}
      presentSignIn={presentSignIn}
    >
      <TermsGate />
      <Router routes={{ app: () => <AppFrame />, 'oauth-callback': () => <CallbackPage /> }} />
    </SignInProvider>
  );
}

const root = document.getElementById('root');
if (!root) throw new Error('Falta <div id="root"> en index.html');

const start = (): void => {
  if (desktop) {
    // The sign-in bridge must be in place before the sign-in client makes its first call;
    // the interface appears when it is done, whether it worked or not.
    const done = (): void => render(<App />, root);
    installSignInBridge().then(done, done);
  } else {
    render(<App />, root);
  }
};

if (diagnostics) void diagnostics.then(start);
else start();
