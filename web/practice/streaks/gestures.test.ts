import { describe, expect, it } from 'vitest';
import { swipeOpens } from './gestures';

describe('swipe to delete', () => {
  it.each([
    ['dragged past −42 px', -43, 0, true],
    ['dragged to −42 px exactly, slowly', -42, -100, false],
    ['a short flick faster than −380 px/s', -12, -400, true],
    ['a short slow drag', -20, -200, false],
    ['an open card flicked back to the right', -80, 500, false],
    ['an open card nudged right but still past −42', -70, 100, true],
  ])('%s', (_name, dx, v, open) => {
    expect(swipeOpens(dx, v)).toBe(open);
  });
});
