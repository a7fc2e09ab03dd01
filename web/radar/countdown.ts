// Remaining-time formats of the cooldown. Whole minutes are rounded up so a running
// countdown never reads zero.

export interface Units {
  d: string;
  h: string;
  m: string;
}

export interface Parts {
  days: number;
  hours: number;
  minutes: number;
}

export function splitRemaining(ms: number): Parts {
  const total = Math.max(0, Math.ceil(ms / 60_000));
  return { days: Math.floor(total / 1440), hours: Math.floor((total % 1440) / 60), minutes: total % 60 };
}

/** The pill above the hexagon: "45m" under an hour, "2d 5h" with a day or more, else "7h". */
export function formatPill(ms: number, u: Units): string {
  const { days, hours, minutes } = splitRemaining(ms);
  if (days === 0 && hours === 0) return `${minutes}${u.m}`;
  if (days > 0) return `${days}${u.d} ${hours}${u.h}`;
  return `${hours}${u.h}`;
}

/** The insight panel: "2d 5h", "7h 12m" or "45m". */
export function formatInsight(ms: number, u: Units): string {
  const { days, hours, minutes } = splitRemaining(ms);
  if (days > 0) return `${days}${u.d} ${hours}${u.h}`;
  if (hours > 0) return `${hours}${u.h} ${minutes}${u.m}`;
  return `${minutes}${u.m}`;
}

/** The cooldown view: days, hours and minutes as two digits each. */
export function twoDigitParts(ms: number): [string, string, string] {
  const { days, hours, minutes } = splitRemaining(ms);
  const pad = (n: number) => String(n).padStart(2, '0');
  return [pad(days), pad(hours), pad(minutes)];
}
