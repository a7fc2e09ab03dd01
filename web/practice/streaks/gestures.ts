// Card gestures: a tap opens the counter, a long press asks to delete it, a swipe to the
// left reveals its delete button. Pointer events cover mouse, pen and touch alike.
import { useEffect, useRef, useState } from 'preact/hooks';
import { releaseVelocity, type SwipeSample } from '../swipe';

export const LONG_PRESS_MS = 450;
export const LONG_PRESS_SLOP_PX = 28;
export const SWIPE_OPEN_PX = -42;
export const SWIPE_FLICK_PX_S = -380;
/** How far an open card slides to show its delete button. */
export const REVEAL_PX = -104;
/** Horizontal travel before a press counts as a drag rather than a tap. */
const DRAG_START_PX = 8;

/** Whether a released drag leaves the card open; a fast flick back to the right closes it. */
export function swipeOpens(dx: number, velocityPxPerS: number): boolean {
  if (velocityPxPerS > -SWIPE_FLICK_PX_S) return false;
  return dx < SWIPE_OPEN_PX || velocityPxPerS < SWIPE_FLICK_PX_S;
}

export interface CardGestureOptions {
  onTap(): void;
  onLongPress(): void;
  /** Another card opened: this one closes. */
  open: boolean;
  onOpenChange(open: boolean): void;
}

export interface CardGesture {
  offset: number;
  dragging: boolean;
  handlers: {
    onPointerDown(e: PointerEvent): void;
    onPointerMove(e: PointerEvent): void;
    onPointerUp(e: PointerEvent): void;
    onPointerCancel(e: PointerEvent): void;
    onContextMenu(e: Event): void;
  };
}

export function useCardGesture(o: CardGestureOptions): CardGesture {
  const [drag, setDrag] = useState<number | null>(null);
  const press = useRef<{
    id: number;
    x: number;
    y: number;
    base: number;
    samples: SwipeSample[];
    timer: ReturnType<typeof setTimeout> | null;
    long: boolean;
    dragging: boolean;
  } | null>(null);
  const opts = useRef(o);
  opts.current = o;

  const clearTimer = (): void => {
    const p = press.current;
    if (p?.timer) clearTimeout(p.timer);
    if (p) p.timer = null;
  };
  useEffect(() => clearTimer, []);

  const base = o.open ? REVEAL_PX : 0;

  const finish = (e: PointerEvent, cancelled: boolean): void => {
    const p = press.current;
    if (!p || p.id !== e.pointerId) return;
    clearTimer();
    press.current = null;
    if (p.dragging) {
      const dx = p.base + (e.clientX - p.x);
      const v = releaseVelocity(p.samples);
      setDrag(null);
      const open = !cancelled && swipeOpens(dx, v);
      if (open !== opts.current.open) opts.current.onOpenChange(open);
      return;
    }
    setDrag(null);
    if (cancelled || p.long) return;
    if (opts.current.open) opts.current.onOpenChange(false);
    else opts.current.onTap();
  };

  return {
    offset: drag ?? base,
    dragging: drag !== null,
    handlers: {
      onPointerDown(e) {
        if (e.button !== 0 || press.current) return;
        // Buttons inside the card (the revealed delete button) keep their own clicks.
        if ((e.target as Element | null)?.closest?.('[data-no-gesture]')) return;
        const p = {
          id: e.pointerId,
          x: e.clientX,
          y: e.clientY,
          base,
          samples: [{ x: e.clientX, t: e.timeStamp }],
          timer: null as ReturnType<typeof setTimeout> | null,
          long: false,
          dragging: false,
        };
        p.timer = setTimeout(() => {
          p.timer = null;
          if (press.current !== p || p.dragging) return;
          p.long = true;
          opts.current.onLongPress();
        }, LONG_PRESS_MS);
        press.current = p;
      },
      onPointerMove(e) {
        const p = press.current;
        if (!p || p.id !== e.pointerId) return;
        const dx = e.clientX - p.x;
        const dy = e.clientY - p.y;
        if (Math.hypot(dx, dy) > LONG_PRESS_SLOP_PX) clearTimer();
        if (p.long) return;
        if (!p.dragging && Math.abs(dx) > DRAG_START_PX && Math.abs(dx) > Math.abs(dy)) {
          p.dragging = true;
          clearTimer();
          try {
            (e.currentTarget as Element | null)?.setPointerCapture?.(e.pointerId);
          } catch {
            /* capture is a nicety */
          }
        }
        if (!p.dragging) return;
        p.samples.push({ x: e.clientX, t: e.timeStamp });
        if (p.samples.length > 12) p.samples.shift();
        // Resists past the revealed width and to the right of rest.
        let next = p.base + dx;
        if (next > 0) next = next * 0.25;
        if (next < REVEAL_PX) next = REVEAL_PX + (next - REVEAL_PX) * 0.3;
        setDrag(next);
      },
      onPointerUp: (e) => finish(e, false),
      onPointerCancel: (e) => finish(e, true),
      onContextMenu: (e) => e.preventDefault(),
    },
  };
}
