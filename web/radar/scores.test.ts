import { describe, expect, it } from 'vitest';
import { breathParams, breathVars } from './breath';
import { BUILTIN_QUESTIONS } from './builtinQuestions';
import { PILLARS, PILLAR_IDS } from './pillars';
import {
  band,
  bandColor,
  cycleIndex,
  emptyScores,
  probeScore,
  runningIndex,
  spectrumKey,
  storedIndex,
  tier,
  tierNumeral,
  weakestPillar,
  type Scores,
} from './scores';

function scores(...values: (number | null)[]): Scores {
  const s = emptyScores();
  PILLAR_IDS.forEach((id, i) => (s[id] = values[i] ?? null));
  return s;
}

describe('pillars', () => {
  it('keeps the fixed order, fields and probe keys', () => {
    expect(PILLARS.map((p) => [p.id, p.field, p.probeKey])).toEqual([
      ['fisico', 'hardware_fisico', 'FISICO'],
      ['mental', 'procesador_mental', 'MENTAL'],
      ['emocional', 'motor_emocional', 'EMOCIONAL'],
      ['financiero', 'gravedad_financiera', 'FINANCIERO'],
      ['vector', 'vector_expansion', 'VECTOR'],
      ['orbita', 'orbita_relacional', 'ORBITA'],
    ]);
  });

  it('gives four pillars three built-in questions of five graded options, and none to the last two', () => {
    for (const p of PILLARS) {
      const questions = BUILTIN_QUESTIONS[p.probeKey];
      expect(questions.length).toBe(p.id === 'vector' || p.id === 'orbita' ? 0 : 3);
      for (const q of questions) {
        for (const lang of ['es', 'en'] as const) {
          expect(q[lang].text.length).toBeGreaterThan(10);
          expect(q[lang].options.map((o) => o.value)).toEqual([0, 25, 50, 75, 100]);
          for (const o of q[lang].options) expect(o.label).toMatch(/^[^.]+\.\s\S/);
        }
      }
    }
  });
});

describe('light indexes', () => {
  it.each([
    { values: [80, 60, null, null, null, null], running: 70, cycle: null, stored: 23 },
    { values: [10, 20, 30, 40, 50, 61], running: 35, cycle: 35, stored: 35 },
    { values: [90, 80, 70, 60, null, null], running: 75, cycle: null, stored: 50 },
    { values: [null, null, null, null, null, null], running: null, cycle: null, stored: 0 },
    // 3 / 2 = 1.5 rounds half up.
    { values: [1, 2, null, null, null, null], running: 2, cycle: null, stored: 1 },
    { values: [100, 100, 100, 100, 100, 100], running: 100, cycle: 100, stored: 100 },
  ])('$values → running $running, cycle $cycle, stored $stored', ({ values, running, cycle, stored }) => {
    const s = scores(...values);
    expect(runningIndex(s)).toBe(running);
    expect(cycleIndex(s)).toBe(cycle);
    expect(storedIndex(s)).toBe(stored);
  });

  it('finds the weakest pillar, the earlier one on a tie', () => {
    expect(weakestPillar(scores(10, 20, 30, 40, 50, 61))).toBe('fisico');
    expect(weakestPillar(scores(50, 30, 80, 30, null, null))).toBe('mental');
    expect(weakestPillar(scores(null, null, null, null, 0, 0))).toBe('vector');
    expect(weakestPillar(emptyScores())).toBeNull();
  });
});

describe('bands', () => {
  it.each([
    [0, 'low', '#FF7878'],
    [39, 'low', '#FF7878'],
    [40, 'middle', '#00E5FF'],
    [69, 'middle', '#00E5FF'],
    [70, 'high', '#D4A843'],
    [100, 'high', '#D4A843'],
  ] as const)('%i is %s', (v, b, colour) => {
    expect(band(v)).toBe(b);
    expect(bandColor(v)).toBe(colour);
  });
});

describe('breath', () => {
  it.each([
    [null, 6.93, '#00E5FF'],
    [70, 7.62, '#D4A843'],
    [0, 4.4, '#FF7878'],
    [100, 9.0, '#D4A843'],
    [150, 9.0, '#D4A843'],
    [-20, 4.4, '#FF7878'],
  ] as const)('index %s breathes in %f s with %s', (index, dur, colour) => {
    const p = breathParams(index);
    expect(p.durSec).toBeCloseTo(dur, 6);
    expect(p.color).toBe(colour);
  });

  it('does not round the index and writes the style variables', () => {
    expect(breathParams(69.5).index).toBe(69.5);
    expect(breathVars(null)).toEqual({ '--breath-dur': '6.93s', '--breath-color': '#00E5FF' });
    expect(breathVars(100)['--breath-dur']).toBe('9.00s');
  });
});

describe('probe score and tier', () => {
  it.each([
    [[0, 25, 100], 42, 'V'],
    [[75, 75, 100], 83, 'IX'],
    [[100, 100, 100], 100, 'X'],
    [[0, 0, 0], 0, 'I'],
    [[50, 50, 75], 58, 'VI'],
  ])('answers %j score %i, tier %s', (answers, score, numeral) => {
    expect(probeScore(answers)).toBe(score);
    expect(tierNumeral(score)).toBe(numeral);
  });

  it('keeps the tier within 1..10', () => {
    expect(tier(9)).toBe(1);
    expect(tier(10)).toBe(2);
    expect(tier(99)).toBe(10);
    expect(tier(100)).toBe(10);
  });

  it('names only the five exact answer values on the spectrum', () => {
    expect(spectrumKey(75)).toBe('radar.espectro.75');
    expect(spectrumKey(60)).toBeNull();
  });
});
