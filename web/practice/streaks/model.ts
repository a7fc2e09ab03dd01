// A streak counter as the server answers it, and the rules the screen applies to it.

export type StreakId = string | number;

export interface StreakRun {
  s: string;
  e: string;
}

export interface Streak {
  id: StreakId;
  title: string;
  started_at: string;
  paused_at: string | null;
  best_seconds: number;
  history: StreakRun[];
}

export type SortOrder = 'desc' | 'asc';

export const TITLE_MAX = 60;

/** Milliseconds of an ISO text, or NaN. */
export function isoMs(iso: string | null | undefined): number {
  if (typeof iso !== 'string' || iso === '') return NaN;
  return Date.parse(iso);
}

/** Elapsed whole seconds of the current run: frozen at the pause while paused. */
export function elapsedSeconds(r: Pick<Streak, 'started_at' | 'paused_at'>, nowMs: number): number {
  const start = isoMs(r.started_at);
  if (!Number.isFinite(start)) return 0;
  const paused = isoMs(r.paused_at);
  const reference = Number.isFinite(paused) ? paused : nowMs;
  return Math.max(0, Math.floor((reference - start) / 1000));
}

export function isPaused(r: Pick<Streak, 'paused_at'>): boolean {
  return Number.isFinite(isoMs(r.paused_at));
}

/** Longest first for `desc`, shortest first otherwise; stable for equal times. */
export function sortStreaks(list: readonly Streak[], order: SortOrder, nowMs: number): Streak[] {
  const sign = order === 'desc' ? -1 : 1;
  return list
    .map((r, i) => ({ r, i, s: elapsedSeconds(r, nowMs) }))
    .sort((a, b) => (a.s === b.s ? a.i - b.i : sign * (a.s - b.s)))
    .map((x) => x.r);
}

/** The answered counter replaces the one with the same id, or is appended. */
export function upsertStreak(list: readonly Streak[], racha: Streak): Streak[] {
  const i = list.findIndex((r) => String(r.id) === String(racha.id));
  if (i < 0) return [...list, racha];
  const out = list.slice();
  out[i] = racha;
  return out;
}

/** A counter put back as it was: in its place, or at its old position when it was removed. */
export function restoreStreak(list: readonly Streak[], racha: Streak, at: number): Streak[] {
  if (list.some((r) => String(r.id) === String(racha.id))) return upsertStreak(list, racha);
  const out = list.slice();
  out.splice(Math.min(at, out.length), 0, racha);
  return out;
}

export function removeStreak(list: readonly Streak[], id: StreakId): Streak[] {
  return list.filter((r) => String(r.id) !== String(id));
}

/** The record line shows only while the best is at least a minute and beats the current run. */
export function showsRecord(r: Pick<Streak, 'best_seconds'>, elapsed: number): boolean {
  return r.best_seconds >= 60 && r.best_seconds > elapsed;
}

/** A counter from the wire, or null when it lacks what the screen needs. */
export function parseStreak(raw: unknown): Streak | null {
  if (!raw || typeof raw !== 'object') return null;
  const o = raw as Record<string, unknown>;
  const id = o.id;
  if (typeof id !== 'string' && typeof id !== 'number') return null;
  if (typeof o.started_at !== 'string') return null;
  const history = Array.isArray(o.history)
    ? o.history.filter(
        (h): h is StreakRun =>
          !!h && typeof h === 'object' && typeof (h as StreakRun).s === 'string' && typeof (h as StreakRun).e === 'string',
      )
    : [];
  const best = Number(o.best_seconds);
  return {
    id,
    title: typeof o.title === 'string' ? o.title : '',
    started_at: o.started_at,
    paused_at: typeof o.paused_at === 'string' && o.paused_at !== '' ? o.paused_at : null,
    best_seconds: Number.isFinite(best) && best > 0 ? Math.floor(best) : 0,
    history: history.map((h) => ({ s: h.s, e: h.e })),
  };
}

export function parseStreakList(raw: unknown): Streak[] | null {
  if (!Array.isArray(raw)) return null;
  const out: Streak[] = [];
  for (const item of raw) {
    const r = parseStreak(item);
    if (r) out.push(r);
  }
  return out;
}

/** Title as the input keeps it: at most 60 characters (whole code points). */
export function clampTitle(text: string): string {
  const chars = Array.from(text);
  return chars.length > TITLE_MAX ? chars.slice(0, TITLE_MAX).join('') : text;
}

// What the screen shows at once after a local change, until the server's answer replaces it.
export function localRestart(r: Streak, nowMs: number): Streak {
  const elapsed = elapsedSeconds(r, nowMs);
  const end = isPaused(r) ? (r.paused_at as string) : new Date(nowMs).toISOString();
  return {
    ...r,
    started_at: new Date(nowMs).toISOString(),
    paused_at: null,
    best_seconds: Math.max(r.best_seconds, elapsed),
    history: elapsed > 0 ? [...r.history, { s: r.started_at, e: end }] : r.history,
  };
}

export function localTogglePause(r: Streak, nowMs: number): Streak {
  const nowIso = new Date(nowMs).toISOString();
  if (isPaused(r)) return { ...r, started_at: nowIso, paused_at: null };
  const elapsed = elapsedSeconds(r, nowMs);
  return {
    ...r,
    started_at: nowIso,
    paused_at: nowIso,
    best_seconds: Math.max(r.best_seconds, elapsed),
    history: elapsed > 0 ? [...r.history, { s: r.started_at, e: nowIso }] : r.history,
  };
}
