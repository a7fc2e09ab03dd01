import { describe, expect, it } from 'vitest';
import { chartModel, monthLabels, pastRuns, PLOT } from './chart';
import type { Streak } from './model';

const DAY = 86_400_000;
const iso = (d: Date | number) => new Date(d).toISOString();
const NOW = new Date(2025, 4, 20, 12, 0).getTime();
const MONTHS = ['Ene', 'Feb', 'Mar', 'Abr', 'May', 'Jun', 'Jul', 'Ago', 'Sept', 'Oct', 'Nov', 'Dic'];
const nameOf = (m: number) => MONTHS[m] ?? '?';

function racha(p: Partial<Streak>): Streak {
  return { id: 1, title: 'Cero azúcar', started_at: iso(NOW - 3 * DAY), paused_at: null, best_seconds: 0, history: [], ...p };
}

describe('runs', () => {
  it('keeps only history entries whose end is after their start', () => {
    const runs = pastRuns({
      history: [
        { s: iso(NOW - 10 * DAY), e: iso(NOW - 8 * DAY) },
        { s: iso(NOW - 7 * DAY), e: iso(NOW - 7 * DAY) },
        { s: iso(NOW - 6 * DAY), e: 'no es fecha' },
        { s: iso(NOW - 5 * DAY), e: iso(NOW - 6 * DAY) },
      ],
    });
    expect(runs).toHaveLength(1);
    expect(runs[0]?.days).toBeCloseTo(2);
  });
});

describe('time axis and height scale', () => {
  it('runs from the first run to now and scales to 1.15 × the largest of best and runs', () => {
    const m = chartModel(
      racha({ history: [{ s: iso(NOW - 20 * DAY), e: iso(NOW - 10 * DAY) }], best_seconds: 12 * 86400 }),
      NOW,
      nameOf,
    );
    expect(m.t0).toBe(NOW - 20 * DAY);
    expect(m.t1).toBe(NOW);
    expect(m.yMax).toBeCloseTo(1.15 * 12);
    expect(m.hills).toHaveLength(1);
    expect(m.hills[0]?.peakX).toBeCloseTo(PLOT.left + 0.25 * (PLOT.right - PLOT.left));
    expect(m.live?.dotX).toBeCloseTo(PLOT.right);
  });

  it('covers at least one hour, and has a floor on the scale', () => {
    const m = chartModel(racha({ started_at: iso(NOW - 60_000) }), NOW, nameOf);
    expect(m.t1 - m.t0).toBe(3_600_000);
    expect(m.yMax).toBeGreaterThanOrEqual(1.15 * 0.001);
  });

  it('a paused run ends at the pause and draws no growth after it', () => {
    const m = chartModel(racha({ started_at: iso(NOW - 2 * DAY), paused_at: iso(NOW - 2 * DAY) }), NOW, nameOf);
    expect(m.live?.run.days).toBe(0);
    expect(m.showEmptyCaption).toBe(false);
  });
});

describe('best line', () => {
  it.each([
    ['above 0.05 days', 2 * 86400, true],
    ['at or under 0.05 days', 0.05 * 86400, false],
    ['none', 0, false],
  ])('%s', (_name, best, shown) => {
    const m = chartModel(racha({ best_seconds: best }), NOW, nameOf);
    expect(m.bestY !== null).toBe(shown);
    if (m.bestY !== null) expect(m.bestY).toBeGreaterThanOrEqual(PLOT.top);
  });
});

describe('month labels', () => {
  const xOf = (t: number) => t;

  it('put the span start month first, then the first day of each month inside the span', () => {
    const t0 = new Date(2025, 0, 17).getTime();
    const t1 = new Date(2025, 3, 2).getTime();
    const labels = monthLabels(t0, t1, nameOf, xOf);
    expect(labels.map((l) => l.text)).toEqual(['Ene', 'Feb', 'Mar', 'Abr']);
    expect(labels.map((l) => l.at)).toEqual([t0, new Date(2025, 1, 1).getTime(), new Date(2025, 2, 1).getTime(), new Date(2025, 3, 1).getTime()]);
  });

  it('thins more than six labels to every ceil(n/6)-th and the last', () => {
    // 14 labels: Jan 2024 start, then Feb 2024 .. Feb 2025.
    const labels = monthLabels(new Date(2024, 0, 10).getTime(), new Date(2025, 1, 3).getTime(), nameOf, xOf);
    // ceil(14 / 6) = 3: indices 0, 3, 6, 9, 12 and the last (13).
    expect(labels.map((l) => `${l.text} ${new Date(l.at).getFullYear()}`)).toEqual([
      'Ene 2024',
      'Abr 2024',
      'Jul 2024',
      'Oct 2024',
      'Ene 2025',
      'Feb 2025',
    ]);
  });

  it('scans at most 72 months', () => {
    const all = monthLabels(new Date(2010, 0, 5).getTime(), new Date(2025, 0, 5).getTime(), nameOf, xOf);
    expect(new Date(all[all.length - 1]!.at)).toEqual(new Date(2016, 0, 1));
  });

  it('the chart places labels on the drawing', () => {
    const m = chartModel(racha({ started_at: iso(new Date(2025, 2, 20)) }), NOW, nameOf);
    expect(m.labels.map((l) => l.text)).toEqual(['Mar', 'Abr', 'May']);
    expect(m.labels[0]?.x).toBeCloseTo(PLOT.left);
    for (const l of m.labels) expect(l.x).toBeLessThanOrEqual(PLOT.right);
  });
});

describe('empty caption', () => {
  it('shows with no past runs but a live run to draw, and hides once a run is recorded', () => {
    expect(chartModel(racha({}), NOW, nameOf).showEmptyCaption).toBe(true);
    expect(
      chartModel(racha({ history: [{ s: iso(NOW - 9 * DAY), e: iso(NOW - 4 * DAY) }] }), NOW, nameOf).showEmptyCaption,
    ).toBe(false);
  });
});
