// Calibration tomes: which tomes a pillar gets for its score, the pillar map and its
// priority, the anchoring text split, the optimistic toggle and the library retries.
import type { TextKey } from '../../core/i18n';
import { PILLARS, type Pillar, type PillarId, type ProbeKey } from '../pillars';
import { isCompleteRecord, recordScores, timeOf, type ScanRecord } from '../cycle';
import type { Scores } from '../scores';

export interface Anchoring {
  id: string;
  desc: string;
}

export interface LibraryRow {
  id: string;
  pilar: string;
  fase?: number | null;
  titulo?: string | null;
  descripcion_corta?: string | null;
  alerta_text?: string | null;
  sugerencia_text?: string | null;
  tareas_json?: unknown;
  score_min?: number | null;
  is_active?: boolean | null;
}

export type TomeState = 'DESBLOQUEADO' | 'EN_PROGRESO';

export interface ProgressRow {
  id?: string | number;
  protocolo_id: string;
  estado: string;
  tareas_completadas: string[];
  protocolo?: Partial<LibraryRow> | null;
}

export interface Tome {
  id: string;
  fase: number;
  titulo: string;
  descripcionCorta: string;
  alerta: string;
  sugerencia: string;
  tareas: Anchoring[];
  estado: string;
  done: string[];
}

/** Anchorings from a list or the JSON text of one; anything unreadable gives none. */
export function parseAnchorings(raw: unknown): Anchoring[] {
  let list = raw;
  if (typeof raw === 'string') {
    try {
      list = JSON.parse(raw);
    } catch {
      return [];
    }
  }
  if (!Array.isArray(list)) return [];
  const out: Anchoring[] = [];
  for (const item of list) {
    if (!item || typeof item !== 'object') continue;
    const { id, desc } = item as { id?: unknown; desc?: unknown };
    if ((typeof id === 'string' || typeof id === 'number') && typeof desc === 'string')
      out.push({ id: String(id), desc });
  }
  return out;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const phase = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 1);

/** The tomes of one pillar for its score (a missing score counts as 100), ordered by phase. */
export function tomesFor(
  probeKey: ProbeKey,
  score: number | null,
  library: readonly LibraryRow[],
  progress: readonly ProgressRow[],
): Tome[] {
  const s = score ?? 100;
  const rows = library.filter((r) => r.pilar === probeKey && r.is_active !== false);
  const passing = rows.filter((r) => (typeof r.score_min === 'number' ? r.score_min : 0) <= s);
  const chosen = passing.length > 0 ? passing : rows;
  return chosen
    .map((r): Tome => {
      const mine = progress.find((p) => p.protocolo_id === r.id);
      return {
        id: r.id,
        fase: phase(r.fase),
        titulo: text(r.titulo),
        descripcionCorta: text(r.descripcion_corta),
        alerta: text(r.alerta_text),
        sugerencia: text(r.sugerencia_text),
        tareas: parseAnchorings(r.tareas_json),
        estado: mine?.estado ?? 'DESBLOQUEADO',
        done: mine?.tareas_completadas ?? [],
      };
    })
    .sort((a, b) => a.fase - b.fase);
}

export interface MapRow {
  pillar: Pillar;
  score: number | null;
  tomes: Tome[];
  total: number;
  done: number;
  pct: number;
}

export function mapRow(pillar: Pillar, score: number | null, tomes: Tome[]): MapRow {
  let total = 0;
  let done = 0;
  for (const tome of tomes) {
    const ids = new Set(tome.tareas.map((a) => a.id));
    total += tome.tareas.length;
    done += Math.min(tome.done.filter((id) => ids.has(id)).length, tome.tareas.length);
  }
  return { pillar, score, tomes, total, done, pct: total > 0 ? Math.round((done / total) * 100) : 0 };
}

/** One row per pillar, weakest score first (no score counts as 999), ties by pct. */
export function orderMap(rows: readonly MapRow[]): MapRow[] {
  return [...rows].sort((a, b) => (a.score ?? 999) - (b.score ?? 999) || a.pct - b.pct);
}

export function pillarMap(
  scores: Scores,
  library: readonly LibraryRow[],
  progress: readonly ProgressRow[],
): MapRow[] {
  return orderMap(
    PILLARS.map((p) => mapRow(p, scores[p.id], tomesFor(p.probeKey, scores[p.id], library, progress))),
  );
}

/** The first row with a tome, else the first row. */
export function priorityRow(rows: readonly MapRow[]): MapRow | null {
  return rows.find((r) => r.tomes.length > 0) ?? rows[0] ?? null;
}

export interface Caption {
  key: TextKey;
  values?: Record<string, string | number>;
}

export function caption(row: MapRow): Caption {
  if (row.tomes.length === 0) return { key: 'calib.map.sinAsignada' };
  if (row.total > 0)
    return { key: 'calib.map.captionTareas', values: { done: row.done, total: row.total, pct: row.pct } };
  return row.tomes.length === 1
    ? { key: 'calib.map.captionListo1' }
    : { key: 'calib.map.captionListoN', values: { n: row.tomes.length } };
}

/** The text of a row under the priority, which shows its percentage beside it: the task count alone. */
export function rowMeta(row: MapRow): Caption {
  if (row.tomes.length > 0 && row.total > 0) {
    return { key: 'calib.map.tareasCuenta', values: { done: row.done, total: row.total } };
  }
  return caption(row);
}

/** A bold head and a body: at an early colon, else after an early ". ", else all head. */
export function splitAnchoring(desc: string): { head: string; body: string } {
  const colon = desc.indexOf(':');
  if (colon >= 0 && colon < 60)
    return { head: desc.slice(0, colon).trim(), body: desc.slice(colon + 1).trim() };
  const period = desc.indexOf('. ');
  if (period >= 0 && period < 80)
    return { head: desc.slice(0, period + 1).trim(), body: desc.slice(period + 2).trim() };
  return { head: desc.trim(), body: '' };
}

/** The member's progress after flipping one anchoring of one tome. */
export function toggleProgress(
  progress: readonly ProgressRow[],
  tomeId: string,
  taskId: string,
): ProgressRow[] {
  const at = progress.findIndex((p) => p.protocolo_id === tomeId);
  if (at < 0)
    return [...progress, { protocolo_id: tomeId, estado: 'EN_PROGRESO', tareas_completadas: [taskId] }];
  const row = progress[at]!;
  const had = row.tareas_completadas.includes(taskId);
  const next = had
    ? row.tareas_completadas.filter((id) => id !== taskId)
    : [...row.tareas_completadas, taskId];
  const out = [...progress];
  out[at] = { ...row, tareas_completadas: next, estado: next.length > 0 ? 'EN_PROGRESO' : 'DESBLOQUEADO' };
  return out;
}

export type DetailBody = 'tomes' | 'builtin' | 'operaUmbral' | 'sondeaProtocolo';

/** What a pillar's detail shows when opened. */
export function detailBody(pillar: PillarId, score: number | null, tomeCount: number): DetailBody {
  if (tomeCount > 0) return 'tomes';
  const hasBuiltin = pillar !== 'vector' && pillar !== 'orbita';
  if (score !== null && score < 75 && hasBuiltin) return 'builtin';
  return score !== null && score >= 50 ? 'operaUmbral' : 'sondeaProtocolo';
}

/** The shown tome on opening: the one with the phase shown before, else the highest phase. */
export function openingTome(tomes: readonly Tome[], previousPhase: number | null): number {
  if (tomes.length === 0) return -1;
  if (previousPhase !== null) {
    const at = tomes.findIndex((t) => t.fase === previousPhase);
    if (at >= 0) return at;
  }
  return tomes.length - 1;
}

/** Progress rows from the server, keeping only well-formed ones. */
export function parseProgress(raw: unknown): ProgressRow[] {
  if (!Array.isArray(raw)) return [];
  const out: ProgressRow[] = [];
  for (const item of raw) {
    if (!item || typeof item !== 'object') continue;
    const r = item as Record<string, unknown>;
    const pid = r.protocolo_id;
    if (typeof pid !== 'string' && typeof pid !== 'number') continue;
    const done = Array.isArray(r.tareas_completadas) ? r.tareas_completadas.map(String) : [];
    out.push({
      id: typeof r.id === 'string' || typeof r.id === 'number' ? r.id : undefined,
      protocolo_id: String(pid),
      estado: typeof r.estado === 'string' ? r.estado : done.length > 0 ? 'EN_PROGRESO' : 'DESBLOQUEADO',
      tareas_completadas: done,
      protocolo: r.protocolo && typeof r.protocolo === 'object' ? (r.protocolo as Partial<LibraryRow>) : null,
    });
  }
  return out;
}

/**
 * Library rows, asked again while the answer is not a list (up to 6 attempts) or an empty
 * list (up to 8); the wait before attempt k + 1 is 700 × k ms.
 */
export async function loadLibraryWithRetries(
  fetchOnce: () => Promise<unknown>,
  sleep: (ms: number) => Promise<void>,
  alive: () => boolean = () => true,
): Promise<LibraryRow[] | null> {
  for (let k = 1; ; k++) {
    let answer: unknown = null;
    try {
      answer = await fetchOnce();
    } catch {
      answer = null;
    }
    if (!alive()) return null;
    if (Array.isArray(answer) && answer.length > 0) return answer as LibraryRow[];
    const limit = Array.isArray(answer) ? 8 : 6;
    if (k >= limit) return Array.isArray(answer) ? [] : null;
    await sleep(700 * k);
    if (!alive()) return null;
  }
}

/**
 * Scores the tab works from: the current ones while the cycle is complete, else those of the
 * newest complete scan record, else the current ones.
 */
export function calibrationScores(
  current: Scores,
  scannedCount: number,
  history: readonly ScanRecord[],
): Scores {
  if (scannedCount >= PILLARS.length) return current;
  let newest: ScanRecord | null = null;
  for (const r of history)
    if (isCompleteRecord(r) && (!newest || timeOf(r.created_at) >= timeOf(newest.created_at))) newest = r;
  return newest ? recordScores(newest) : current;
}
