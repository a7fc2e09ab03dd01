// One press on a practice row or card, for mouse, pen and touch alike: a tap, a still hold, or a
// sideways swipe judged by its distance and release speed. The rows differ in their thresholds
// and in what a hold does: the flight plan lifts the row to drag it, the streaks ask to delete,
// the ritual's grip lifts at once.
import { useEffect, useRef, useState } from 'preact/hooks';
import { releaseVelocity, type SwipeSample } from './swipe';

export interface PressRules {
  /** A still press this long is a hold; 0 holds at once. */
  holdMs: number;
  /** Movement that cancels a hold: more than this many px sideways, or up or down. */
  holdSlopX: number;
  holdSlopY: number;
  /** The row's offset while open (its button shown), in px. */
  openAt: number;
  /** A release left of this offset opens the row, as does a flick faster than `flickPxS` (negative). */
  revealPx: number;
  flickPxS: number;
  /** A release right of this offset seals; none when absent. */
  sealPx?: number;
  /** Past `openAt` the row resists by 0.3, past `maxOffset` by `stretch`. */
  maxOffset: number;
  stretch: number;
  /** Presses that start on these elements are theirs. */
  ignore?: string;
}

/** Sideways travel before a press becomes a swipe (and more than up or down). */
const SWIPE_START_PX = 8;

export type SwipeOutcome = 'seal' | 'reveal' | 'rest';

/** Where a released swipe ends: `dx` from the row's rest, `velocity` in px/s; a flick back to the right closes. */
export function swipeOutcome(r: PressRules, dx: number, velocity: number): SwipeOutcome {
  if (r.sealPx !== undefined && dx > r.sealPx) return 'seal';
  if (velocity > -r.flickPxS) return 'rest';
  return dx < r.revealPx || velocity < r.flickPxS ? 'reveal' : 'rest';
}

export function holdCancelled(r: PressRules, dx: number, dy: number): boolean {
  return Math.abs(dx) > r.holdSlopX || Math.abs(dy) > r.holdSlopY;
}

/** The live offset of a row swiped to `next`, resisting past its ends. */
export function resisted(r: PressRules, next: number): number {
  if (next < r.openAt) return r.openAt + (next - r.openAt) * 0.3;
  if (next > r.maxOffset) return r.maxOffset + (next - r.maxOffset) * r.stretch;
  return next;
}

export interface PressOptions {
  rules: PressRules;
  open: boolean;
  onOpenChange(open: boolean): void;
  onTap?(): void;
  /** A swipe released past `sealPx`. */
  onSwipeSeal?(): void;
  onHold(): void;
  /** After a hold: the pointer's moves and release (those that drag). */
  onHeldMove?(x: number, y: number): void;
  onHeldEnd?(x: number, y: number, cancelled: boolean): void;
}

export interface PressGesture {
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
  /** The element pressed, which takes the pointer once a hold starts dragging. */
  el: Element | null;
  x: number;
  y: number;
  base: number;
  samples: SwipeSample[];
  timer: ReturnType<typeof setTimeout> | null;
  mode: 'pending' | 'swipe' | 'held' | 'none';
}

function capture(el: Element | null, pointerId: number): void {
  try {
    el?.setPointerCapture?.(pointerId);
  } catch {
    /* capture is a nicety */
  }
}

export function usePressGesture(o: PressOptions): PressGesture {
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

  const base = o.open ? o.rules.openAt : 0;

  const hold = (p: Press): void => {
    p.mode = 'held';
    // Taken now, not at the first move: a quick move off the row right after the hold is still the drag's.
    if (opts.current.onHeldMove) capture(p.el, p.id);
    opts.current.onHold();
  };

  const finish = (e: PointerEvent, cancelled: boolean): void => {
    const p = press.current;
    if (!p || p.id !== e.pointerId) return;
    stopTimer();
    press.current = null;
    setDrag(null);
    const now = opts.current;
    if (p.mode === 'held') {
      now.onHeldEnd?.(e.clientX, e.clientY, cancelled);
      return;
    }
    if (p.mode === 'swipe') {
      const outcome = cancelled ? 'rest' : swipeOutcome(now.rules, p.base + (e.clientX - p.x), releaseVelocity(p.samples));
      if (outcome === 'seal') now.onSwipeSeal?.();
      const open = outcome === 'reveal';
      if (open !== now.open) now.onOpenChange(open);
      return;
    }
    if (cancelled || p.mode !== 'pending') return;
    // A tap on an open row closes it.
    if (now.open) now.onOpenChange(false);
    else now.onTap?.();
  };

  return {
    offset: drag ?? base,
    swiping: drag !== null,
    handlers: {
      onPointerDown(e) {
        const rules = opts.current.rules;
        if (e.button !== 0 || press.current) return;
        if (rules.ignore && (e.target as Element | null)?.closest?.(rules.ignore)) return;
        const p: Press = {
          id: e.pointerId,
          el: e.currentTarget as Element | null,
          x: e.clientX,
          y: e.clientY,
          base,
          samples: [{ x: e.clientX, t: e.timeStamp }],
          timer: null,
          mode: 'pending',
        };
        press.current = p;
        if (rules.holdMs <= 0) {
          hold(p);
          return;
        }
        p.timer = setTimeout(() => {
          p.timer = null;
          if (press.current === p && p.mode === 'pending') hold(p);
        }, rules.holdMs);
      },
      onPointerMove(e) {
        const p = press.current;
        if (!p || p.id !== e.pointerId) return;
        const now = opts.current;
        if (p.mode === 'held') {
          if (!now.onHeldMove) return;
          e.preventDefault();
          // Again on each move: a row moved within its list loses the capture.
          capture(p.el, p.id);
          now.onHeldMove(e.clientX, e.clientY);
          return;
        }
        const dx = e.clientX - p.x;
        const dy = e.clientY - p.y;
        if (p.mode === 'pending') {
          if (Math.abs(dx) > SWIPE_START_PX && Math.abs(dx) > Math.abs(dy)) {
            stopTimer();
            p.mode = 'swipe';
            capture(p.el, p.id);
          } else if (holdCancelled(now.rules, dx, dy)) {
            // Up or down it is left to scrolling.
            stopTimer();
            p.mode = 'none';
          }
        }
        if (p.mode !== 'swipe') return;
        p.samples.push({ x: e.clientX, t: e.timeStamp });
        if (p.samples.length > 12) p.samples.shift();
        setDrag(resisted(now.rules, p.base + dx));
      },
      onPointerUp: (e) => finish(e, false),
      onPointerCancel: (e) => finish(e, true),
      onContextMenu: (e) => e.preventDefault(),
    },
  };
}
