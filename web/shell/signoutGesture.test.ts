import { describe, expect, it } from 'vitest';
import { IDLE, move, press, release, tick, type GestureState } from './signoutGesture';

const at = { x: 100, y: 20 };

function held(ms: number, moves: Array<[number, number]> = []): GestureState {
  let s = press(true, 0, at);
  for (const [dx, dy] of moves) s = move(s, { x: at.x + dx, y: at.y + dy }, false);
  return tick(s, ms);
}

describe('sign-out gesture', () => {
  it('does nothing after 0.9 s and arms at 1 s', () => {
    expect(held(900).phase).toBe('pressed');
    expect(held(1000).phase).toBe('armed');
  });

  it('cancels when the pointer moves beyond 28 px before arming, not within it', () => {
    expect(held(1000, [[30, 0]]).phase).toBe('idle');
    expect(held(1000, [[0, 28]]).phase).toBe('armed');
    expect(held(1000, [[20, 20]]).phase).toBe('idle');
  });

  it('never starts for a signed-out member', () => {
    expect(tick(press(false, 0, at), 5000)).toBe(IDLE);
  });

  it('signs out only on a release over the armed target', () => {
    const armed = held(1000);
    const far = move(armed, { x: 400, y: 400 }, false);
    expect(far.phase).toBe('armed');
    const over = move(far, { x: 100, y: 80 }, true);
    expect(over).toMatchObject({ phase: 'armed', over: true });
    expect(release(over, true).outcome).toBe('signout');
    expect(release(far, false)).toEqual({ state: IDLE, outcome: 'none' });
    expect(release(held(900), true).outcome).toBe('none');
  });
});
