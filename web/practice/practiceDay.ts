// The practice day shared by the daily practices (flight plan, ritual, chosen reality): the
// calendar date in America/Cancun as YYYY-MM-DD, or the UTC date where the zone is unknown.
// Days are counted on the date alone, in UTC, so no clock change can shift one.

export const PRACTICE_ZONE = 'America/Cancun';

const DAY_MS = 86_400_000;
const DAY_RE = /^(\d{4})-(\d{2})-(\d{2})$/;

const formatters = new Map<string, Intl.DateTimeFormat | null>();

function formatterFor(zone: string): Intl.DateTimeFormat | null {
  if (!formatters.has(zone)) {
    let f: Intl.DateTimeFormat | null = null;
    try {
      f = new Intl.DateTimeFormat('en-US', {
        timeZone: zone,
        year: 'numeric',
        month: '2-digit',
        day: '2-digit',
      });
    } catch {
      f = null; // an unknown zone: the UTC date stands in
    }
    formatters.set(zone, f);
  }
  return formatters.get(zone) ?? null;
}

/** The UTC calendar date of an instant. */
export function utcDay(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}

/** Today's practice day at `nowMs` (the zone can be named for tests). */
export function practiceDay(nowMs: number = Date.now(), zone: string = PRACTICE_ZONE): string {
  const f = formatterFor(zone);
  if (f) {
    try {
      const parts: Record<string, string> = {};
      for (const p of f.formatToParts(new Date(nowMs))) parts[p.type] = p.value;
      const day = `${parts.year}-${parts.month}-${parts.day}`;
      if (isDay(day)) return day;
    } catch {
      /* the UTC date below */
    }
  }
  return utcDay(nowMs);
}

/** Milliseconds of the day's UTC midnight, or NaN when the text is not a real date. */
export function dayMs(day: string): number {
  const m = DAY_RE.exec(day);
  if (!m) return NaN;
  const ms = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return utcDay(ms) === day ? ms : NaN;
}

/** Whether `text` is a real calendar date written YYYY-MM-DD. */
export function isDay(text: unknown): text is string {
  return typeof text === 'string' && Number.isFinite(dayMs(text));
}

/** The day `n` days after `day` (before, when negative). */
export function addDays(day: string, n: number): string {
  return utcDay(dayMs(day) + n * DAY_MS);
}

/** Whole days from `from` to `to` (negative when `to` comes first). */
export function daysBetween(from: string, to: string): number {
  return Math.round((dayMs(to) - dayMs(from)) / DAY_MS);
}

/** The day as a Date at its UTC midnight, for formatting with `timeZone: 'UTC'`. */
export function dayAsDate(day: string): Date {
  return new Date(dayMs(day));
}
