// Measurement cycles: scan records, the rules that turn a history into the Radar's state,
// the merge of a cycle filled on two devices, and the device cache.
import { PILLARS, PILLAR_IDS, isPillarId, type PillarId } from './pillars';
import { emptyScores, emptyTimestamps, toScore, type PillarTimestamps, type Scores } from './scores';

export const COOLDOWN_SEC = 604_800;
export const COOLDOWN_MS = COOLDOWN_SEC * 1000;
/** A cycle started on another device joins this one when its last save is this recent. */
export const MERGE_WINDOW_SEC = 1_800;
/** How many complete records the trajectory keeps. */
export const HISTORY_MAX = 20;

/** One row of `get_my_scan_history` (fields as the server sends them). */
export interface ScanRecord {
  created_at?: string | null;
  hardware_fisico?: unknown;
  procesador_mental?: unknown;
  motor_emocional?: unknown;
  gravedad_financiera?: unknown;
  vector_expansion?: unknown;
  orbita_relacional?: unknown;
  indice_silicio?: unknown;
  cycle_scanned_json?: unknown;
  last_update_fisico?: string | null;
  last_update_mental?: string | null;
  last_update_emocional?: string | null;
  last_update_financiero?: string | null;
  last_update_vector?: string | null;
  last_update_orbita?: string | null;
  [field: string]: unknown;
}

export function timeOf(iso: unknown): number {
  if (typeof iso !== 'string' || iso === '') return 0;
  const t = Date.parse(iso);
  return Number.isFinite(t) ? t : 0;
}

/**
 * The record's list of sealed pillars: null when the field is missing or empty, else the
 * pillar ids it names (in pillar order, once each; anything else is ignored).
 */
export function scannedList(record: ScanRecord): PillarId[] | null {
  let raw = record.cycle_scanned_json;
  if (raw === null || raw === undefined) return null;
  if (typeof raw === 'string') {
    if (raw.trim() === '') return null;
    try {
      raw = JSON.parse(raw);
    } catch {
      return null;
    }
  }
  if (!Array.isArray(raw) || raw.length === 0) return null;
  const named = new Set(raw.filter(isPillarId));
  return PILLAR_IDS.filter((id) => named.has(id));
}

export function recordScores(record: ScanRecord): Scores {
  const scores = emptyScores();
  for (const p of PILLARS) scores[p.id] = toScore(record[p.field]);
  return scores;
}

export function recordTimestamps(record: ScanRecord): PillarTimestamps {
  const ts = emptyTimestamps();
  for (const p of PILLARS) ts[p.id] = timeOf(record[p.lastUpdateField]);
  return ts;
}

/** Complete: its list names all six pillars or, without a list, all six scores are present. */
export function isCompleteRecord(record: ScanRecord): boolean {
  const list = scannedList(record);
  if (list !== null) return list.length === PILLAR_IDS.length;
  const scores = recordScores(record);
  return PILLAR_IDS.every((id) => scores[id] !== null);
}

export interface CycleState {
  scores: Scores;
  timestamps: PillarTimestamps;
  /** Pillars sealed in the current cycle, in pillar order. */
  scanned: PillarId[];
  /** created_at of the newest complete record while it cools down, else null. */
  lastCycleTs: number | null;
  /** The newest complete records, oldest first. */
  history: ScanRecord[];
  /** created_at of the newest complete record, however old (the field-ready notice uses it). */
  lastCompleteTs: number | null;
}

export function emptyCycleState(): CycleState {
  return {
    scores: emptyScores(),
    timestamps: emptyTimestamps(),
    scanned: [],
    lastCycleTs: null,
    history: [],
    lastCompleteTs: null,
  };
}

function newestFirst(records: readonly ScanRecord[]): ScanRecord[] {
  // The server answers newest first; sorting again keeps the rules right if it did not.
  return [...records].sort((a, b) => timeOf(b.created_at) - timeOf(a.created_at));
}

/** The Radar's state from a scan history (any order), at time `now` (ms). */
export function historyToState(records: readonly ScanRecord[], now: number): CycleState {
  const rows = newestFirst(records.filter((r) => r && typeof r === 'object'));
  const state = emptyCycleState();
  const newest = rows[0];
  if (!newest) return state;
  const complete = rows.filter(isCompleteRecord);
  const lastComplete = complete[0] ?? null;
  const newestTs = timeOf(newest.created_at);
  const completeTs = lastComplete ? timeOf(lastComplete.created_at) : null;

  state.history = complete.slice(0, HISTORY_MAX).reverse();
  state.lastCompleteTs = completeTs;

  if (lastComplete && completeTs !== null && now - completeTs < COOLDOWN_MS) {
    // Sealed and cooling down.
    state.scores = recordScores(lastComplete);
    state.timestamps = recordTimestamps(lastComplete);
    state.scanned = [...PILLAR_IDS];
    state.lastCycleTs = completeTs;
    return state;
  }

  const list = scannedList(newest);
  const inProgress =
    list !== null &&
    list.length >= 1 &&
    list.length < PILLAR_IDS.length &&
    (completeTs === null || newestTs > completeTs) &&
    now - newestTs < COOLDOWN_MS;

  if (inProgress) {
    const scores = lastComplete ? recordScores(lastComplete) : emptyScores();
    const own = recordScores(newest);
    for (const id of list) scores[id] = own[id];
    state.scores = scores;
    state.timestamps = recordTimestamps(newest);
    state.scanned = list;
    return state;
  }

  // A new cycle may start; the last complete reading stays on screen.
  if (lastComplete) {
    state.scores = recordScores(lastComplete);
    state.timestamps = recordTimestamps(lastComplete);
  }
  return state;
}

/** Pillar ids in pillar order, once each. */
export function orderedIds(ids: Iterable<string>): PillarId[] {
  const set = new Set(ids);
  return PILLAR_IDS.filter((id) => set.has(id));
}

/**
 * The scanned set after the merge check: the union with the newest server record's list
 * when that record is under 30 minutes old; otherwise the local set unchanged.
 */
export function mergeScanned(local: readonly PillarId[], newest: ScanRecord | null | undefined, now: number): PillarId[] {
  if (!newest) return [...local];
  const list = scannedList(newest);
  if (!list) return [...local];
  const age = now - timeOf(newest.created_at);
  if (!(age >= 0 && age < MERGE_WINDOW_SEC * 1000)) return [...local];
  return orderedIds([...local, ...list]);
}

export function cooldownRemainingMs(lastCycleTs: number | null, now: number): number {
  if (lastCycleTs === null) return 0;
  return Math.max(0, lastCycleTs + COOLDOWN_MS - now);
}

export function inCooldown(lastCycleTs: number | null, now: number): boolean {
  return cooldownRemainingMs(lastCycleTs, now) > 0;
}

/** Opening a pillar after a sealed cycle's rest starts a new cycle. */
export function shouldStartNewCycle(scanned: readonly PillarId[], lastCycleTs: number | null, now: number): boolean {
  return scanned.length === PILLAR_IDS.length && lastCycleTs !== null && now - lastCycleTs >= COOLDOWN_MS;
}

/** The field is ready: nothing sealed in the current cycle and the last complete record has rested 7 days. */
export function isFieldReady(scanned: readonly PillarId[], lastCompleteTs: number | null, now: number): boolean {
  return scanned.length === 0 && lastCompleteTs !== null && now - lastCompleteTs >= COOLDOWN_MS;
}

// ---- Device cache -------------------------------------------------------------------

export const LAST_UID_KEY = 'hcy-esc-last-uid';
export const cycleCacheKey = (memberId: string): string => `hcy-radar-cycle-${memberId}`;
export const hadCycleKey = (memberId: string): string => `hcy-esc-hadcycle-${memberId}`;
export const sealedCycleKey = (memberId: string, cycleTs: number): string => `hcy_ciclo_sellado_${memberId}_${cycleTs}`;
export const probeProgressKey = (memberId: string, probeKey: string): string =>
  `hcy-sonda-prog-${memberId}-${probeKey.toUpperCase()}`;

export interface CycleCache {
  scanned: PillarId[];
  lastCycleTs: number | null;
  scores: Scores;
}

export function serializeCycleCache(cache: CycleCache): string {
  return JSON.stringify({ scanned: cache.scanned, lastCycleTs: cache.lastCycleTs, scores: cache.scores });
}

/**
 * The device cache from its stored text: only pillar ids, a positive `lastCycleTs`, scores
 * that are numbers in 0..100. A cache whose cycle is 7 days old or more is ignored.
 */
export function parseCycleCache(raw: string | null, now: number): CycleCache | null {
  if (!raw) return null;
  let data: unknown;
  try {
    data = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!data || typeof data !== 'object') return null;
  const obj = data as Record<string, unknown>;
  const lastCycleTs = typeof obj.lastCycleTs === 'number' && obj.lastCycleTs > 0 ? obj.lastCycleTs : null;
  if (lastCycleTs !== null && now - lastCycleTs >= COOLDOWN_MS) return null;
  const scanned = Array.isArray(obj.scanned) ? orderedIds(obj.scanned.filter(isPillarId)) : [];
  const scores = emptyScores();
  const rawScores = obj.scores && typeof obj.scores === 'object' ? (obj.scores as Record<string, unknown>) : {};
  for (const id of PILLAR_IDS) {
    const v = rawScores[id];
    scores[id] = typeof v === 'number' && v >= 0 && v <= 100 ? Math.round(v) : null;
  }
  return { scanned, lastCycleTs, scores };
}
