import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { on, type HcyEventName } from '../../core/events';
import { getLang, setLang } from '../../core/i18n';
import { haptic, setHaptics, setSound } from '../../core/sensory';
import { theme } from '../../core/theme';
import { appMap } from './appMap';
import { HAPTIC_SECOND_PULSE_MS, runCommand } from './runner';
import { COMMANDS, commandById } from './table';

vi.mock('../../core/sensory', () => ({ haptic: vi.fn(), setHaptics: vi.fn(), setSound: vi.fn() }));

const WATCHED: HcyEventName[] = [
  'hcy-goto-tab',
  'hcy-open-oraculo',
  'hcy-abrir-acceso',
  'hcy-abrir-nucleo',
  'hcy-abrir-decodificador',
  'hcy-open-medallas',
  'hcy-open-messages',
  'hcy-abrir-simulador',
  'hcy-atras',
  'hcy-atras-shell',
];

let seen: Array<[ms: number, name: string, detail: unknown]>;
let offs: Array<() => void>;

beforeEach(() => {
  vi.useFakeTimers();
  seen = [];
  offs = WATCHED.map((name) => on(name, (d) => seen.push([Date.now() - start, name, d])));
  start = Date.now();
  setLang('es');
  vi.mocked(haptic).mockClear();
  vi.mocked(setHaptics).mockClear();
  vi.mocked(setSound).mockClear();
});
afterEach(() => {
  offs.forEach((off) => off());
  vi.useRealTimers();
  sessionStorage.clear();
  delete (window as { __hcyPendingDecoSub?: string }).__hcyPendingDecoSub;
  delete (window as { __hcyPendingSimulador?: string }).__hcyPendingSimulador;
  setLang('es');
});
let start = 0;

function run(id: string, hooks = {}): void {
  runCommand(commandById(id)!.action, hooks);
  vi.advanceTimersByTime(1000);
}

describe('the command table', () => {
  it('holds 46 commands in order, found by id', () => {
    expect(COMMANDS).toHaveLength(46);
    expect(new Set(COMMANDS.map((c) => c.id)).size).toBe(46);
    expect(COMMANDS.slice(0, 3).map((c) => c.id)).toEqual(['radar', 'calibracion', 'trayectoria']);
    expect(COMMANDS.at(-1)?.id).toBe('apagarVoz');
    expect(commandById('crop')?.triggers.es).toEqual(['crop circles', 'circulos de cultivo', 'crop']);
    expect(COMMANDS.filter((c) => c.system).map((c) => c.id)).toEqual([
      'atras',
      'idiomaEn',
      'idiomaEs',
      'ayuda',
      'apagarVoz',
    ]);
    expect(commandById('nada')).toBeNull();
  });
});

describe('the app map', () => {
  it('follows the language: every name, synopsis and example changes, ids and order stay', () => {
    const es = appMap();
    expect(es[0]).toEqual({
      id: 'radar',
      nombre: 'Radar',
      desc: 'Tus seis pilares y tu índice de luz',
      ejemplos: ['radar', 'talmeris', 'escanear'],
    });
    setLang('en');
    const en = appMap();
    expect(en.map((e) => e.id)).toEqual(COMMANDS.map((c) => c.id));
    expect(en.map((e) => e.id)).toEqual(es.map((e) => e.id));
    es.forEach((entry, i) => {
      expect(en[i]!.nombre, entry.id).not.toBe(entry.nombre);
      expect(en[i]!.desc, entry.id).not.toBe(entry.desc);
      expect(en[i]!.ejemplos, entry.id).not.toEqual(entry.ejemplos);
      expect(en[i]!.nombre, entry.id).not.toMatch(/^voz\./);
    });
    expect(en.find((e) => e.id === 'temaClaro')?.ejemplos).toEqual(['light mode', 'light theme', 'day mode']);
  });

  it('sends every trigger of a command that has fewer than three', () => {
    expect(appMap().find((e) => e.id === 'holoteca')?.ejemplos).toEqual(['holoteca']);
    setLang('en');
    expect(appMap().find((e) => e.id === 'crop')?.ejemplos).toEqual(['crop circles', 'crop']);
  });
});

describe('the action runner', () => {
  it.each([
    ['radar', [[0, 'hcy-goto-tab', { tab: 'radar' }]]],
    ['codices', [[0, 'hcy-goto-tab', { tab: 'holoteca', sub: 'codices' }]]],
    ['espejo', [[0, 'hcy-open-oraculo', undefined]]],
    [
      'rachas',
      [
        [0, 'hcy-goto-tab', { tab: 'radar' }],
        [280, 'hcy-abrir-acceso', { clave: 'rachas' }],
      ],
    ],
    [
      'cristalizacion',
      [
        [0, 'hcy-goto-tab', { tab: 'nucleo', sub: 'nova' }],
        [320, 'hcy-abrir-nucleo', { clave: 'cristalizacion' }],
      ],
    ],
    [
      'suenos',
      [
        [0, 'hcy-goto-tab', { tab: 'decodificador' }],
        [300, 'hcy-abrir-decodificador', { clave: 'suenos' }],
      ],
    ],
    [
      'medallas',
      [
        [0, 'hcy-goto-tab', { tab: 'sendero' }],
        [340, 'hcy-open-medallas', undefined],
      ],
    ],
    [
      'mensajes',
      [
        [0, 'hcy-goto-tab', { tab: 'comunidad' }],
        [400, 'hcy-open-messages', { conversationId: null }],
      ],
    ],
    [
      'orbitas',
      [
        [0, 'hcy-goto-tab', { tab: 'holoteca', sub: 'simuladores' }],
        [320, 'hcy-abrir-simulador', { clave: 'orbitas' }],
      ],
    ],
  ])('%s: its events at their delays', (id, expected) => {
    run(id);
    expect(seen).toEqual(expected);
  });

  it('leaves the hand-overs a target that is not mounted yet reads', () => {
    run('alimentos');
    expect((window as { __hcyPendingDecoSub?: string }).__hcyPendingDecoSub).toBe('materia');
    run('navegante');
    expect((window as { __hcyPendingSimulador?: string }).__hcyPendingSimulador).toBe('navegante');
    run('medallas');
    expect(sessionStorage.getItem('hcy-sendero-view')).toBe('constelaciones');
  });

  it('a cancel stops the opening still waiting', () => {
    const cancel = runCommand(commandById('rachas')!.action);
    cancel();
    vi.advanceTimersByTime(1000);
    expect(seen.map(([, name]) => name)).toEqual(['hcy-goto-tab']);
  });

  it('changes the theme and the sound', () => {
    run('temaClaro');
    expect(theme.state().base).toBe('light');
    run('temaCambia');
    expect(theme.state().base).toBe('dark');
    run('nocturnoOn');
    expect(theme.state().night).toBe(true);
    run('nocturnoOff');
    expect(theme.state().night).toBe(false);
    run('sonidoOff');
    run('sonidoOn');
    expect(vi.mocked(setSound).mock.calls).toEqual([[false], [true]]);
  });

  it('haptics on: a medium pulse, then a light one 140 ms later; off: a light pulse, then quiet', () => {
    runCommand(commandById('hapticaOn')!.action);
    expect(vi.mocked(setHaptics).mock.calls).toEqual([[true]]);
    expect(vi.mocked(haptic).mock.calls).toEqual([['medium']]);
    vi.advanceTimersByTime(HAPTIC_SECOND_PULSE_MS - 1);
    expect(vi.mocked(haptic)).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    expect(vi.mocked(haptic).mock.calls).toEqual([['medium'], ['light']]);

    vi.mocked(haptic).mockClear();
    runCommand(commandById('hapticaOff')!.action);
    expect(vi.mocked(haptic).mock.invocationCallOrder[0]).toBeLessThan(
      vi.mocked(setHaptics).mock.invocationCallOrder[1]!,
    );
    expect(vi.mocked(setHaptics).mock.calls.at(-1)).toEqual([false]);
  });

  it('back: a screen that takes it keeps the shell from going back', () => {
    const off = on('hcy-atras', (d) => {
      if (d) d.atendido = true;
    });
    run('atras');
    off();
    expect(seen.map(([, name]) => name)).toEqual(['hcy-atras']);
  });

  it('back: with no screen taking it, the shell goes back', () => {
    run('atras');
    expect(seen.map(([, name, d]) => [name, d])).toEqual([
      ['hcy-atras', { atendido: false }],
      ['hcy-atras-shell', undefined],
    ]);
  });

  it('switches the language, asks the voice node for help and to stop listening', () => {
    run('idiomaEn');
    expect(getLang()).toBe('en');
    run('idiomaEs');
    expect(getLang()).toBe('es');
    const onHelp = vi.fn();
    const onStopListening = vi.fn();
    run('ayuda', { onHelp, onStopListening });
    expect(onHelp).toHaveBeenCalledTimes(1);
    run('apagarVoz', { onHelp, onStopListening });
    expect(onStopListening).toHaveBeenCalledTimes(1);
  });
});
