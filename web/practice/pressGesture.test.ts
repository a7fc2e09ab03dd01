import { act, renderHook } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { ROW_RULES } from './flightplan/gestures';
import { holdCancelled, resisted, swipeOutcome, usePressGesture } from './pressGesture';
import { CARD_RULES } from './streaks/gestures';

describe('released swipes', () => {
  it.each([
    ['flight plan: right past 88 px seals', ROW_RULES, 89, 0, 'seal'],
    ['flight plan: right to 88 px exactly rests', ROW_RULES, 88, 0, 'rest'],
    ['flight plan: left past −42 px shows the let-go button', ROW_RULES, -43, 0, 'reveal'],
    ['flight plan: left to −42 px exactly, slowly, rests', ROW_RULES, -42, -100, 'rest'],
    ['flight plan: a short flick faster than −420 px/s opens', ROW_RULES, -12, -421, 'reveal'],
    ['flight plan: a short flick at −420 px/s rests', ROW_RULES, -12, -420, 'rest'],
    ['flight plan: an open row nudged right rests', ROW_RULES, -30, 200, 'rest'],
    ['streaks: dragged past −42 px opens', CARD_RULES, -43, 0, 'reveal'],
    ['streaks: never seals, however far right', CARD_RULES, 200, 0, 'rest'],
    ['streaks: a short flick faster than −380 px/s opens', CARD_RULES, -12, -400, 'reveal'],
    ['streaks: a short slow drag rests', CARD_RULES, -20, -200, 'rest'],
    ['streaks: an open card flicked back to the right closes', CARD_RULES, -80, 500, 'rest'],
    ['streaks: an open card nudged right but still past −42 stays open', CARD_RULES, -70, 100, 'reveal'],
  ] as const)('%s', (_name, rules, dx, v, outcome) => {
    expect(swipeOutcome(rules, dx, v)).toBe(outcome);
  });
});

describe('the hold', () => {
  it.each([
    [ROW_RULES, 8, 0, false],
    [ROW_RULES, 9, 0, true],
    [ROW_RULES, -9, 0, true],
    [ROW_RULES, 0, 10, false],
    [ROW_RULES, 0, -11, true],
    [ROW_RULES, 8, 10, false],
    [CARD_RULES, 28, -28, false],
    [CARD_RULES, 0, 29, true],
  ])('rules %#: moving %i px sideways and %i px up or down cancels it: %s', (rules, dx, dy, cancelled) => {
    expect(holdCancelled(rules, dx, dy)).toBe(cancelled);
  });
});

describe('a swiped row resists past its ends', () => {
  it.each([
    [ROW_RULES, -50, -50],
    [ROW_RULES, -94, -87],
    [ROW_RULES, 98, 91],
    [CARD_RULES, 40, 10],
    [CARD_RULES, -114, -107],
  ])('rules %#: %i px shows at %i px', (rules, next, shown) => {
    expect(resisted(rules, next)).toBeCloseTo(shown);
  });
});

describe('a hold that drags', () => {
  it('takes the pointer as it lifts, so a quick move off the row right after is still the drag', () => {
    vi.useFakeTimers();
    try {
      const row = document.createElement('li');
      const taken = vi.spyOn(row, 'setPointerCapture').mockImplementation(() => {});
      const onHold = vi.fn();
      const { result } = renderHook(() =>
        usePressGesture({ rules: ROW_RULES, open: false, onOpenChange: () => {}, onHold, onHeldMove: () => {} }),
      );
      const down = { button: 0, pointerId: 7, clientX: 100, clientY: 50, timeStamp: 0, currentTarget: row, target: row };
      act(() => result.current.handlers.onPointerDown(down as unknown as PointerEvent));
      expect(taken).not.toHaveBeenCalled();
      act(() => void vi.advanceTimersByTime(ROW_RULES.holdMs));
      expect(onHold).toHaveBeenCalledTimes(1);
      expect(taken).toHaveBeenCalledWith(7);
    } finally {
      vi.useRealTimers();
    }
  });
});
