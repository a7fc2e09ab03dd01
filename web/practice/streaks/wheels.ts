// The five date wheels of the sheet (day, month, year, hour, minutes in steps of 5) and
// their limits: a start can never be a moment after now.

export interface WheelPick {
  day: number; // 1..31
  month: number; // 0..11
  year: number;
  hour: number; // 0..23
  minute: number; // 0..55, multiple of 5
}

export interface WheelOptions {
  days: number[];
  months: number[];
  years: number[];
  hours: number[];
  minutes: number[];
}

export const YEARS_BACK = 10;
export const MINUTE_STEP = 5;

const range = (from: number, to: number, step = 1): number[] => {
  const out: number[] = [];
  for (let v = from; v <= to; v += step) out.push(v);
  return out;
};

export function daysInMonth(year: number, month: number): number {
  return new Date(year, month + 1, 0).getDate();
}

/**
 * The year wheel's first year: ten before now, or further back to the year of `since` (the start
 * being edited), so that moving another wheel never drops a counter's older start to that limit.
 */
export function firstYear(now: Date, since?: Date): number {
  const tenBack = now.getFullYear() - YEARS_BACK;
  return since && Number.isFinite(since.getTime()) ? Math.min(tenBack, since.getFullYear()) : tenBack;
}

/** The values each wheel may show for the current pick, as of `now` (local time). */
export function wheelOptions(pick: WheelPick, now: Date, fromYear = firstYear(now)): WheelOptions {
  const Y = now.getFullYear();
  const thisYear = pick.year === Y;
  const lastMonth = thisYear ? now.getMonth() : 11;
  const thisMonth = thisYear && pick.month === now.getMonth();
  const lastDay = thisMonth ? now.getDate() : daysInMonth(pick.year, pick.month);
  const today = thisMonth && pick.day === now.getDate();
  const lastHour = today ? now.getHours() : 23;
  const thisHour = today && pick.hour === now.getHours();
  // The last full 5-minute step: at 14:37 the latest pick is 14:35.
  const lastMinute = thisHour ? Math.floor(now.getMinutes() / MINUTE_STEP) * MINUTE_STEP : 60 - MINUTE_STEP;
  return {
    years: range(fromYear, Y),
    months: range(0, lastMonth),
    days: range(1, lastDay),
    hours: range(0, lastHour),
    minutes: range(0, lastMinute, MINUTE_STEP),
  };
}

const clampTo = (v: number, values: number[]): number => {
  const first = values[0] ?? v;
  const last = values[values.length - 1] ?? v;
  return Math.min(Math.max(v, first), last);
};

/** Brings every wheel inside its limits, from the year down (each limit depends on the ones above). */
export function clampPick(pick: WheelPick, now: Date, fromYear = firstYear(now)): WheelPick {
  const p = { ...pick };
  const options = (): WheelOptions => wheelOptions(p, now, fromYear);
  p.year = clampTo(p.year, options().years);
  p.month = clampTo(p.month, options().months);
  p.day = clampTo(p.day, options().days);
  p.hour = clampTo(p.hour, options().hours);
  p.minute = clampTo(Math.floor(p.minute / MINUTE_STEP) * MINUTE_STEP, options().minutes);
  return p;
}

export function samePick(a: WheelPick, b: WheelPick): boolean {
  return a.day === b.day && a.month === b.month && a.year === b.year && a.hour === b.hour && a.minute === b.minute;
}

/** The wheels' position for a moment (minutes down to their 5-minute step), within limits. */
export function pickFromDate(date: Date, now: Date): WheelPick {
  const d = Number.isFinite(date.getTime()) ? date : now;
  return clampPick(
    {
      day: d.getDate(),
      month: d.getMonth(),
      year: d.getFullYear(),
      hour: d.getHours(),
      minute: Math.floor(d.getMinutes() / MINUTE_STEP) * MINUTE_STEP,
    },
    now,
    firstYear(now, d),
  );
}

/** The start the wheels describe, in local time; a moment after now becomes now. */
export function startFromPick(pick: WheelPick, now: Date): Date {
  const day = Math.min(pick.day, daysInMonth(pick.year, pick.month));
  const at = new Date(pick.year, pick.month, day, pick.hour, pick.minute, 0, 0);
  return at.getTime() > now.getTime() ? new Date(now.getTime()) : at;
}
