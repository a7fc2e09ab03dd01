import { describe, expect, it } from 'vitest';
import { pickMedal } from './medals';

const constelaciones = [
  { key: 'rituales', label: 'Sendero', glyph: '✧', accent: '', tiers: [0, 1, 2, 3, 4].map((i) => ({ tier_index: i, label: `T${i}` })) },
  { key: 'racha', label: 'Constancia', glyph: '☼', accent: '#FF7EB6', tiers: [] },
];

describe('the medal celebrated', () => {
  it('is the first unlock, with the others counted', () => {
    const pick = pickMedal({
      constelaciones,
      new_unlocks: [
        { constelacion_key: 'rituales', tier_index: 1 },
        { constelacion_key: 'racha', tier_index: 0 },
      ],
    });
    expect(pick).toMatchObject({ tier: { label: 'T1' }, level: 2, total: 5, more: 1 });
    expect(pick?.constellation.accent).toBe('#D4A843');
  });

  it.each([
    ['no unlock', { constelaciones, new_unlocks: [] }],
    ['an unknown constellation', { constelaciones, new_unlocks: [{ constelacion_key: 'x', tier_index: 0 }] }],
    ['an unknown tier', { constelaciones, new_unlocks: [{ constelacion_key: 'racha', tier_index: 0 }] }],
    ['no answer', null],
  ])('is none for %s', (_, answer) => {
    expect(pickMedal(answer)).toBeNull();
  });
});
