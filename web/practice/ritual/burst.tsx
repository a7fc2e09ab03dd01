// The burst of light where a ritual was sealed: drawn at the page's top level at the tap's
// point, gone once its animation has played.
import type { JSX } from 'preact';
import { useRef, useState } from 'preact/hooks';
import { BodyPortal } from '../../core/ui';

export interface Point {
  x: number;
  y: number;
}

const BURST_MS = 900;

/** Where a click happened; a click from the keyboard has no point, so its target's centre. */
export function tapPoint(e: MouseEvent): Point {
  const el = e.currentTarget as Element | null;
  if ((e.clientX || e.clientY) && e.detail !== 0) return { x: e.clientX, y: e.clientY };
  const r = el?.getBoundingClientRect?.();
  return r ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : { x: 0, y: 0 };
}

export function useBursts(): { burst: (at: Point) => void; bursts: JSX.Element | null } {
  const [shown, setShown] = useState<(Point & { id: number })[]>([]);
  const next = useRef(0);
  const burst = (at: Point) => {
    const id = ++next.current;
    setShown((list) => [...list, { ...at, id }]);
    window.setTimeout(() => setShown((list) => list.filter((b) => b.id !== id)), BURST_MS);
  };
  const bursts =
    shown.length > 0 ? (
      <BodyPortal>
        {shown.map((b) => (
          <span key={b.id} class="rt-burst" data-testid="sendero-destello" style={{ left: `${b.x}px`, top: `${b.y}px` }} aria-hidden="true" />
        ))}
      </BodyPortal>
    ) : null;
  return { burst, bursts };
}
