import { describe, expect, it } from 'vitest';
import { PILLARS, pillarById } from '../pillars';
import { emptyScores } from '../scores';
import {
  caption,
  rowMeta,
  detailBody,
  loadLibraryWithRetries,
  mapRow,
  orderMap,
  pillarMap,
  priorityRow,
  splitAnchoring,
  toggleProgress,
  tomesFor,
  type LibraryRow,
  type Tome,
} from './rules';

const row = (
  id: string,
  pilar: string,
  fase: number,
  score_min?: number,
  tareas: unknown = [],
): LibraryRow => ({
  id,
  pilar,
  fase,
  titulo: id,
  tareas_json: tareas,
  ...(score_min === undefined ? {} : { score_min }),
});

describe('tomes of a pillar', () => {
  const library = [row('m0', 'MENTAL', 1, 0), row('m60', 'MENTAL', 2, 60), row('f', 'FISICO', 1)];
  it.each([
    [45, ['m0']],
    [80, ['m0', 'm60']],
    [null, ['m0', 'm60']],
  ])('mental score %s keeps %j', (score, ids) => {
    expect(tomesFor('MENTAL', score, library, []).map((t) => t.id)).toEqual(ids);
  });

  it('keeps every row when none passes the filter, and none of another pillar', () => {
    const lib = [
      row('v1', 'VECTOR', 2, 90),
      row('v2', 'VECTOR', 1, 90),
      { ...row('v3', 'VECTOR', 3, 90), is_active: false },
    ];
    expect(tomesFor('VECTOR', 30, lib, []).map((t) => t.id)).toEqual(['v2', 'v1']);
    expect(tomesFor('ORBITA', 30, lib, [])).toEqual([]);
  });

  it('joins the member progress and reads anchorings from JSON text', () => {
    const lib = [row('a', 'FISICO', 1, 0, '[{"id":"x","desc":"X"}]'), row('b', 'FISICO', 2, 0, '{broken')];
    const [a, b] = tomesFor('FISICO', 50, lib, [
      { protocolo_id: 'a', estado: 'EN_PROGRESO', tareas_completadas: ['x'] },
    ]);
    expect(a).toMatchObject({ estado: 'EN_PROGRESO', done: ['x'], tareas: [{ id: 'x', desc: 'X' }] });
    expect(b).toMatchObject({ estado: 'DESBLOQUEADO', done: [], tareas: [] });
  });
});

const tome = (tasks: number, done: string[]): Tome => ({
  id: `t${tasks}`,
  fase: 1,
  titulo: '',
  descripcionCorta: '',
  alerta: '',
  sugerencia: '',
  tareas: Array.from({ length: tasks }, (_, i) => ({ id: `a${i}`, desc: '' })),
  estado: 'EN_PROGRESO',
  done,
});

describe('pillar map', () => {
  it('counts done per tome up to its anchorings and rounds the pct', () => {
    const r = mapRow(PILLARS[0]!, 30, [tome(3, ['a0', 'a1', 'a2', 'zz']), tome(0, []), tome(3, [])]);
    expect([r.total, r.done, r.pct]).toEqual([6, 3, 50]);
    expect(mapRow(PILLARS[0]!, 30, [tome(3, ['a0'])]).pct).toBe(33);
    expect(mapRow(PILLARS[0]!, 30, []).pct).toBe(0);
  });

  it('orders by score, then by pct (the 40/40/70 case)', () => {
    const base = (i: number, score: number, pct: number) => ({ ...mapRow(PILLARS[i]!, score, []), pct });
    const ordered = orderMap([base(0, 40, 50), base(1, 70, 0), base(2, 40, 10)]);
    expect(ordered.map((r) => [r.score, r.pct])).toEqual([
      [40, 10],
      [40, 50],
      [70, 0],
    ]);
  });

  it('puts unscored pillars last and picks the first row with tomes as priority', () => {
    const scores = { ...emptyScores(), fisico: 20, mental: 60 };
    const rows = pillarMap(scores, [row('m', 'MENTAL', 1)], []);
    expect(rows.slice(0, 2).map((r) => r.pillar.id)).toEqual(['fisico', 'mental']);
    expect(priorityRow(rows)?.pillar.id).toBe('mental');
    expect(priorityRow(pillarMap(scores, [], []))?.pillar.id).toBe('fisico');
  });

  it.each([
    [[], 'calib.map.sinAsignada', undefined],
    [[tome(4, ['a1'])], 'calib.map.captionTareas', { done: 1, total: 4, pct: 25 }],
    [[tome(0, [])], 'calib.map.captionListo1', undefined],
    [[tome(0, []), tome(0, [])], 'calib.map.captionListoN', { n: 2 }],
  ])('caption of %#', (tomes, key, values) => {
    expect(caption(mapRow(PILLARS[0]!, 10, tomes))).toEqual(values ? { key, values } : { key });
  });

  // A row of the other pillars already shows its percentage beside this text.
  it.each([
    [[], 'calib.map.sinAsignada', undefined],
    [[tome(4, ['a1']), tome(2, ['a0', 'a1'])], 'calib.map.tareasCuenta', { done: 3, total: 6 }],
    [[tome(0, [])], 'calib.map.captionListo1', undefined],
  ])('row text of %#', (tomes, key, values) => {
    expect(rowMeta(mapRow(PILLARS[0]!, 10, tomes))).toEqual(values ? { key, values } : { key });
  });
});

describe('anchoring text', () => {
  it.each([
    ['Detox digital: 0 redes antes de las 12pm', 'Detox digital', '0 redes antes de las 12pm'],
    [
      'Eliminar estimulantes sintéticos. Sustituye el segundo café por agua con limón: 7 días',
      'Eliminar estimulantes sintéticos.',
      'Sustituye el segundo café por agua con limón: 7 días',
    ],
    ['Una sola tarea a la vez', 'Una sola tarea a la vez', ''],
    [`${'x'.repeat(85)}. y: z`, `${'x'.repeat(85)}. y: z`, ''],
  ])('%s', (desc, head, body) => {
    expect(splitAnchoring(desc)).toEqual({ head, body });
  });
});

describe('toggling an anchoring', () => {
  it('appends, removes and creates rows with the state following', () => {
    let p = toggleProgress([], 't', 'a');
    expect(p).toEqual([{ protocolo_id: 't', estado: 'EN_PROGRESO', tareas_completadas: ['a'] }]);
    p = toggleProgress(p, 't', 'b');
    expect(p[0]!.tareas_completadas).toEqual(['a', 'b']);
    p = toggleProgress(toggleProgress(p, 't', 'a'), 't', 'b');
    expect(p[0]).toMatchObject({ estado: 'DESBLOQUEADO', tareas_completadas: [] });
  });
});

describe('pillar detail without tomes', () => {
  it.each([
    ['fisico', 80, 'operaUmbral'],
    ['fisico', 60, 'builtin'],
    ['vector', 20, 'sondeaProtocolo'],
    ['orbita', 60, 'operaUmbral'],
    ['mental', null, 'sondeaProtocolo'],
  ] as const)('%s at %s shows %s', (id, score, body) => {
    expect(detailBody(pillarById(id).id, score, 0)).toBe(body);
  });
});

describe('library retries', () => {
  it.each([
    ['no list', () => null, 6, null],
    ['an empty list', () => [], 8, []],
  ])('asks again on %s up to the limit, waiting 700 × k', async (_n, answer, attempts, result) => {
    const waits: number[] = [];
    let calls = 0;
    const out = await loadLibraryWithRetries(
      async () => {
        calls++;
        return answer();
      },
      async (ms) => {
        waits.push(ms);
      },
    );
    expect(out).toEqual(result);
    expect(calls).toBe(attempts);
    expect(waits).toEqual(Array.from({ length: attempts - 1 }, (_, i) => 700 * (i + 1)));
  });

  it('stops at the first non-empty list', async () => {
    const answers: unknown[] = [null, [], [row('a', 'FISICO', 1)]];
    const out = await loadLibraryWithRetries(
      async () => answers.shift(),
      async () => {},
    );
    expect(out?.map((r) => r.id)).toEqual(['a']);
  });
});
