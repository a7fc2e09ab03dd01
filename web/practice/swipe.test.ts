import { describe, expect, it } from 'vitest';
import { releaseVelocity } from './swipe';

describe('release velocity', () => {
  it('measures the release speed over the last 100 ms of movement', () => {
    expect(
      releaseVelocity([
        { x: 0, t: 0 },
        { x: -5, t: 200 },
        { x: -25, t: 250 },
        { x: -45, t: 300 },
      ]),
    ).toBeCloseTo(-400);
    expect(releaseVelocity([{ x: 0, t: 0 }])).toBe(0);
    expect(releaseVelocity([])).toBe(0);
  });
});
