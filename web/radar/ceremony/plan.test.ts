import { describe, expect, it } from 'vitest';
import { emptyScores, type Scores } from '../scores';
import { GOLD, RED, ceremonyPlan, vertexTimes, weakestVertex } from './plan';

describe('ceremony choreography', () => {
  it('shows the vertices at their fixed times', () => {
    expect(vertexTimes()).toEqual([800, 950, 1089, 1217, 1334, 1440]);
  });

  it('vibrates 8 ms at start, 12 ms per vertex and 20 ms for the sixth, 28 ms with the count', () => {
    const vib = ceremonyPlan(false).flatMap((s) => (s.kind === 'vibrate' ? [[s.at, s.ms]] : []));
    expect(vib).toEqual([
      [0, 8],
      [800, 12],
      [950, 12],
      [1089, 12],
      [1217, 12],
      [1334, 12],
      [1440, 20],
      [2200, 28],
    ]);
  });

  it('closes at 1.2 s with a 1.5 s fallback under reduced motion, the count taking 0.7 s after 0.15 s', () => {
    const plan = ceremonyPlan(true);
    expect(plan.filter((s) => s.kind === 'close').map((s) => s.at)).toEqual([1200, 1500]);
    expect(plan.find((s) => s.kind === 'count')).toEqual({ at: 150, kind: 'count', durationMs: 700 });
  });
});

describe('weakest vertex', () => {
  const with_ = (over: Partial<Scores>): Scores => ({
    ...emptyScores(),
    fisico: 60,
    mental: 60,
    emocional: 60,
    financiero: 60,
    vector: 60,
    orbita: 60,
    ...over,
  });
  it.each([
    [{ orbita: 15 }, 'orbita', RED],
    [{ mental: 40, vector: 40 }, 'mental', GOLD],
    [{ fisico: null, mental: 39 }, 'mental', RED],
    [
      { fisico: 100, mental: null, emocional: null, financiero: null, vector: null, orbita: null },
      'fisico',
      GOLD,
    ],
  ] as const)('%j rings %s', (over, pillar, color) => {
    const w = weakestVertex(with_(over));
    expect([w.pillar, w.color]).toEqual([pillar, color]);
  });
});
