import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emit } from '../../core/events';
import { handOver } from '../../core/handover';
import { setLang } from '../../core/i18n';
import { feedback, haptic } from '../../core/sensory';
import type { RealityApi } from './api';
import type { Answer, Vision } from './model';
import { RealityLayer } from './RealityLayer';
import { cacheKey, createRealityStore } from './store';

vi.mock('../../core/sensory', () => ({ feedback: vi.fn(), haptic: vi.fn() }));
vi.mock('../../core/gateway', () => ({ recordNav: vi.fn() }));

const SEALED = { nombre: 'Aurora', sellada_at: '2026-03-01T12:00:00Z', version_count: 1 };
const answer = (angle_key: string, body: string, sort_order = 0): Answer => ({
  angle_key,
  pilar: angle_key.startsWith('custom_') ? '' : angle_key,
  prompt_custom: angle_key.startsWith('custom_') ? '¿Dónde vives?' : '',
  body,
  sort_order,
});

/** A server keeping the vision as the local services do. */
function server(initial: Vision) {
  let v: Vision = structuredClone(initial);
  const calls: Array<[string, Record<string, unknown>]> = [];
  const api: RealityApi = {
    upload: async () => null,
    action: async (action, p) => {
      calls.push([action, p]);
      switch (action) {
        case 'get_my_vision':
          return v;
        case 'upsert_vision_answer': {
          const a = {
            ...answer(String(p.p_angle_key), String(p.p_body), Number(p.p_sort_order)),
            prompt_custom: String(p.p_prompt_custom),
          };
          v = { ...v, answers: [...v.answers.filter((x) => x.angle_key !== a.angle_key), a] };
          return { ok: true, answer: a };
        }
        case 'seal_vision':
          v = {
            ...v,
            board: { ...SEALED, nombre: String(p.p_nombre), version_count: v.board?.version_count || 1 },
          };
          return { ok: true, board: v.board };
        case 'reanchor_vision':
          v = { ...v, board: { nombre: v.board?.nombre ?? '', version_count: (v.board?.version_count ?? 0) + 1 } };
          return { ok: true, version_count: v.board?.version_count };
        case 'upsert_day_task':
          return { ok: true, task: { id: 'pv_1' } };
        case 'grant_contemplacion_bonus':
          return { ok: true, granted: true, points: 10 };
        default:
          return null;
      }
    },
  };
  return { api, calls, sent: (name: string) => calls.filter(([a]) => a === name).map(([, p]) => p) };
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(0);
  });
}
async function pass(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function mount(initial: Vision) {
  const s = server(initial);
  const store = createRealityStore({ memberId: 'u', api: s.api, wait: async () => {} });
  render(<RealityLayer onClose={vi.fn()} store={store} />);
  await settle();
  return s;
}

const step = () => screen.getByTestId('rl-ceremonia').getAttribute('data-paso');
const click = async (id: string) => {
  fireEvent.click(screen.getByTestId(id));
  await settle();
};
const type = (id: string, value: string) => fireEvent.input(screen.getByTestId(id), { target: { value } });

describe('chosen reality layer', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    setLang('es');
    vi.mocked(feedback).mockClear();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('a stored copy from before the seal gives way to the sealed board the server answers', async () => {
    const answers = [answer('fisico', 'Me muevo cada mañana')];
    localStorage.setItem(cacheKey('u'), JSON.stringify({ board: null, answers, photos: [] }));
    await mount({ board: SEALED, answers, photos: [] });
    expect(screen.queryByTestId('rl-ceremonia')).toBeNull();
    expect(screen.getByTestId('rl-nombre-tablero').textContent).toBe('Aurora');
    await click('rl-menu');
    await click('rl-reanclar');
    fireEvent.click(screen.getByRole('button', { name: 'Re-anclar' }));
    await settle();
    expect(step()).toBe('intro');
  });

  it('goes through the ceremony: anchors, skips, goes back, adds an own angle, seals, and bridges to a mission', async () => {
    const s = await mount({ board: null, answers: [], photos: [] });
    expect(step()).toBe('intro');
    expect(screen.getByTestId('rl-comenzar').textContent).toBe('Comenzar');
    await click('rl-comenzar');
    expect(step()).toBe('0');
    expect(screen.getByTestId('rl-anclar')).toHaveProperty('disabled', true);
    // The server keeps at most 4,000 characters and refuses more: the field stops there.
    expect(screen.getByTestId('rl-respuesta').getAttribute('maxlength')).toBe('4000');
    type('rl-respuesta', '  Me muevo cada mañana ');
    await click('rl-anclar');
    expect(s.sent('upsert_vision_answer')).toEqual([
      {
        p_angle_key: 'fisico',
        p_pilar: 'fisico',
        p_prompt_custom: '',
        p_body: 'Me muevo cada mañana',
        p_sort_order: 0,
      },
    ]);
    expect(feedback).toHaveBeenCalledWith('pulso');
    expect(step()).toBe('1');
    await click('rl-pasar');
    expect(step()).toBe('2');
    await click('rl-atras');
    await click('rl-atras');
    expect(step()).toBe('0');
    expect((screen.getByTestId('rl-respuesta') as HTMLTextAreaElement).value).toBe('Me muevo cada mañana');
    await click('rl-atras');
    expect(screen.getByTestId('rl-comenzar').textContent).toBe('Continuar mi visión');
    await click('rl-comenzar');
    for (let i = 0; i < 6; i++) await click('rl-pasar');
    expect(step()).toBe('custom');

    expect(screen.getByTestId('rl-propio-respuesta').getAttribute('maxlength')).toBe('4000');
    type('rl-propio-pregunta', '¿Dónde vives?');
    expect(screen.getByTestId('rl-propio-agregar')).toHaveProperty('disabled', true);
    type('rl-propio-respuesta', 'Frente al mar');
    await click('rl-propio-agregar');
    const own = s.sent('upsert_vision_answer')[1]!;
    expect(own).toMatchObject({
      p_pilar: '',
      p_prompt_custom: '¿Dónde vives?',
      p_body: 'Frente al mar',
      p_sort_order: 11,
    });
    expect(String(own.p_angle_key)).toMatch(/^custom_[0-9a-z]+$/);
    expect(screen.getByTestId('rl-propio-agregar').textContent).toBe('Agregar otro');

    await click('rl-seguir');
    type('rl-nombre-campo', '  Aurora  ');
    await click('rl-sellar');
    expect(s.sent('seal_vision')).toEqual([{ p_nombre: 'Aurora' }]);
    expect(step()).toBe('sealed');
    expect(feedback).toHaveBeenCalledWith('revelacion');
    await pass(2599);
    expect(step()).toBe('sealed');
    await pass(1);
    expect(step()).toBe('bridge');
    expect(screen.getByTestId('rl-puente').textContent).toContain('«Aurora»');
    expect(screen.getByTestId('rl-crear')).toHaveProperty('disabled', true);
    type('rl-puente-campo', 'Caminar al amanecer');
    await click('rl-crear');
    expect(s.sent('upsert_day_task')).toMatchObject([
      { p_id: null, p_title: 'Caminar al amanecer', p_pilar: '', p_is_primary: false },
    ]);
    expect(screen.getByTestId('rl-puente-estado').textContent).toBe('Misión creada en tu Plan de Vuelo');
    expect(feedback).toHaveBeenCalledWith('logro');
    await pass(1600);
    expect(screen.queryByTestId('rl-ceremonia')).toBeNull();
    expect(screen.getByTestId('rl-nombre-tablero').textContent).toBe('Aurora');
    expect(screen.getAllByTestId('rl-estrella')).toHaveLength(2);
  });

  it('takes a dictation left in the slot before it opened, appending after a line break', async () => {
    handOver('__hcyPendingRealidad', { op: 'dictar', angulo: 'mental', texto: 'Decido con calma' });
    const s = await mount({
      board: SEALED,
      answers: [answer('mental', 'Mi mente está clara', 1)],
      photos: [],
    });
    expect(s.sent('upsert_vision_answer')).toEqual([
      {
        p_angle_key: 'mental',
        p_pilar: 'mental',
        p_prompt_custom: '',
        p_body: 'Mi mente está clara\nDecido con calma',
        p_sort_order: 1,
      },
    ]);
    expect(feedback).toHaveBeenCalledWith('pulso');
  });

  it('contemplates on the voice action: timed slides, then the bonus asked once and shown as +n', async () => {
    const s = await mount({ board: SEALED, answers: [answer('fisico', 'a'.repeat(300))], photos: [] });
    act(() => emit('hcy-realidad-accion', { op: 'contemplar' }));
    await settle();
    const slide = () => screen.getByTestId('rl-contemplacion').getAttribute('data-slide');
    expect(slide()).toBe('0');
    await pass(6200);
    expect(slide()).toBe('1');
    await pass(10_399);
    expect(slide()).toBe('1');
    await pass(1);
    expect(slide()).toBe('2');
    await pass(5200);
    expect(slide()).toBe('fin');
    await settle();
    expect(screen.getByTestId('rl-cont-puntos').textContent).toBe('+10 fotones');
    expect(s.sent('grant_contemplacion_bonus')).toHaveLength(1);
    await pass(60_000);
    expect(s.sent('grant_contemplacion_bonus')).toHaveLength(1);
  });

  it('asks to remove a photo held for 500 ms, and not when the finger moved more than 12 px', async () => {
    await mount({
      board: SEALED,
      answers: [],
      photos: [{ id: 'f1', url: 'https://m/1.jpg', angle_key: '' }],
    });
    const photo = screen.getByTestId('rl-foto');
    fireEvent.pointerDown(photo, { button: 0, clientX: 100, clientY: 100 });
    fireEvent.pointerMove(photo, { clientX: 110, clientY: 110 });
    await pass(500);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    fireEvent.pointerUp(photo);
    fireEvent.pointerDown(photo, { button: 0, clientX: 100, clientY: 100 });
    fireEvent.pointerMove(photo, { clientX: 105, clientY: 108 });
    await pass(499);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    await pass(1);
    expect(screen.getByRole('alertdialog').textContent).toContain('¿Quitar esta foto?');
    expect(haptic).toHaveBeenCalledWith('medium');
  });

  it('a photo held while the layer closes asks nothing afterwards', async () => {
    await mount({ board: SEALED, answers: [], photos: [{ id: 'f1', url: 'https://m/1.jpg', angle_key: '' }] });
    vi.mocked(haptic).mockClear();
    fireEvent.pointerDown(screen.getByTestId('rl-foto'), { button: 0, clientX: 100, clientY: 100 });
    cleanup();
    await pass(500);
    expect(haptic).not.toHaveBeenCalled();
  });
});
