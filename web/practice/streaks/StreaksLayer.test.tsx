import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emit, on } from '../../core/events';
import { setLang } from '../../core/i18n';
import type { Caller } from './api';
import type { Streak } from './model';
import { createStreaksStore } from './store';
import { StreaksLayer } from './StreaksLayer';
import { activeVoiceContext } from '../../core/voiceContext';
import { feedback } from '../../core/sensory';

vi.mock('../../core/sensory', () => ({ feedback: vi.fn(), haptic: vi.fn() }));

const DAY = 86_400_000;
const ago = (ms: number) => new Date(Date.now() - ms).toISOString();

function racha(id: string, title: string, startedAgo: number, extra: Partial<Streak> = {}): Streak {
  return { id, title, started_at: ago(startedAgo), paused_at: null, best_seconds: 0, history: [], ...extra };
}

type Writes = Record<string, (params: Record<string, unknown>) => unknown>;

function server(list: Streak[], writes: Writes = {}) {
  const calls: string[] = [];
  const sent: Array<[string, Record<string, unknown>]> = [];
  const call: Caller = async (action, params) => {
    calls.push(action);
    sent.push([action, params]);
    if (action === 'get_my_rachas') return { rachas: list };
    return writes[action]?.(params) ?? null;
  };
  return { call, calls, sent };
}

async function settle() {
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

async function mount(list: Streak[], writes: Writes = {}) {
  const s = server(list, writes);
  const store = createStreaksStore({ memberId: 'u', call: s.call, wait: async () => {} });
  const onClose = vi.fn();
  render(<StreaksLayer onClose={onClose} store={store} />);
  await settle();
  return { ...s, store, onClose };
}

describe('streaks layer', () => {
  beforeEach(() => {
    localStorage.clear();
    setLang('es');
  });
  afterEach(() => cleanup());

  it('shows each counter with its big display, pause mark and record line', async () => {
    await mount([
      racha('a', 'Cero azúcar', 3 * DAY + 60_000),
      racha('b', 'Sin pantallas', 2 * DAY, { paused_at: ago(DAY), best_seconds: 10 * 86400 }),
    ]);
    const cards = screen.getAllByTestId('racha-card');
    expect(cards.map((c) => within(c).getByTestId('racha-valor').textContent)).toEqual(['3', '1']);
    const paused = cards[1]!;
    expect(within(paused).getByText('En pausa')).toBeTruthy();
    expect(within(paused).getByTestId('racha-record').textContent).toBe('Récord · 10 días');
    expect(within(cards[0]!).queryByTestId('racha-record')).toBeNull();
  });

  it('sorts by elapsed time, stores the choice, and shows the chips only with two or more', async () => {
    await mount([racha('a', 'Corta', 3_600_000), racha('b', 'Larga', 9 * DAY)]);
    const titles = () => screen.getAllByTestId('racha-card').map((c) => c.querySelector('h3')?.textContent);
    expect(titles()).toEqual(['Larga', 'Corta']);
    fireEvent.click(screen.getByRole('radio', { name: 'Menor tiempo' }));
    expect(titles()).toEqual(['Corta', 'Larga']);
    expect(localStorage.getItem('hcy-rachas-sort')).toBe('asc');
    cleanup();
    await mount([racha('a', 'Sola', DAY)]);
    expect(screen.queryByRole('radio')).toBeNull();
  });

  it('shows the empty state after loading nothing', async () => {
    await mount([]);
    const empty = screen.getByTestId('rachas-vacio');
    expect(within(empty).getByText('Aún no tienes rachas')).toBeTruthy();
    expect(within(empty).getByRole('button').textContent).toBe('+ Crear mi primera racha');
  });

  it('fetches again on hcy-rachas-refresh, registers its voice context, and announces itself', async () => {
    const seen: string[] = [];
    const offs = [on('hcy-immersive-on', () => seen.push('on')), on('hcy-immersive-off', () => seen.push('off'))];
    const { calls } = await mount([racha('a', 'Cero azúcar', DAY), racha('b', 'Meditar', 2 * DAY)]);
    expect(activeVoiceContext()).toEqual({
      capa_activa: 'rachas',
      lista_visible: [
        { n: 1, titulo: 'Meditar' },
        { n: 2, titulo: 'Cero azúcar' },
      ],
    });
    const before = calls.length;
    emit('hcy-rachas-refresh');
    await settle();
    expect(calls.length).toBe(before + 1);
    cleanup();
    expect(activeVoiceContext().capa_activa).toBeNull();
    expect(seen).toEqual(['on', 'off']);
    offs.forEach((off) => off());
  });

  it('closes when the member signs out', async () => {
    const { onClose } = await mount([racha('a', 'Cero azúcar', DAY)]);
    emit('hcy-signout-complete');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('opens the create sheet with the wheels and enables sealing only with a name', async () => {
    await mount([]);
    fireEvent.click(screen.getByRole('button', { name: 'Nueva racha' }));
    const sheet = screen.getByTestId('rachas-sheet');
    expect(within(sheet).getAllByRole('listbox')).toHaveLength(5);
    const confirm = within(sheet).getByTestId('rachas-confirmar') as HTMLButtonElement;
    expect(confirm.disabled).toBe(true);
    const input = within(sheet).getByPlaceholderText('Ej. Cero azúcar') as HTMLInputElement;
    fireEvent.input(input, { target: { value: '   ' } });
    expect(confirm.disabled).toBe(true);
    fireEvent.input(input, { target: { value: 'x'.repeat(75) } });
    expect(input.value).toHaveLength(60);
    expect(confirm.disabled).toBe(false);
  });

  it('seals a new counter with a burst of light, or shows the error and keeps the sheet', async () => {
    let refuse = true;
    const { sent } = await mount([], {
      create_racha: (p) =>
        refuse ? { ok: false, error: 'title_too_long' } : { ok: true, racha: racha('n', String(p.p_title), 3 * DAY) },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Nueva racha' }));
    fireEvent.input(screen.getByPlaceholderText('Ej. Cero azúcar'), { target: { value: '  Cero azúcar ' } });
    fireEvent.click(screen.getByTestId('rachas-confirmar'));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('No se pudo guardar. Inténtalo de nuevo.');
    expect(screen.getByTestId('rachas-sheet')).toBeTruthy();

    refuse = false;
    fireEvent.click(screen.getByTestId('rachas-confirmar'));
    await settle();
    expect(screen.queryByTestId('rachas-sheet')).toBeNull();
    expect(vi.mocked(feedback)).toHaveBeenCalledWith('revelacion');
    expect(document.querySelector('.rch-burst')).not.toBeNull();
    expect(screen.getByTestId('racha-card').querySelector('.rch-card__count')?.textContent).toBe('3 días');
    const [, params] = sent.filter(([a]) => a === 'create_racha')[1]!;
    expect(params.p_title).toBe('Cero azúcar');
    expect(Date.parse(String(params.p_started_at))).toBeLessThanOrEqual(Date.now());
  });

  it.each([
    ['never opened', false],
    ['opened and left untouched', true],
  ])('an edit whose wheels were %s sends the title only', async (_how, open) => {
    // A start off the wheels' 5-minute steps: reading it back from the wheels would move it.
    const { sent } = await mount([racha('a', 'Leer', 5 * DAY + 2 * 60_000 + 1234)], {
      update_racha: (p) => ({ ok: true, racha: racha('a', String(p.p_title), 5 * DAY) }),
    });
    fireEvent.keyDown(screen.getByRole('button', { name: 'Editar Leer' }), { key: 'Enter' });
    if (open) fireEvent.click(screen.getByTestId('rachas-ajustar'));
    fireEvent.input(screen.getByDisplayValue('Leer'), { target: { value: 'Leer cada noche' } });
    fireEvent.click(screen.getByRole('button', { name: 'Guardar cambios' }));
    await settle();
    expect(sent.find(([a]) => a === 'update_racha')?.[1]).toEqual({ p_racha_id: 'a', p_title: 'Leer cada noche' });
    expect(vi.mocked(feedback)).toHaveBeenCalledWith('toque');
  });

  it('an edit that moves one wheel of a start older than the year wheel keeps its year', async () => {
    const year = new Date().getFullYear() - 15;
    const started = new Date(year, 2, 10, 9, 30);
    const { sent } = await mount([racha('a', 'Leer', Date.now() - started.getTime())], {
      update_racha: (p) => ({ ok: true, racha: racha('a', 'Leer', Date.now() - Date.parse(String(p.p_started_at))) }),
    });
    fireEvent.keyDown(screen.getByRole('button', { name: 'Editar Leer' }), { key: 'Enter' });
    fireEvent.click(screen.getByTestId('rachas-ajustar'));
    const sheet = screen.getByTestId('rachas-sheet');
    expect(sheet.querySelector('[data-wheel="year"]')?.getAttribute('aria-activedescendant')).toBe(`rch-w-year-${year}`);
    fireEvent.keyDown(sheet.querySelector('[data-wheel="hour"]')!, { key: 'ArrowDown' });
    fireEvent.click(screen.getByRole('button', { name: 'Guardar cambios' }));
    await settle();
    const params = sent.find(([a]) => a === 'update_racha')?.[1];
    expect(new Date(String(params?.p_started_at))).toEqual(new Date(year, 2, 10, 10, 30));
  });

  it('asks before deleting on a long press', async () => {
    await mount([racha('a', 'Cero azúcar', DAY)]);
    vi.useFakeTimers();
    try {
      const card = screen.getByRole('button', { name: 'Editar Cero azúcar' });
      fireEvent.pointerDown(card, { button: 0, pointerId: 1, clientX: 10, clientY: 10 });
      await act(async () => {
        vi.advanceTimersByTime(460);
      });
      fireEvent.pointerUp(card, { pointerId: 1, clientX: 10, clientY: 10 });
      expect(screen.getByRole('alertdialog', { name: '¿Eliminar esta racha?' })).toBeTruthy();
      expect(screen.queryByTestId('rachas-sheet')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
