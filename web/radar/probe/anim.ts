// Small animation helpers for the probe's timed sequences.
import { useEffect, useState } from 'preact/hooks';

export const easeOutCubic = (x: number): number => 1 - Math.pow(1 - x, 3);

/** A value running from `from` to `to` over `durationMs` after `delayMs`, eased. */
export function useTween(from: number, to: number, durationMs: number, delayMs = 0): number {
  const [value, setValue] = useState(from);
  useEffect(() => {
    let frame = 0;
    const start = performance.now() + delayMs;
    const tick = (): void => {
      const f = Math.min(1, Math.max(0, (performance.now() - start) / durationMs));
      setValue(from + (to - from) * easeOutCubic(f));
      if (f < 1) frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [from, to, durationMs, delayMs]);
  return value;
}

/** Runs each step once at its time (ms after mount); all pending steps are cancelled on unmount. */
export function useSchedule(steps: ReadonlyArray<readonly [number, () => void]>, deps: unknown[] = []): void {
  useEffect(() => {
    const timers = steps.map(([at, fn]) =>
      setTimeout(() => {
        try {
          fn();
        } catch (err) {
          console.error('[HCY] radar step', err);
        }
      }, at),
    );
    return () => timers.forEach(clearTimeout);
  }, deps);
}
