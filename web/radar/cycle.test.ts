import { describe, expect, it } from 'vitest';
import {
  COOLDOWN_MS,
  sealedCycleKey,
  cycleCacheKey,
  hadCycleKey,
  historyToState,
  isCompleteRecord,
  isFieldReady,
  mergeScanned,
  parseCycleCache,
  serializeCycleCache,
  shouldStartNewCycle,
  probeProgressKey,
  type ScanRecord,
} from './cycle';
import { PILLAR_IDS } from './pillars';
import { emptyScores } from './scores';

const NOW = Date.parse('2025-03-20T12:00:00Z');
const HOUR = 3_600_000;
const DAY = 24 * HOUR;
const iso = (ago: number) => new Date(NOW - ago).toISOString();

function record(ago: number, values: (number | null)[], scanned?: unknown): ScanRecord {
  const [f, m, e, g, v, o] = values;
  return {
    created_at: iso(ago),
    hardware_fisico: f ?? null,
    procesador_mental: m ?? null,
    motor_emocional: e ?? null,
    gravedad_financiera: g ?? null,
    vector_expansion: v ?? null,
    orbita_relacional: o ?? null,
    indice_silicio: 50,
    cycle_scanned_json: scanned,
    last_update_fisico: iso(ago),
  };
}

const ALL = [...PILLAR_IDS];

describe('complete records', () => {
  it.each([
    ['a list of all six', record(0, [1, 2, 3, 4, 5, 6], ALL), true],
    ['the list as JSON text', record(0, [1, 2, 3, 4, 5, 6], JSON.stringify(ALL)), true],
    ['three listed', record(0, [1, 2, 3, 4, 5, 6], ['fisico', 'mental', 'orbita']), false],
    ['six entries, one not a pillar', record(0, [1, 2, 3, 4, 5, 6], [...ALL.slice(0, 5), 'luz']), false],
    ['no list and six scores', record(0, [1, 2, 3, 4, 5, 6], null), true],
    ['an empty list and a missing score', record(0, [1, 2, 3, 4, 5, null], []), false],
  ])('%s → %s', (_name, rec, expected) => {
    expect(isCompleteRecord(rec)).toBe(expected);
  });
});

describe('history to Radar state', () => {
  it('a complete record 6 d 23 h old: sealed, cooling down, all six scanned', () => {
    const c = record(6 * DAY + 23 * HOUR, [10, 20, 30, 40, 50, 60], ALL);
    const state = historyToState([c], NOW);
    expect(state.scanned).toEqual(ALL);
    expect(state.lastCycleTs).toBe(NOW - (6 * DAY + 23 * HOUR));
    expect(state.scores).toEqual({ fisico: 10, mental: 20, emocional: 30, financiero: 40, vector: 50, orbita: 60 });
    expect(state.history).toEqual([c]);
  });

  it('a 2-day-old record listing 3 pillars after an old complete one resumes that cycle', () => {
    const old = record(10 * DAY, [10, 20, 30, 40, 50, 60], ALL);
    const a = record(2 * DAY, [90, 91, 92, 40, 50, 60], ['fisico', 'emocional', 'mental']);
    const state = historyToState([a, old], NOW);
    expect(state.scanned).toEqual(['fisico', 'mental', 'emocional']);
    expect(state.lastCycleTs).toBeNull();
    expect(state.scores).toEqual({ fisico: 90, mental: 91, emocional: 92, financiero: 40, vector: 50, orbita: 60 });
    expect(state.timestamps.fisico).toBe(NOW - 2 * DAY);
    expect(state.history).toEqual([old]);
  });

  it('the same record 8 days old: a new cycle, nothing sealed, the previous values visible', () => {
    const old = record(10 * DAY, [10, 20, 30, 40, 50, 60], ALL);
    const a = record(8 * DAY, [90, 91, 92, 40, 50, 60], ['fisico', 'mental', 'emocional']);
    const state = historyToState([a, old], NOW);
    expect(state.scanned).toEqual([]);
    expect(state.lastCycleTs).toBeNull();
    expect(state.scores.fisico).toBe(10);
    expect(state.lastCompleteTs).toBe(NOW - 10 * DAY);
    expect(isFieldReady(state.scanned, state.lastCompleteTs, NOW)).toBe(true);
  });

  it('a cycle in progress with no complete record behind it shows nulls for the rest', () => {
    const a = record(HOUR, [70, null, null, null, null, null], ['fisico']);
    const state = historyToState([a], NOW);
    expect(state.scanned).toEqual(['fisico']);
    expect(state.scores).toEqual({ ...emptyScores(), fisico: 70 });
    expect(state.history).toEqual([]);
  });

  it('an in-progress record older than the newest complete one does not resume', () => {
    const c = record(9 * DAY, [10, 20, 30, 40, 50, 60], ALL);
    const a = record(9 * DAY + HOUR, [90, 20, 30, 40, 50, 60], ['fisico']);
    expect(historyToState([a, c], NOW).scanned).toEqual([]);
  });

  it('keeps the 20 newest complete records, oldest first, whatever order they arrive in', () => {
    const rows = Array.from({ length: 25 }, (_, i) => record((i + 8) * DAY, [i, i, i, i, i, i], ALL));
    const state = historyToState([...rows].reverse(), NOW);
    expect(state.history).toHaveLength(20);
    expect(state.history[0]).toBe(rows[19]);
    expect(state.history[19]).toBe(rows[0]);
  });

  it('an empty history clears everything', () => {
    const state = historyToState([], NOW);
    expect(state.scanned).toEqual([]);
    expect(state.scores).toEqual(emptyScores());
    expect(state.lastCycleTs).toBeNull();
  });
});

describe('starting over', () => {
  it('a sealed cycle starts a new one on the next opening only after 7 days', () => {
    expect(shouldStartNewCycle(ALL, NOW - COOLDOWN_MS, NOW)).toBe(true);
    expect(shouldStartNewCycle(ALL, NOW - COOLDOWN_MS + 1, NOW)).toBe(false);
    expect(shouldStartNewCycle(['fisico'], NOW - 2 * COOLDOWN_MS, NOW)).toBe(false);
    expect(shouldStartNewCycle(ALL, null, NOW)).toBe(false);
  });
});

describe('merge with another device', () => {
  it('joins a list saved 10 minutes ago into the local set', () => {
    const remote = record(10 * 60_000, [1, 2, 3, 4, 5, 6], ['vector']);
    expect(mergeScanned(['fisico', 'mental', 'emocional', 'financiero', 'orbita'], remote, NOW)).toEqual(ALL);
  });

  it.each([
    ['31 minutes old', record(31 * 60_000, [], ['vector'])],
    ['without a list', record(60_000, [], null)],
    ['dated in the future', record(-60_000, [], ['vector'])],
    ['missing', null],
  ])('ignores a newest record %s', (_name, remote) => {
    expect(mergeScanned(['fisico'], remote, NOW)).toEqual(['fisico']);
  });
});

describe('device cache', () => {
  it('names the keys per member', () => {
    expect(cycleCacheKey('user_1')).toBe('hcy-radar-cycle-user_1');
    expect(hadCycleKey('user_1')).toBe('hcy-esc-hadcycle-user_1');
    expect(sealedCycleKey('user_1', 1700000000000)).toBe('hcy_ciclo_sellado_user_1_1700000000000');
    expect(probeProgressKey('user_1', 'fisico')).toBe('hcy-sonda-prog-user_1-FISICO');
  });

  it('round-trips a valid cache', () => {
    const cache = { scanned: ['mental' as const], lastCycleTs: NOW - DAY, scores: { ...emptyScores(), mental: 42 } };
    expect(parseCycleCache(serializeCycleCache(cache), NOW)).toEqual(cache);
  });

  it('filters what it does not trust and drops a cache whose cycle has rested 7 days', () => {
    const raw = JSON.stringify({
      scanned: ['orbita', 'luz', 'fisico', 'fisico'],
      lastCycleTs: -5,
      scores: { fisico: 120, mental: '40', emocional: 33.4, orbita: 0 },
    });
    expect(parseCycleCache(raw, NOW)).toEqual({
      scanned: ['fisico', 'orbita'],
      lastCycleTs: null,
      scores: { ...emptyScores(), emocional: 33, orbita: 0 },
    });
    const stale = JSON.stringify({ scanned: ALL, lastCycleTs: NOW - COOLDOWN_MS, scores: {} });
    expect(parseCycleCache(stale, NOW)).toBeNull();
    expect(parseCycleCache('{oops', NOW)).toBeNull();
  });
});
