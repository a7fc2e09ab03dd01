// The streak cards' gestures: a tap opens the counter, a long press asks to delete it, a swipe
// to the left reveals its delete button.
import type { PressRules } from '../pressGesture';

export const CARD_RULES: PressRules = {
  holdMs: 450,
  holdSlopX: 28,
  holdSlopY: 28,
  openAt: -104,
  revealPx: -42,
  flickPxS: -380,
  maxOffset: 0,
  stretch: 0.25,
  // The revealed delete button keeps its own clicks.
  ignore: '[data-no-gesture]',
};
