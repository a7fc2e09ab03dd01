// The sign-in provider at the root of the interface: it starts the sign-in service and
// mirrors its state into a signal that screens read through the hooks below.
import type { ComponentChildren } from 'preact';
import { useEffect } from 'preact/hooks';
import { signal, type ReadonlySignal } from '@preact/signals';
import { settings } from '../config';
import { emit } from '../events';
import { loadSignInService } from './client';
import type { ServiceUser, SignInService } from './client/types';
import { getService } from './service';
import { signOutAndAnnounce } from './signOut';

export interface AuthSnapshot {
  /** The service has loaded (its answer about the member is known). */
  loaded: boolean;
  userId: string | null;
  user: ServiceUser | null;
  sessionId: string | null;
}

const state = signal<AuthSnapshot>({ loaded: false, userId: null, user: null, sessionId: null });
export const authState: ReadonlySignal<AuthSnapshot> = state;

let started: Promise<SignInService | null> | null = null;
let lastAnnounced: string | null = null;

function read(service: SignInService | null): AuthSnapshot {
  try {
    const user = service?.user ?? null;
    return {
      loaded: service?.loaded === true,
      userId: user?.id ?? null,
      user,
      sessionId: service?.session?.id ?? null,
    };
  } catch {
    return { loaded: false, userId: null, user: null, sessionId: null };
  }
}

function sync(service: SignInService | null): void {
  const next = read(service);
  const prev = state.value;
  if (prev.loaded !== next.loaded || prev.userId !== next.userId || prev.sessionId !== next.sessionId) {
    state.value = next;
  }
  // Screens re-read member data whenever the member changes.
  if (next.loaded && next.userId !== lastAnnounced) {
    const first = lastAnnounced === null && next.userId === null;
    lastAnnounced = next.userId;
    if (!first) emit('hcy-auth-changed');
  }
}

export interface SignInStartOptions {
  publishableKey?: string;
  afterSignOutUrl?: string;
  standardBrowser?: boolean;
  /** Opens the page's own sign-in window when the service is asked for its window. */
  presentSignIn?: (options?: Record<string, unknown>) => void;
}

/** Starts the service once for the page; a failed load is retried with growing pauses. */
export function startSignInService(options: SignInStartOptions = {}): Promise<SignInService | null> {
  if (started) return started;
  started = (async () => {
    const service = await loadSignInService({
      publishableKey: options.publishableKey ?? settings.CLERK_PK,
      afterSignOutUrl: options.afterSignOutUrl ?? '/',
      standardBrowser: options.standardBrowser,
    });
    if (!service) return null;
    // Our library's own sign-in window is the page's (the shell hands it over).
    const own = service as SignInService & {
      setSignInPresenter?: (show: (o?: Record<string, unknown>) => void) => void;
    };
    if (options.presentSignIn) own.setSignInPresenter?.(options.presentSignIn);
    try {
      service.addListener(() => sync(service));
    } catch {
      /* the state is still read below */
    }
    sync(service);
    let pause = 2_000;
    const retry = () => {
      if (service.loaded) return;
      void service.load().then(
        () => sync(service),
        () => {
          pause = Math.min(pause * 2, 60_000);
          setTimeout(retry, pause);
        },
      );
    };
    if (!service.loaded) setTimeout(retry, pause);
    return service;
  })();
  return started;
}

declare global {
  interface Window {
    /** Console helper: runs the full sign-out routine. */
    __hcySignOut?: () => Promise<boolean>;
  }
}

export interface SignInProviderProps extends SignInStartOptions {
  children?: ComponentChildren;
}

/** Wraps the interface; children render at once, the service loads beside them. */
export function SignInProvider({ children, ...options }: SignInProviderProps) {
  useEffect(() => {
    void startSignInService(options);
    try {
      window.__hcySignOut = () => signOutAndAnnounce();
    } catch {
      /* a frozen window only loses the console helper */
    }
    // Started once for the page: later prop changes do not restart the service.
  }, []);
  return <>{children}</>;
}

/** The member as the sign-in service reports it. */
export function useAuth(): AuthSnapshot & { isSignedIn: boolean } {
  const snapshot = state.value;
  return { ...snapshot, isSignedIn: snapshot.userId !== null };
}

export function useSignInService(): SignInService | null {
  // Reading the signal subscribes the component to service changes.
  void state.value;
  return getService();
}
