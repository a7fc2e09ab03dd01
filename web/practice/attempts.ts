// How the practice lists load: up to four asks after waits of 0, 700, 1,400 and 2,400 ms, the
// first answer that carries the list winning. `alive` lets a closed screen stop waiting. The
// ritual keeps its own schedule: five retries, the k-th 400 × k ms after the one before.
import { sleep } from '../core/sleep';

export const LIST_LOAD_WAITS_MS = [0, 700, 1400, 2400] as const;
export const RITUAL_LOAD_WAITS_MS = [0, 400, 800, 1200, 1600, 2000] as const;

export async function withAttempts<T>(
  ask: () => Promise<T | null>,
  wait: (ms: number) => Promise<void> = sleep,
  alive: () => boolean = () => true,
  waits: readonly number[] = LIST_LOAD_WAITS_MS,
): Promise<T | null> {
  for (const ms of waits) {
    if (ms > 0) await wait(ms);
    if (!alive()) return null;
    const answer = await ask();
    if (answer !== null) return answer;
  }
  return null;
}
