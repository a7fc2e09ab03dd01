import { describe, expect, it } from 'vitest';
import { HoldMachine } from './holdMachine';

describe('hold to seal', () => {
  it('completes after 2 s of holding', () => {
    const m = new HoldMachine();
    m.press(1000);
    expect(m.tick(2999)).toBe(false);
    expect(m.tick(3000)).toBe(true);
    expect(m.done).toBe(true);
    m.release(3100);
    expect(m.progress(3500)).toBe(1);
  });

  it('letting go at 1.9 s does not seal and winds back to zero in 420 ms', () => {
    const m = new HoldMachine();
    m.press(0);
    m.tick(1900);
    m.release(1900);
    expect(m.done).toBe(false);
    expect(m.progress(1900)).toBeCloseTo(0.95);
    expect(m.progress(1900 + 210)).toBeCloseTo(0.475);
    m.tick(1900 + 420);
    expect(m.progress(1900 + 420)).toBe(0);
    expect(m.tick(5000)).toBe(false);
  });

  it('holding again at once needs only what the wind-back took', () => {
    const m = new HoldMachine();
    m.press(0);
    m.release(1900);
    m.press(2000); // 100 ms of wind-back: 0.95 × (1 − 100/420) ≈ 0.726 left
    const left = 2000 * (1 - 0.95 * (1 - 100 / 420));
    expect(m.tick(2000 + left - 5)).toBe(false);
    expect(m.tick(2000 + left + 1)).toBe(true);
  });

  it('a second press while holding changes nothing', () => {
    const m = new HoldMachine();
    m.press(0);
    m.press(1500);
    expect(m.tick(2000)).toBe(true);
  });
});
