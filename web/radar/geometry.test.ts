import { describe, expect, it } from 'vitest';
import { point, radius, scorePoints } from './geometry';
import { emptyScores } from './scores';

describe('hexagon geometry', () => {
  it('uses a radius of 0.34 of the drawing, 0.38 on narrow screens', () => {
    expect(radius(false)).toBeCloseTo(210.8);
    expect(radius(true)).toBeCloseTo(235.6);
  });

  it('puts the first pillar at the top and goes clockwise', () => {
    const r = radius(false);
    const top = point(0, 100, r);
    expect(top.x).toBeCloseTo(310);
    expect(top.y).toBeCloseTo(310 - r);
    const second = point(1, 100, r);
    expect(second.x).toBeGreaterThan(310);
    expect(second.y).toBeLessThan(310);
    const bottom = point(3, 50, r);
    expect(bottom.y).toBeCloseTo(310 + r / 2);
  });

  it('draws a missing score at the centre', () => {
    expect(scorePoints(emptyScores(), 200)).toBe(Array(6).fill('310,310').join(' '));
  });
});
