import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  blackBoxEntries,
  bootId,
  formatEntries,
  heartbeat,
  leftOpen,
  record,
  resetBlackBoxForTests,
  startBlackBox,
  type BlackBoxEntry,
} from './blackbox';

const stored = (): BlackBoxEntry[] => JSON.parse(localStorage.getItem('hcy_caja_negra') ?? '[]') as BlackBoxEntry[];
const tags = () => stored().map((e) => e[2]);

describe('black box', () => {
  beforeEach(() => {
    localStorage.clear();
    resetBlackBoxForTests();
  });
  afterEach(() => {
    vi.useRealTimers();
    resetBlackBoxForTests();
  });

  it('keeps only the newest 180 entries', () => {
    for (let i = 0; i < 181; i++) record('t', String(i));
    const list = stored();
    expect(list).toHaveLength(180);
    expect(list[0]![3]).toBe('1');
    expect(list[179]![3]).toBe('180');
  });

  it('cuts details to 180 characters and serialises objects', () => {
    record('largo', 'x'.repeat(500));
    record('obj', { a: 1 });
    record('nada');
    const [largo, obj, nada] = stored();
    expect(largo![3]).toHaveLength(180);
    expect(obj![3]).toBe('{"a":1}');
    expect(nada).toHaveLength(3);
    expect(largo![1]).toBe(bootId);
    expect(bootId).toMatch(/^[0-9a-z]{5}$/);
  });

  it('reads a corrupt store as empty and rewrites it', () => {
    localStorage.setItem('hcy_caja_negra', '{not json');
    record('a');
    expect(tags()).toEqual(['a']);
  });

  it.each<[string, Array<[string, string?]>, string[] | null]>([
    ['a layer requested and never mounted', [['capa:pide', 'bitacora'], ['capa:carga', 'bitacora']], ['capa:bitacora']],
    ['a layer that mounted', [['capa:pide', 'rachas'], ['capa:monta', 'rachas']], null],
    ['a layer requested twice, closed once', [['capa:pide', 'plan'], ['capa:pide', 'plan'], ['capa:cierra', 'plan']], null],
    ['a seal that never ended', [['sello:abre', 'arranque'], ['sello:cierra', 'reloj']], ['sello']],
    ['a seal that ended', [['sello:abre', 'arranque'], ['sello:fin']], null],
    ['an extra seal end does not go below zero', [['sello:fin'], ['sello:abre', 'regreso']], ['sello']],
  ])('previous-run report: %s', (_name, events, expected) => {
    const list: BlackBoxEntry[] = [[1, 'older', 'capa:pide', 'viejo'], ...events.map(([tag, d]): BlackBoxEntry =>
      d === undefined ? [2, 'prev1', tag] : [2, 'prev1', tag, d],
    )];
    const open = leftOpen(list);
    expect(open?.items ?? null).toEqual(expected);
    if (open) expect(open.bootId).toBe('prev1');
  });

  it('reports at start what the previous run left open, then records the start', () => {
    vi.useFakeTimers();
    localStorage.setItem('hcy_caja_negra', JSON.stringify([[1, 'prev1', 'arranque', 'web'], [2, 'prev1', 'capa:pide', 'bitacora']]));
    startBlackBox('web');
    const list = stored();
    const report = list.find((e) => e[2] === 'anterior:quedo-abierto');
    expect(report?.[3]).toBe('prev1 capa:bitacora');
    expect(list.slice(-3).map((e) => [e[2], e[3]])).toEqual([
      ['anterior:quedo-abierto', 'prev1 capa:bitacora'],
      ['arranque', 'web'],
      ['latido:inicio', 'arranque'],
    ]);
    expect(window.__cajaNegra?.()).toContain(`[${bootId}] arranque web`);
  });

  it('beats every 2 s for 30 s after the last call and starts a new period on return', () => {
    vi.useFakeTimers();
    (window as { __hcyRescatesDeCuadro?: () => number }).__hcyRescatesDeCuadro = () => 4;
    heartbeat('arranque');
    vi.advanceTimersByTime(2000);
    expect(stored().at(-1)?.[3]).toMatch(/^cuadros=\d+ rescates=4 vis=visible$/);
    heartbeat('visible'); // extends the running period, no new start
    expect(tags().filter((x) => x === 'latido:inicio')).toHaveLength(1);
    vi.advanceTimersByTime(40_000);
    const beats = tags().filter((x) => x === 'latido').length;
    vi.advanceTimersByTime(10_000);
    expect(tags().filter((x) => x === 'latido').length).toBe(beats); // the period ended
    heartbeat('visible');
    expect(stored().at(-1)?.slice(2)).toEqual(['latido:inicio', 'visible']);
    delete (window as { __hcyRescatesDeCuadro?: unknown }).__hcyRescatesDeCuadro;
  });

  it('dumps one line per entry with the local time, boot id, tag and detail', () => {
    const at = new Date(2024, 0, 2, 3, 4, 5, 6).getTime();
    expect(formatEntries([[at, 'ab12c', 'vis', 'hidden'], [at, 'ab12c', 'arranque']])).toBe(
      '03:04:05.006 [ab12c] vis hidden\n03:04:05.006 [ab12c] arranque',
    );
    expect(blackBoxEntries()).toEqual([]);
  });
});
