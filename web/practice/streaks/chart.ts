// Geometry of the runs chart: past runs as hills, the live run as a rising curve, the
// best as a dashed line and month labels under the time axis, in a 340 × 150 drawing.
import { isoMs, type Streak } from './model';

export const CHART_W = 340;
export const CHART_H = 150;
export const PLOT = { left: 10, right: 326, top: 14, bottom: 120, labelY: 140 } as const;

const DAY_MS = 86_400_000;
const HOUR_MS = 3_600_000;
const MAX_MONTHS_SCANNED = 72;
const MAX_LABELS = 6;

export interface Run {
  start: number;
  end: number;
  days: number;
}

export interface Hill {
  run: Run;
  path: string;
  peakX: number;
  peakY: number;
}

export interface LiveCurve {
  run: Run;
  line: string;
  area: string;
  dotX: number;
  dotY: number;
}

export interface MonthLabel {
  x: number;
  text: string;
  at: number;
}

export interface ChartModel {
  t0: number;
  t1: number;
  yMax: number;
  hills: Hill[];
  live: LiveCurve | null;
  bestDays: number;
  bestY: number | null;
  labels: MonthLabel[];
  showEmptyCaption: boolean;
}

const round = (v: number) => Math.round(v * 100) / 100;

/** Past runs with a valid end after their start, in time order. */
export function pastRuns(r: Pick<Streak, 'history'>): Run[] {
  const out: Run[] = [];
  for (const h of r.history) {
    const start = isoMs(h.s);
    const end = isoMs(h.e);
    if (Number.isFinite(start) && Number.isFinite(end) && end > start) out.push({ start, end, days: (end - start) / DAY_MS });
  }
  return out.sort((a, b) => a.start - b.start);
}

/** The current run: from its start to now, or to the pause while paused (no time counts then). */
export function liveRun(r: Pick<Streak, 'started_at' | 'paused_at'>, nowMs: number): Run | null {
  const start = isoMs(r.started_at);
  if (!Number.isFinite(start)) return null;
  const paused = isoMs(r.paused_at);
  const end = Math.max(start, Number.isFinite(paused) ? paused : nowMs);
  return { start, end, days: (end - start) / DAY_MS };
}

/** Labels at the first day of each month in the span, the span's own month first; thinned to about six. */
export function monthLabels(t0: number, t1: number, nameOf: (month: number) => string, xOf: (t: number) => number): MonthLabel[] {
  const first = new Date(t0);
  const all: MonthLabel[] = [{ at: t0, x: xOf(t0), text: nameOf(first.getMonth()) }];
  for (let i = 1; i <= MAX_MONTHS_SCANNED; i++) {
    const at = new Date(first.getFullYear(), first.getMonth() + i, 1).getTime();
    if (at > t1) break;
    all.push({ at, x: xOf(at), text: nameOf(new Date(at).getMonth()) });
  }
  if (all.length <= MAX_LABELS) return all;
  const every = Math.ceil(all.length / MAX_LABELS);
  return all.filter((_, i) => i % every === 0 || i === all.length - 1);
}

export function chartModel(r: Streak, nowMs: number, nameOf: (month: number) => string): ChartModel {
  const past = pastRuns(r);
  const live = liveRun(r, nowMs);
  const runs = live ? [...past, live] : past;

  const t1 = nowMs;
  let t0 = runs.length ? Math.min(...runs.map((x) => x.start)) : nowMs - DAY_MS;
  if (t1 - t0 < HOUR_MS) t0 = t1 - HOUR_MS;

  const bestDays = Math.max(0, r.best_seconds) / 86_400;
  const longest = runs.reduce((m, x) => Math.max(m, x.days), 0);
  const yMax = 1.15 * Math.max(bestDays, longest, 0.001);

  const xOf = (t: number) => PLOT.left + ((t - t0) / (t1 - t0)) * (PLOT.right - PLOT.left);
  const yOf = (days: number) => PLOT.bottom - (days / yMax) * (PLOT.bottom - PLOT.top);
  const B = PLOT.bottom;

  const hills: Hill[] = past.map((run) => {
    const x0 = xOf(run.start);
    const x1 = xOf(run.end);
    const w = x1 - x0;
    const xm = (x0 + x1) / 2;
    const yp = yOf(run.days);
    const path =
      `M${round(x0)},${B} C${round(x0 + w * 0.3)},${B} ${round(xm - w * 0.22)},${round(yp)} ${round(xm)},${round(yp)} ` +
      `C${round(xm + w * 0.22)},${round(yp)} ${round(x1 - w * 0.3)},${B} ${round(x1)},${B} Z`;
    return { run, path, peakX: xm, peakY: yp };
  });

  let liveCurve: LiveCurve | null = null;
  if (live) {
    const xs = xOf(live.start);
    const xn = xOf(live.end);
    const yn = yOf(live.days);
    const w = xn - xs;
    // Eases in: flat at first, climbing towards now.
    const line = `M${round(xs)},${B} C${round(xs + w * 0.55)},${B} ${round(xn - w * 0.18)},${round(yn + (B - yn) * 0.18)} ${round(xn)},${round(yn)}`;
    liveCurve = { run: live, line, area: `${line} L${round(xn)},${B} Z`, dotX: xn, dotY: yn };
  }

  const bestY = bestDays > 0.05 && bestDays <= yMax ? yOf(bestDays) : null;
  const labels = monthLabels(t0, t1, nameOf, xOf);
  return {
    t0,
    t1,
    yMax,
    hills,
    live: liveCurve,
    bestDays,
    bestY,
    labels,
    showEmptyCaption: past.length === 0 && !!live && live.days > 0,
  };
}
