import { describe, expect, it } from 'vitest';
import { holdCancelled, swipeOutcome } from './gestures';

describe('row swipes', () => {
  it.each([
    ['right past 88 px on an open task seals it', 89, 0, false, 'seal'],
    ['right to 88 px exactly rests', 88, 0, false, 'rest'],
    ['right past 88 px on a sealed task rests', 120, 0, true, 'rest'],
    ['left past −42 px shows the let-go button', -43, 0, false, 'reveal'],
    ['left to −42 px exactly, slowly, rests', -42, -100, false, 'rest'],
    ['a short flick faster than −420 px/s shows it', -12, -421, false, 'reveal'],
    ['a short flick at −420 px/s rests', -12, -420, false, 'rest'],
    ['an open row nudged right rests', -30, 200, false, 'rest'],
  ])('%s', (_name, dx, v, sealed, outcome) => {
    expect(swipeOutcome(dx, v, sealed)).toBe(outcome);
  });
});

describe('the hold that lifts a row', () => {
  it.each([
    [8, 0, false],
    [9, 0, true],
    [-9, 0, true],
    [0, 10, false],
    [0, -11, true],
    [8, 10, false],
  ])('moving %i px sideways and %i px up or down cancels it: %s', (dx, dy, cancelled) => {
    expect(holdCancelled(dx, dy)).toBe(cancelled);
  });
});
