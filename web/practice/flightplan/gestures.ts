// The flight plan's row gestures: a swipe to the right seals, a swipe (or flick) to the left
// shows the let-go button, and a still hold lifts the row to drag it within the day or onto a
// day of the strip.
import type { PressRules } from '../pressGesture';

export const SEAL_SWIPE_PX = 88;
/** Width of the let-go button an open row shows. */
export const LET_GO_PX = 84;
/** The row's exit before a let-go task is removed. */
export const EXIT_MS = 240;
/** How long a strip day pulses after a task was dropped on it. */
export const DROP_PULSE_MS = 700;

export const ROW_RULES: PressRules = {
  holdMs: 320,
  holdSlopX: 8,
  holdSlopY: 10,
  openAt: -LET_GO_PX,
  revealPx: -42,
  flickPxS: -420,
  sealPx: SEAL_SWIPE_PX,
  maxOffset: SEAL_SWIPE_PX,
  stretch: 0.3,
  // The row's own buttons keep their clicks.
  ignore: 'button, input, textarea',
};
