// How days read on the flight plan, in the interface's locale: the strip's short weekday, the
// header's date, the composer's day name and the age of an overdue task.
import type { TextKey } from '../../core/i18n';
import { addDays, dayAsDate, daysBetween } from '../practiceDay';

type Translate = (key: TextKey, values?: Record<string, string | number>) => string;

function parts(day: string, locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormatPart[] {
  try {
    return new Intl.DateTimeFormat(locale, { timeZone: 'UTC', ...options }).formatToParts(dayAsDate(day));
  } catch {
    return [{ type: 'literal', value: day }];
  }
}

const clean = (text: string): string => text.replace(/[.,]/g, '').trim();

export function capitalise(text: string): string {
  return text.charAt(0).toLocaleUpperCase() + text.slice(1);
}

/** "Mié", "Wed". */
export function shortWeekday(day: string, locale: string): string {
  return capitalise(
    clean(
      parts(day, locale, { weekday: 'short' })
        .map((p) => p.value)
        .join(''),
    ),
  );
}

/** "Miércoles", "Wednesday". */
export function longWeekday(day: string, locale: string): string {
  return capitalise(
    clean(
      parts(day, locale, { weekday: 'long' })
        .map((p) => p.value)
        .join(''),
    ),
  );
}

/** Short weekday, day and short month in the locale's order, without commas or periods: "mié 4 mar", "Wed Mar 4". */
export function headerDate(day: string, locale: string): string {
  return parts(day, locale, { weekday: 'short', day: 'numeric', month: 'short' })
    .filter((p) => p.type === 'weekday' || p.type === 'day' || p.type === 'month')
    .map((p) => clean(p.value))
    .join(' ');
}

export function dayNumber(day: string): string {
  return String(Number(day.slice(8, 10)));
}

/** The composer's name for a day: tomorrow by name, any other by its long weekday. */
export function composerDayName(day: string, today: string, t: Translate, locale: string): string {
  return day === addDays(today, 1) ? t('planvuelo.dia.manana') : longWeekday(day, locale);
}

/** The strip's name for a day: today by name, any other by its short weekday. */
export function stripDayName(day: string, today: string, t: Translate, locale: string): string {
  return day === today ? t('planvuelo.dia.hoy') : shortWeekday(day, locale);
}

/** How old an overdue task is: "from yesterday", else "n days ago". */
export function overdueAge(day: string, today: string, t: Translate): string {
  const n = daysBetween(day, today);
  return n === 1 ? t('planvuelo.rollover.deAyer') : t('planvuelo.rollover.hace', { n });
}
