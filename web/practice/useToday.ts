// The practice day as a value that follows the clock, so a screen left open across midnight
// moves on to the new day. Read each minute and whenever the page is shown again.
import { useEffect, useState } from 'preact/hooks';

export const TODAY_CHECK_MS = 60_000;

export function useToday(read: () => string): string {
  const [today, setToday] = useState(read);
  useEffect(() => {
    const check = () => setToday(read());
    check();
    const timer = setInterval(check, TODAY_CHECK_MS);
    document.addEventListener('visibilitychange', check);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', check);
    };
  }, [read]);
  return today;
}
