// The Mirror's press gestures: a still hold that does something other than the tap (the
// presence reader, the presence button, the listening veil), and the send button's upward
// drag that sends and then reads the reply aloud.
import { useEffect, useRef, useState } from 'preact/hooks';

export const READER_HOLD_MS = 550;
export const PRESENCE_ARM_MS = 520;
export const VEIL_HOLD_MS = 900;

export interface Hold {
  handlers: {
    onPointerDown(e: PointerEvent): void;
    onPointerUp(): void;
    onPointerLeave(): void;
    onPointerCancel(): void;
    onContextMenu(e: Event): void;
  };
  /** True once after a hold fired: the click that ends the press belongs to the hold. */
  consumed(): boolean;
}

/** Calls `onHold` when the primary pointer stays down `ms`; letting go or leaving earlier is a tap. */
export function useHold(ms: number, onHold: () => void): Hold {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const held = useRef(false);
  const fire = useRef(onHold);
  fire.current = onHold;
  const clear = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => clear, []);
  return {
    handlers: {
      onPointerDown(e) {
        if (e.button !== 0) return;
        clear();
        held.current = false;
        timer.current = setTimeout(() => {
          timer.current = null;
          held.current = true;
          fire.current();
        }, ms);
      },
      onPointerUp: clear,
      onPointerLeave: clear,
      onPointerCancel: clear,
      onContextMenu: (e) => e.preventDefault(),
    },
    consumed() {
      const was = held.current;
      held.current = false;
      return was;
    },
  };
}

export const SEND_HINT_MS = 140;
const STAGE_ONE_PX = 6;
const STAGE_TWO_PX = 30;

/** How far up the send button was dragged: 0 none, 1 past 6 px, 2 past 30 px (release sends and listens). */
export function sendStage(dyUp: number): 0 | 1 | 2 {
  if (dyUp > STAGE_TWO_PX) return 2;
  return dyUp > STAGE_ONE_PX ? 1 : 0;
}

export interface SendDrag {
  /** The hint shows once the button was held 140 ms. */
  hint: boolean;
  stage: 0 | 1 | 2;
  handlers: {
    onPointerDown(e: PointerEvent): void;
    onPointerMove(e: PointerEvent): void;
    onPointerUp(e: PointerEvent): void;
    onPointerCancel(): void;
  };
  /** True once after a drag ended: the click that follows is not a plain send. */
  consumed(): boolean;
}

/** The send button's upward drag; `onStageTwo` on entering stage two, `onListen` on a release there. */
export function useSendDrag(o: { onStageTwo: () => void; onListen: () => void }): SendDrag {
  const [hint, setHint] = useState(false);
  const [stage, setStage] = useState<0 | 1 | 2>(0);
  const press = useRef<{ id: number; y: number; stage: 0 | 1 | 2 } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const dragged = useRef(false);
  const opts = useRef(o);
  opts.current = o;
  const end = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    press.current = null;
    setHint(false);
    setStage(0);
  };
  useEffect(() => end, []);
  return {
    hint,
    stage,
    handlers: {
      onPointerDown(e) {
        if (e.button !== 0) return;
        dragged.current = false;
        press.current = { id: e.pointerId, y: e.clientY, stage: 0 };
        try {
          (e.currentTarget as Element | null)?.setPointerCapture?.(e.pointerId);
        } catch {
          /* capture only keeps the drag when the pointer leaves the button */
        }
        timer.current = setTimeout(() => setHint(true), SEND_HINT_MS);
      },
      onPointerMove(e) {
        const p = press.current;
        if (!p || p.id !== e.pointerId) return;
        const next = sendStage(p.y - e.clientY);
        if (next === p.stage) return;
        if (next > 0) dragged.current = true;
        if (next === 2) opts.current.onStageTwo();
        p.stage = next;
        setStage(next);
      },
      onPointerUp(e) {
        const p = press.current;
        if (!p || p.id !== e.pointerId) return;
        end();
        if (p.stage === 2) opts.current.onListen();
      },
      onPointerCancel: end,
    },
    consumed() {
      const was = dragged.current;
      dragged.current = false;
      return was;
    },
  };
}
