// Screens that one feature opens inside another's, each loaded on demand from its own
// folder. The caller hands over the result of an `import.meta.glob` naming one file: a
// feature that is not built yet has no file, the glob is empty and its slot stays empty.
import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';

type Loader = () => Promise<unknown>;

export interface Slot<P> {
  name: string;
  exportName: string;
  loader: Loader | null;
  /** Only for typing the component. */
  _props?: P;
}

/** A slot for the module found by the glob; its named export, or else its default one. */
export function slot<P>(name: string, exportName: string, found: Record<string, Loader>): Slot<P> {
  return { name, exportName, loader: Object.values(found)[0] ?? null };
}

const loaded = new Map<Slot<never>, ComponentType<never>>();

function componentOf(mod: unknown, exportName: string): ComponentType<never> | null {
  const m = (mod ?? {}) as Record<string, unknown>;
  const c = m[exportName] ?? m.default;
  return typeof c === 'function' ? (c as ComponentType<never>) : null;
}

/** The slot's component once loaded; null for no slot, while loading, when absent, or after a failure. */
export function useSlot<P>(s: Slot<P> | null): ComponentType<P> | null {
  const key = s as unknown as Slot<never>;
  const [component, setComponent] = useState<ComponentType<never> | null>(() =>
    s ? (loaded.get(key) ?? null) : null,
  );
  useEffect(() => {
    const known = s ? loaded.get(key) : undefined;
    if (!s?.loader || known) {
      setComponent(() => known ?? null);
      return;
    }
    let live = true;
    s.loader().then(
      (mod) => {
        const c = componentOf(mod, s.exportName);
        if (!c) {
          console.error(`[HCY] ${s.name}: el módulo no exporta ${s.exportName}`);
          return;
        }
        loaded.set(key, c);
        if (live) setComponent(() => c);
      },
      (err: unknown) => console.error(`[HCY] ${s.name}: no cargó`, err),
    );
    return () => {
      live = false;
    };
  }, [s]);
  return component as ComponentType<P> | null;
}
