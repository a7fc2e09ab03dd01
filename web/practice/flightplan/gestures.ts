// Row gestures of the flight plan, for mouse, pen and touch alike: a swipe to the right seals,
// a swipe (or flick) to the left shows the let-go button, and a still hold lifts the row to
// drag it within the day or onto a day of the strip.
import { useEffect, useRef, useState } from 'preact/hooks';
import { releaseVelocity, type SwipeSample } from '../swipe';

export const SEAL_SWIPE_PX = 88;
export const REVEAL_SWIPE_PX = -42;
export const REVEAL_FLICK_PX_S = -420;
/** Width of the let-go button an open row shows. */
export const LET_GO_PX = 84;
/** The row's exit before a let-go task is removed. */
export const EXIT_MS = 240;
export const HOLD_MS = 320;
/** Movement that cancels a hold: more than 8 px sideways or 10 px up or down. */
export const HOLD_SLOP_X_PX = 8;
export const HOLD_SLOP_Y_PX = 10;
/** How long a strip day pulses after a task was dropped on it. */
export const DROP_PULSE_MS = 700;

export type SwipeOutcome = 'seal' | 'reveal' | 'rest';

/** Where a released swipe ends: `dx` from the row's resting place, `velocity` in px/s. */
export function swipeOutcome(dx: number, velocity: number, sealed: boolean): SwipeOutcome {
  if (dx > SEAL_SWIPE_PX) return sealed ? 'rest' : 'seal';
  if (dx < REVEAL_SWIPE_PX || velocity < REVEAL_FLICK_PX_S) return 'reveal';
  return 'rest';
}

export function holdCancelled(dx: number, dy: number): boolean {
  return Math.abs(dx) > HOLD_SLOP_X_PX || Math.abs(dy) > HOLD_SLOP_Y_PX;
}

export interface RowGestureOptions {
  sealed: boolean;
  /** The let-go button shows. */
  open: boolean;
  onOpenChange(open: boolean): void;
  onSeal(): void;
  /** A hold lifted the row. */
  onLift(): void;
  onDragMove(x: number, y: number): void;
  onDrop(x: number, y: number): void;
  onDragCancel(): void;
}

export interface RowGesture {
  /** The row's sideways offset, in px. */
  offset: number;
  swiping: boolean;
  handlers: {
    onPointerDown(e: PointerEvent): void;
    onPointerMove(e: PointerEvent): void;
    onPointerUp(e: PointerEvent): void;
    onPointerCancel(e: PointerEvent): void;
    onContextMenu(e: Event): void;
  };
}

interface Press {
  id: number;
  x: number;
  y: number;
  base: number;
  samples: SwipeSample[];
  timer: ReturnType<typeof setTimeout> | null;
  mode: 'pending' | 'swipe' | 'drag' | 'none';
}

function capture(e: PointerEvent): void {
  try {
    (e.currentTarget as Element | null)?.setPointerCapture?.(e.pointerId);
  } catch {
    /* capture is a nicety */
  }
}

export function useRowGesture(o: RowGestureOptions): RowGesture {
  const [drag, setDrag] = useState<number | null>(null);
  const press = useRef<Press | null>(null);
  const opts = useRef(o);
  opts.current = o;

  const stopTimer = (): void => {
    const p = press.current;
    if (p?.timer) clearTimeout(p.timer);
    if (p) p.timer = null;
  };
  useEffect(() => stopTimer, []);

  const base = o.open ? -LET_GO_PX : 0;

  const finish = (e: PointerEvent, cancelled: boolean): void => {
    const p = press.current;
    if (!p || p.id !== e.pointerId) return;
    stopTimer();
    press.current = null;
    setDrag(null);
    const now = opts.current;
    if (p.mode === 'drag') {
      if (cancelled) now.onDragCancel();
      else now.onDrop(e.clientX, e.clientY);
      return;
    }
    if (p.mode === 'swipe') {
      if (cancelled) return;
      const outcome = swipeOutcome(p.base + (e.clientX - p.x), releaseVelocity(p.samples), now.sealed);
      if (outcome === 'seal') now.onSeal();
      const open = outcome === 'reveal';
      if (open !== now.open) now.onOpenChange(open);
      return;
    }
    // A tap on an open row closes it.
    if (!cancelled && p.mode === 'pending' && now.open) now.onOpenChange(false);
  };

  return {
    offset: drag ?? base,
    swiping: drag !== null,
    handlers: {
      onPointerDown(e) {
        if (e.button !== 0 || press.current) return;
        // The row's own buttons keep their clicks.
        if ((e.target as Element | null)?.closest?.('button, input, textarea')) return;
        const p: Press = {
          id: e.pointerId,
          x: e.clientX,
          y: e.clientY,
          base,
          samples: [{ x: e.clientX, t: e.timeStamp }],
          timer: null,
          mode: 'pending',
        };
        p.timer = setTimeout(() => {
          p.timer = null;
          if (press.current !== p || p.mode !== 'pending') return;
          p.mode = 'drag';
          opts.current.onLift();
        }, HOLD_MS);
        press.current = p;
      },
      onPointerMove(e) {
        const p = press.current;
        if (!p || p.id !== e.pointerId) return;
        if (p.mode === 'drag') {
          e.preventDefault();
          capture(e);
          opts.current.onDragMove(e.clientX, e.clientY);
          return;
        }
        const dx = e.clientX - p.x;
        const dy = e.clientY - p.y;
        if (p.mode === 'pending' && holdCancelled(dx, dy)) {
          stopTimer();
          // Sideways it becomes a swipe; up or down it is left to scrolling.
          p.mode = Math.abs(dx) > HOLD_SLOP_X_PX && Math.abs(dx) > Math.abs(dy) ? 'swipe' : 'none';
          if (p.mode === 'swipe') capture(e);
        }
        if (p.mode !== 'swipe') return;
        p.samples.push({ x: e.clientX, t: e.timeStamp });
        if (p.samples.length > 12) p.samples.shift();
        // Resists past the let-go button and past the sealing distance.
        let next = p.base + dx;
        if (next < -LET_GO_PX) next = -LET_GO_PX + (next + LET_GO_PX) * 0.3;
        if (next > SEAL_SWIPE_PX) next = SEAL_SWIPE_PX + (next - SEAL_SWIPE_PX) * 0.3;
        setDrag(next);
      },
      onPointerUp: (e) => finish(e, false),
      onPointerCancel: (e) => finish(e, true),
      onContextMenu: (e) => e.preventDefault(),
    },
  };
}
