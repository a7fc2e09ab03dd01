import { describe, expect, it } from 'vitest';
import { LIST_LOAD_WAITS_MS, RITUAL_LOAD_WAITS_MS, withAttempts } from './attempts';

describe('list loads', () => {
  it('ask up to four times after waits of 0, 700, 1,400 and 2,400 ms', async () => {
    const waits: number[] = [];
    let asked = 0;
    const result = await withAttempts(
      async () => (++asked, null),
      async (ms) => void waits.push(ms),
    );
    expect(result).toBeNull();
    expect(asked).toBe(4);
    expect([0, ...waits]).toEqual([...LIST_LOAD_WAITS_MS]);
  });

  it('the ritual retries five times, the k-th after 400 × k ms', async () => {
    const waits: number[] = [];
    let asked = 0;
    await withAttempts(
      async () => (++asked, null),
      async (ms) => void waits.push(ms),
      () => true,
      RITUAL_LOAD_WAITS_MS,
    );
    expect(asked).toBe(6);
    expect(waits).toEqual([400, 800, 1200, 1600, 2000]);
  });

  it('stop at the first answer, and when the screen has gone', async () => {
    const answers = [null, ['a'], ['b']];
    expect(
      await withAttempts(
        async () => answers.shift() ?? null,
        async () => {},
      ),
    ).toEqual(['a']);
    let asked = 0;
    let alive = true;
    const result = await withAttempts(
      async () => ((alive = false), ++asked, null),
      async () => {},
      () => alive,
    );
    expect(result).toBeNull();
    expect(asked).toBe(1);
  });
});
