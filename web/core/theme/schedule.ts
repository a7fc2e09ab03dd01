// Clock windows of the theme: [from, to) in minutes of the day, wrapping past midnight.

export const MINUTES_PER_DAY = 1440;

export function inWindow(from: number, to: number, minute: number): boolean {
  if (from === to) return false;
  if (from < to) return from <= minute && minute < to;
  return minute >= from || minute < to;
}

/** A stored minute: an integer 0..1439, else the default. */
export function parseMinute(raw: string | null, fallback: number): number {
  if (raw === null || !/^\d+$/.test(raw.trim())) return fallback;
  const n = Number(raw);
  return Number.isInteger(n) && n >= 0 && n < MINUTES_PER_DAY ? n : fallback;
}

/** Times given by a caller: truncated to integers and clamped to the day. */
export function clampMinute(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(MINUTES_PER_DAY - 1, Math.max(0, Math.trunc(value)));
}

export function minuteOfDay(d: Date): number {
  return d.getHours() * 60 + d.getMinutes();
}
