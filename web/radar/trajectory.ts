// The trajectory chart's rules: series, their colours, point colours, which points carry a
// date label and which is the highest.
import { PILLARS, type PillarId } from './pillars';
import { HISTORY_MAX, recordScores, scannedList, timeOf, type ScanRecord } from './cycle';
import { emptyScores, type Scores } from './scores';

export type SeriesId = 'global' | PillarId;

export const SERIES_IDS: readonly SeriesId[] = ['global', ...PILLARS.map((p) => p.id)];

/** Pillar series colours: dark theme, light theme. */
export const SERIES_COLORS: Readonly<Record<PillarId, { dark: string; light: string }>> = {
  fisico: { dark: '#FF6B6B', light: '#C0392B' },
  mental: { dark: '#4ECDC4', light: '#0E8C82' },
  emocional: { dark: '#FF9F43', light: '#C2660F' },
  financiero: { dark: '#FFD93D', light: '#A6810E' },
  vector: { dark: '#95E1D3', light: '#2E8B7A' },
  orbita: { dark: '#C77DFF', light: '#7C3AED' },
};

export type GlobalTone = 'gold' | 'accent' | 'crit';

/** The global series colours its points on its own thresholds: 90 gold, 50 accent, else red. */
export function globalTone(v: number): GlobalTone {
  if (v >= 90) return 'gold';
  if (v >= 50) return 'accent';
  return 'crit';
}

export const GLOBAL_TONE_COLOR: Readonly<Record<GlobalTone, string>> = {
  gold: '#D4A843',
  accent: '#00E5FF',
  crit: '#FF6B6B',
};

function num(v: unknown): number | null {
  const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v;
  return typeof n === 'number' && Number.isFinite(n) ? n : null;
}

/** The record's stored light index, or null. */
export function recordIndex(record: ScanRecord): number | null {
  return num(record.indice_silicio);
}

/** A record's value in a series: the pillar's field, or the stored index when that is not a number. */
export function seriesValue(record: ScanRecord, series: SeriesId): number {
  if (series !== 'global') {
    const field = PILLARS.find((p) => p.id === series)?.field;
    const v = field ? num(record[field]) : null;
    if (v !== null) return v;
  }
  return recordIndex(record) ?? 0;
}

/** Points that carry a date label: the first, the last and every floor(n / 5)-th. */
export function labelledPoints(n: number): Set<number> {
  const out = new Set<number>();
  if (n <= 0) return out;
  const step = Math.max(1, Math.floor(n / 5));
  for (let i = 0; i < n; i += step) out.add(i);
  out.add(0);
  out.add(n - 1);
  return out;
}

/** Index of the highest value; the earliest wins a tie. */
export function highestPoint(values: readonly number[]): number {
  let best = -1;
  for (let i = 0; i < values.length; i++) {
    if (best < 0 || (values[i] as number) > (values[best] as number)) best = i;
  }
  return best;
}

/** The trajectory overlay's own reading of a history: six entries or no list counts as complete. */
export function overlayHistory(records: readonly ScanRecord[]): { history: ScanRecord[]; scores: Scores } {
  const rows = [...records].filter((r) => r && typeof r === 'object').sort((a, b) => timeOf(b.created_at) - timeOf(a.created_at));
  const complete = rows.filter((r) => {
    const list = scannedList(r);
    return list === null || list.length === PILLARS.length;
  });
  const newest = rows[0];
  return {
    history: complete.slice(0, HISTORY_MAX).reverse(),
    scores: newest ? recordScores(newest) : emptyScores(),
  };
}
