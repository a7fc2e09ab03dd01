import { describe, expect, it } from 'vitest';
import {
  affirmationSet,
  BUILT_IN_CATALOG,
  emptyDay,
  freeSlot,
  markers,
  parseDay,
  parseRoutines,
  pathPoint,
  phase,
  reorderedConfig,
  skySeed,
  totalShown,
  travellerT,
  visibleRituals,
  entriesOf,
  type DayState,
} from './model';

const keys = (l: { activity_key: string }[]) => l.map((e) => e.activity_key);

describe('the ritual', () => {
  it('starts from the six built-in entries, gratitude 15 with a note', () => {
    expect(keys([...BUILT_IN_CATALOG])).toEqual(['sol', 'ejercicio', 'meditacion', 'afirmaciones', 'agradecimiento', 'grounding']);
    expect(BUILT_IN_CATALOG[4]).toMatchObject({ points: 15, requires_text: true });
    expect(parseDay({ catalog: [] })?.catalog).toHaveLength(6);
    expect(parseDay('nope')).toBeNull();
  });

  it('reads own routines in both forms', () => {
    expect(parseRoutines({ items: [{ slot: 3, label: 'Leer' }, { slot: 1, label: 'Caminar' }, { slot: 21, label: 'x' }] })).toEqual([
      { slot: 1, label: 'Caminar' },
      { slot: 3, label: 'Leer' },
    ]);
    expect(parseRoutines({ label: 'Caminar' })).toEqual([{ slot: 1, label: 'Caminar' }]);
    expect(parseRoutines({ label: '' })).toEqual([]);
  });

  it('shows what is switched on, in the member order, hiding other screens and an empty affirmation set', () => {
    const day: DayState = {
      ...emptyDay(),
      catalog: [...BUILT_IN_CATALOG, { activity_key: 'Plan_Vuelo_Bono', label: 'x', points: 1, requires_text: false, sort_order: 1 }],
      config: [
        { activity_key: 'ejercicio', enabled: false, sort_order: 20 },
        { activity_key: 'grounding', enabled: true, sort_order: 5 },
        { activity_key: 'personalizado_3', enabled: false, sort_order: 1 },
      ],
    };
    const routines = [
      { slot: 1, label: 'Caminar' },
      { slot: 3, label: 'Leer' },
    ];
    expect(keys(visibleRituals(day, routines, 0))).toEqual(['grounding', 'sol', 'meditacion', 'agradecimiento', 'personalizado']);
    expect(keys(visibleRituals(day, routines, 2))).toContain('afirmaciones');
    const off = { ...day, config: [...day.config, { activity_key: 'afirmaciones', enabled: false, sort_order: 40 }] };
    expect(keys(visibleRituals(off, routines, 2))).not.toContain('afirmaciones');
  });

  it('shows the running total without today, never below zero', () => {
    expect(totalShown({ total_fotones: 125, today_fotones: 25 })).toBe(100);
    expect(totalShown({ total_fotones: 5, today_fotones: 25 })).toBe(0);
  });

  it('gives a new routine the lowest free slot, none at twenty', () => {
    expect(freeSlot([{ slot: 1, label: 'a' }, { slot: 3, label: 'b' }])).toBe(2);
    expect(freeSlot(Array.from({ length: 20 }, (_, i) => ({ slot: i + 1, label: 'r' })))).toBeNull();
  });

  it('numbers a dragged order (position + 1) × 10 and sends every entry', () => {
    const entries = entriesOf(emptyDay(), []);
    const config = reorderedConfig(entries, [{ activity_key: 'sol', enabled: false, sort_order: 10 }], ['meditacion', 'grounding']);
    expect(config).toHaveLength(6);
    expect(config.find((c) => c.activity_key === 'meditacion')?.sort_order).toBe(10);
    expect(config.find((c) => c.activity_key === 'grounding')?.sort_order).toBe(20);
    expect(config.find((c) => c.activity_key === 'sol')).toEqual({ activity_key: 'sol', enabled: false, sort_order: 10 });
  });

  it('lists the chosen catalogue affirmations in category order, then the selected own ones', () => {
    const set = affirmationSet({
      categorias: [
        { id: 'a', nombre: 'A', afirmaciones: [{ id: 'a1', texto: 'uno' }, { id: 'a2', texto: 'dos' }] },
        { id: 'b', nombre: 'B', afirmaciones: [{ id: 'b1', texto: 'tres' }] },
      ],
      selected_ids: ['b1', 'a2'],
      custom: [
        { id: 'c1', texto: 'mía', selected: true },
        { id: 'c2', texto: 'no', selected: false },
      ],
    });
    expect(set.map((a) => `${a.kind}:${a.id}`)).toEqual(['cat:a2', 'cat:b1', 'custom:c1']);
  });
});

describe('the path', () => {
  it('places four markers with one sealed', () => {
    const m = markers(4, 1);
    expect(m.map((x) => +x.t.toFixed(3))).toEqual([0.13, 0.353, 0.577, 0.8]);
    expect(m.map((x) => x.state)).toEqual(['done', 'next', 'future', 'future']);
    expect(travellerT(1 / 4)).toBeCloseTo(0.265);
    expect(phase(4, 1)).toBe('enCamino');
  });

  it.each([
    [4, 2, 'casi'],
    [4, 0, 'inicia'],
    [4, 4, 'friccionCero'],
    [1, 1, 'friccionCero'],
    [0, 0, 'inicia'],
  ] as const)('%i rituals, %i sealed: %s', (count, done, expected) => {
    expect(phase(count, done)).toBe(expected);
  });

  it('puts a lone marker halfway and draws none for no ritual', () => {
    expect(markers(1, 0)).toEqual([{ t: 0.46, state: 'next' }]);
    expect(markers(0, 0)).toEqual([]);
  });

  it('climbs from the foot to the top, shrinking', () => {
    expect(pathPoint(0)).toEqual({ x: 0.5 + Math.sin(0.5) * 0.18, y: 0.86, scale: 1 });
    expect(pathPoint(1).y).toBeCloseTo(0.18);
    expect(pathPoint(1).x).toBeCloseTo(0.5);
    expect(pathPoint(1).scale).toBeCloseTo(0.44);
  });

  it('seeds the sky with djb2 of the member id', () => {
    let h = 5381;
    for (const c of 'user_1') h = (h * 33 + c.charCodeAt(0)) % 2 ** 32;
    expect(skySeed('user_1')).toBeCloseTo(h / 4294967295, 12);
    expect(skySeed(null)).toBe(skySeed('sendero'));
    expect(skySeed('a')).toBeGreaterThanOrEqual(0);
  });
});
