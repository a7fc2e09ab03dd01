// How an elapsed time reads on a card (big display) and in record lines (short display).
import { t as translate, type TextKey } from '../../core/i18n';

type T = (key: TextKey) => string;

export interface BigDisplay {
  value: number;
  unit: string;
  /** Months and days left over beyond whole years; null under a year. */
  detail: string | null;
}

const DAY = 86400;

function plural(n: number, one: TextKey, many: TextKey, t: T): string {
  return t(n === 1 ? one : many);
}

export function bigDisplay(seconds: number, t: T = translate): BigDisplay {
  const s = Math.max(0, Math.floor(seconds));
  const d = Math.floor(s / DAY);
  if (d >= 365) {
    const y = Math.floor(d / 365);
    const r = d - 365 * y;
    const m = Math.floor(r / 30);
    const days = r - 30 * m;
    const parts: string[] = [];
    if (m > 0) parts.push(`${m} ${plural(m, 'rachas.mes', 'rachas.meses', t)}`);
    if (days > 0) parts.push(`${days} ${plural(days, 'rachas.dia', 'rachas.dias', t)}`);
    return {
      value: y,
      unit: plural(y, 'rachas.anio', 'rachas.anios', t),
      detail: parts.length ? parts.join(' · ') : null,
    };
  }
  if (d >= 1) return { value: d, unit: plural(d, 'rachas.dia', 'rachas.dias', t), detail: null };
  const h = Math.floor(s / 3600);
  if (h >= 1) return { value: h, unit: 'h', detail: null };
  return { value: Math.floor(s / 60), unit: 'min', detail: null };
}

export function shortDisplay(seconds: number, t: T = translate): string {
  const s = Math.max(0, Math.floor(seconds));
  const d = Math.floor(s / DAY);
  if (d >= 1) return `${d} ${plural(d, 'rachas.dia', 'rachas.dias', t)}`;
  const h = Math.floor(s / 3600);
  if (h >= 1) return `${h} h`;
  return `${Math.max(1, Math.floor(s / 60))} min`;
}

/** A live clock for the celebration: whole days, then hh:mm:ss. */
export function liveClock(seconds: number, t: T = translate): string {
  const s = Math.max(0, Math.floor(seconds));
  const d = Math.floor(s / DAY);
  const rest = s - d * DAY;
  const pad = (n: number) => String(n).padStart(2, '0');
  const hms = `${pad(Math.floor(rest / 3600))}:${pad(Math.floor((rest % 3600) / 60))}:${pad(rest % 60)}`;
  return d >= 1 ? `${d} ${plural(d, 'rachas.dia', 'rachas.dias', t)} · ${hms}` : hms;
}

/** Short month name of the interface locale, capitalised and without periods ("Sept", "Ene"). */
export function shortMonth(monthIndex: number, locale: string): string {
  let name: string;
  try {
    name = new Intl.DateTimeFormat(locale, { month: 'short', timeZone: 'UTC' }).format(
      Date.UTC(2000, monthIndex, 15),
    );
  } catch {
    name = String(monthIndex + 1);
  }
  name = name.replace(/\./g, '').trim();
  return name.charAt(0).toLocaleUpperCase(locale) + name.slice(1);
}

/** Day, short month (and the year when asked), two-digit hour and minute, local time: "14 Mar · 09:05". */
export function startStamp(ms: number, locale: string, withYear = false): string {
  const d = new Date(ms);
  if (!Number.isFinite(d.getTime())) return '';
  const pad = (n: number) => String(n).padStart(2, '0');
  const day = `${d.getDate()} ${shortMonth(d.getMonth(), locale)}${withYear ? ` ${d.getFullYear()}` : ''}`;
  return `${day} · ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}
