import { describe, expect, it } from 'vitest';
import { globalTone, highestPoint, labelledPoints, overlayHistory, seriesValue } from './trajectory';

describe('trajectory chart rules', () => {
  it.each([
    [2, [0, 1]],
    [4, [0, 1, 2, 3]],
    [5, [0, 1, 2, 3, 4]],
    [10, [0, 2, 4, 6, 8, 9]],
    [12, [0, 2, 4, 6, 8, 10, 11]],
    [20, [0, 4, 8, 12, 16, 19]],
  ])('%i points label %j', (n, labelled) => {
    expect([...labelledPoints(n)].sort((a, b) => a - b)).toEqual(labelled);
  });

  it('marks the highest point, the earliest on a tie', () => {
    expect(highestPoint([40, 80, 60, 80])).toBe(1);
    expect(highestPoint([10])).toBe(0);
    expect(highestPoint([])).toBe(-1);
  });

  it.each([
    [95, 'gold'],
    [90, 'gold'],
    [89, 'accent'],
    [50, 'accent'],
    [49, 'crit'],
  ] as const)('a global point at %i is %s', (v, tone) => {
    expect(globalTone(v)).toBe(tone);
  });

  it('reads a pillar series from its field, else from the stored index', () => {
    const rec = { indice_silicio: 61, hardware_fisico: 30, procesador_mental: null };
    expect(seriesValue(rec, 'fisico')).toBe(30);
    expect(seriesValue(rec, 'mental')).toBe(61);
    expect(seriesValue(rec, 'global')).toBe(61);
  });

  it('counts six-entry and list-less records as complete and shows the newest scores', () => {
    const all = ['fisico', 'mental', 'emocional', 'financiero', 'vector', 'orbita'];
    const rows = [
      { created_at: '2025-01-03T00:00:00Z', cycle_scanned_json: ['fisico'], hardware_fisico: 88 },
      { created_at: '2025-01-02T00:00:00Z', cycle_scanned_json: all, hardware_fisico: 40 },
      { created_at: '2025-01-01T00:00:00Z', hardware_fisico: 20 },
    ];
    const { history, scores } = overlayHistory(rows);
    expect(history.map((r) => r.hardware_fisico)).toEqual([20, 40]);
    expect(scores.fisico).toBe(88);
  });
});
