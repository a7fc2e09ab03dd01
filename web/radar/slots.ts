// Screens of other features that the Radar opens, each loaded on demand from its own
// folder. A feature that is not built yet has no file: its slot stays empty.
import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';

type Loader = () => Promise<unknown>;

export interface Slot<P> {
  exportName: string;
  loader: Loader | null;
  _props?: P;
}

function slot<P>(found: Record<string, Loader>, exportName: string): Slot<P> {
  return { exportName, loader: Object.values(found)[0] ?? null };
}

export interface OverlayProps {
  onClose: () => void;
}

/**
 * Practice overlays opened by the access tiles: the `*Layer.tsx` of each practice folder,
 * its named or default export, given `onClose`.
 */
export const PRACTICE_SLOTS = {
  rachas: slot<OverlayProps>(import.meta.glob('../practice/streaks/*Layer.tsx'), 'StreaksLayer'),
  bitacora: slot<OverlayProps>(import.meta.glob('../practice/journal/*Layer.tsx'), 'JournalLayer'),
  planvuelo: slot<OverlayProps>(import.meta.glob('../practice/flightplan/*Layer.tsx'), 'FlightPlanLayer'),
  realidad: slot<OverlayProps>(import.meta.glob('../practice/reality/*Layer.tsx'), 'RealityLayer'),
} as const;

/** The calibration page (dock "modulos") and the decoder page. */
export const CALIBRATION_SLOT = slot<object>(import.meta.glob('./calibration/CalibrationPage.tsx'), 'CalibrationPage');
export const DECODER_SLOT = slot<object>(import.meta.glob('../decoders/DecodersHub.tsx'), 'DecodersHub');

const cache = new Map<Slot<never>, ComponentType<never>>();

export function useSlot<P>(s: Slot<P> | null): ComponentType<P> | null {
  const key = s as unknown as Slot<never>;
  const [component, setComponent] = useState<ComponentType<never> | null>(() => (s ? (cache.get(key) ?? null) : null));
  useEffect(() => {
    if (!s || !s.loader) {
      setComponent(null);
      return;
    }
    const known = cache.get(key);
    if (known) {
      setComponent(() => known);
      return;
    }
    let live = true;
    s.loader().then(
      (mod) => {
        const m = mod as Record<string, unknown>;
        const c = m[s.exportName] ?? m.default;
        if (typeof c !== 'function') return;
        cache.set(key, c as ComponentType<never>);
        if (live) setComponent(() => c as ComponentType<never>);
      },
      (err: unknown) => console.warn('[HCY] radar slot', s.exportName, err),
    );
    return () => {
      live = false;
    };
  }, [s]);
  return component as ComponentType<P> | null;
}
