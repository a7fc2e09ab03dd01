// The Núcleo tab's press-and-hold sign-out gesture as a small state machine, so its
// timing and distance rules can be tested without a pointer or a clock.

export const ARM_AFTER_MS = 1000;
export const CANCEL_BEYOND_PX = 28;

export interface Point {
  x: number;
  y: number;
}

export type GestureState =
  | { phase: 'idle' }
  | { phase: 'pressed'; startedAt: number; start: Point; current: Point }
  | { phase: 'armed'; startedAt: number; start: Point; current: Point; over: boolean };

export const IDLE: GestureState = { phase: 'idle' };

export type GestureOutcome = 'none' | 'signout';

function distance(a: Point, b: Point): number {
  return Math.hypot(a.x - b.x, a.y - b.y);
}

/** A press on the Núcleo tab; only a signed-in member can start the gesture. */
export function press(signedIn: boolean, at: number, point: Point): GestureState {
  if (!signedIn) return IDLE;
  return { phase: 'pressed', startedAt: at, start: point, current: point };
}

/** Pointer movement; `overTarget` tells whether the pointer is over the round sign-out target. */
export function move(state: GestureState, point: Point, overTarget: boolean): GestureState {
  if (state.phase === 'pressed') {
    if (distance(point, state.start) > CANCEL_BEYOND_PX) return IDLE;
    return { ...state, current: point };
  }
  if (state.phase === 'armed') return { ...state, current: point, over: overTarget };
  return state;
}

/** Clock check: a press that has lasted the full hold arms the target. */
export function tick(state: GestureState, now: number): GestureState {
  if (state.phase !== 'pressed' || now - state.startedAt < ARM_AFTER_MS) return state;
  return { phase: 'armed', startedAt: state.startedAt, start: state.start, current: state.current, over: false };
}

/** Release: over the armed target it signs out; anywhere else the gesture just resets. */
export function release(state: GestureState, overTarget: boolean): { state: GestureState; outcome: GestureOutcome } {
  const outcome: GestureOutcome = state.phase === 'armed' && overTarget ? 'signout' : 'none';
  return { state: IDLE, outcome };
}

/** Milliseconds until the press arms, or null when nothing is waiting. */
export function msUntilArm(state: GestureState, now: number): number | null {
  if (state.phase !== 'pressed') return null;
  return Math.max(0, ARM_AFTER_MS - (now - state.startedAt));
}
