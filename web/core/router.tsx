// The application's routes. The page is one screen with a few addresses; a tiny router of
// our own is enough: the current path as a signal, pushState/replaceState, and popstate.
import { signal } from '@preact/signals';
import type { ComponentChildren } from 'preact';
import { useEffect } from 'preact/hooks';

function readPath(): string {
  try {
    return location.pathname || '/';
  } catch {
    return '/';
  }
}

export const currentPath = signal(readPath());

export function navigate(path: string, options: { replace?: boolean } = {}): void {
  try {
    if (options.replace) history.replaceState(history.state, '', path);
    else history.pushState(null, '', path);
  } catch {
    /* ignored: the signal still moves */
  }
  currentPath.value = readPath();
}

export type RouteName = 'app' | 'oauth-callback';

/** "/" and "/espejo" show the application frame; "/oauth-callback[/…]" the callback page. */
export function matchRoute(path: string): RouteName | null {
  if (path === '/' || path === '' || path === '/espejo') return 'app';
  if (path === '/oauth-callback' || path.startsWith('/oauth-callback/')) return 'oauth-callback';
  return null;
}

export interface RouterProps {
  routes: Record<RouteName, () => ComponentChildren>;
}

/** Renders the screen for the current path; any other path is replaced by "/". */
export function Router({ routes }: RouterProps) {
  useEffect(() => {
    const onPop = (): void => {
      currentPath.value = readPath();
    };
    window.addEventListener('popstate', onPop);
    return () => window.removeEventListener('popstate', onPop);
  }, []);
  const route = matchRoute(currentPath.value);
  useEffect(() => {
    if (route === null) navigate('/', { replace: true });
  }, [route]);
  return <>{routes[route ?? 'app']()}</>;
}
