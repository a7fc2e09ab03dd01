// Values that follow the clock: read again every `everyMs` and whenever the page shows again,
// so a screen left open (for hours, or across midnight) moves on by itself.
import { useEffect, useState } from 'preact/hooks';

export const TODAY_CHECK_MS = 60_000;

function useReading<T>(read: () => T, everyMs: number): T {
  const [value, setValue] = useState(read);
  useEffect(() => {
    const check = () => setValue(read());
    const timer = setInterval(check, everyMs);
    const onVisible = () => {
      if (document.visibilityState === 'visible') check();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [read, everyMs]);
  return value;
}

/** The current time in ms. */
export const useClock = (everyMs: number): number => useReading(Date.now, everyMs);

/** The practice day as `read` gives it (a store's `today`). */
export const useToday = (read: () => string): string => useReading(read, TODAY_CHECK_MS);
