// Screens loaded on demand: nothing is drawn while the code arrives; a failure is not
// retried (layers have their own loader with a retry) and goes to the black box.
import type { ComponentType, FunctionComponent } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { record } from '../blackbox';

export function lazyScreen<P extends object>(name: string, importer: () => Promise<ComponentType<P>>): FunctionComponent<P> {
  let pending: Promise<ComponentType<P>> | null = null;
  let ready: ComponentType<P> | null = null;
  const load = (): Promise<ComponentType<P>> => {
    pending ??= importer().then((c) => (ready = c));
    return pending;
  };
  return function LazyScreen(props: P) {
    const [Screen, setScreen] = useState<ComponentType<P> | null>(() => ready);
    useEffect(() => {
      if (ready) return;
      let alive = true;
      load().then(
        (c) => alive && setScreen(() => c),
        (err: unknown) => {
          record('error', `${name}: ${err instanceof Error ? err.message : String(err)}`);
          console.error(`[HCY] ${name} no cargó`, err);
        },
      );
      return () => {
        alive = false;
      };
    }, []);
    return Screen ? <Screen {...props} /> : null;
  };
}
