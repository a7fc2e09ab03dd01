import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emit } from '../../core/events';
import { setLang } from '../../core/i18n';
import { feedback } from '../../core/sensory';
import { practiceDay, addDays } from '../practiceDay';
import type { Caller } from './api';
import { FlightPlanLayer, NOTE_MS } from './FlightPlanLayer';
import { dayTask } from './fixtures';
import type { DayTask } from './model';
import { createPlanStore } from './store';
import { TODAY_CHECK_MS } from '../useClock';

vi.mock('../../core/sensory', () => ({ feedback: vi.fn(), haptic: vi.fn() }));

const today = practiceDay();
const task = (id: string, extra: Partial<DayTask> = {}) => dayTask(id, { task_date: today, ...extra });

/** A server keeping its own list, answering like the local services. */
function server(initial: DayTask[], limit = 20) {
  let list = initial.slice();
  const calls: string[] = [];
  const call: Caller = async (action, p) => {
    calls.push(action);
    const find = () => list.find((t) => t.id === p.p_id)!;
    switch (action) {
      case 'get_my_day_tasks':
        return { tasks: list };
      case 'upsert_day_task': {
        if ([...String(p.p_title)].length > 200) return { ok: false, error: 'title_too_long' };
        if (list.filter((t) => t.task_date === p.p_task_date).length >= limit)
          return { ok: false, error: 'limit_max' };
        const made = task(`pv_${list.length + 1}`, {
          title: String(p.p_title),
          task_date: String(p.p_task_date),
          sort_order: 99,
        });
        list = [...list, made];
        return { ok: true, task: made };
      }
      case 'toggle_day_task': {
        const t = find();
        const next = { ...t, done_at: t.done_at ? null : new Date().toISOString() };
        list = list.map((x) => (x.id === t.id ? next : x));
        return { ok: true, task: next };
      }
      case 'move_day_task': {
        const next = { ...find(), task_date: String(p.p_task_date) };
        list = list.map((x) => (x.id === next.id ? next : x));
        return { ok: true, task: next };
      }
      case 'grant_plan_vuelo_bonus':
        return { ok: true, granted: true };
      default:
        return null;
    }
  };
  return { call, calls, count: (a: string) => calls.filter((c) => c === a).length };
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
  });
}

async function mount(list: DayTask[], limit?: number) {
  const s = server(list, limit);
  const store = createPlanStore({ memberId: 'u', call: s.call, wait: async () => {} });
  render(<FlightPlanLayer onClose={vi.fn()} store={store} />);
  await settle();
  return s;
}

const rows = () =>
  screen.queryAllByTestId('pv-row').map((r) => within(r).getByTestId('pv-row-title').textContent);

describe('flight plan layer', () => {
  beforeEach(() => {
    localStorage.clear();
    setLang('es');
    vi.mocked(feedback).mockClear();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('adds with Enter in the same row the answer keeps, and a 21st mission shows the limit for 2.8 s and adds nothing', async () => {
    await mount([]);
    expect(screen.getByTestId('pv-vacio').textContent).toContain('Tu día está despejado');
    const field = screen.getByTestId('pv-composer');
    fireEvent.input(field, { target: { value: '  Regar las plantas ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    const shownAtOnce = screen.getByTestId('pv-row');
    await settle();
    expect(rows()).toEqual(['Regar las plantas']);
    // The server's answer names the mission without replacing its row (a press on it is kept).
    expect(screen.getByTestId('pv-row')).toBe(shownAtOnce);
    expect((field as HTMLTextAreaElement).value).toBe('');
    expect(screen.getByTestId('pv-progreso').textContent).toBe('0/1 selladas');

    cleanup();
    await mount(
      Array.from({ length: 20 }, (_, i) => task(`t${i}`)),
      20,
    );
    vi.useFakeTimers();
    fireEvent.input(screen.getByTestId('pv-composer'), { target: { value: 'Una más' } });
    fireEvent.click(screen.getByTestId('pv-agregar'));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screen.getByTestId('pv-aviso').textContent).toContain('ya tiene 20 misiones');
    expect(rows()).toHaveLength(20);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(NOTE_MS);
    });
    expect(screen.getByTestId('pv-aviso').textContent).toBe('');
  });

  it('celebrates each time today becomes complete, and asks the bonus once', async () => {
    const s = await mount([task('a', { done_at: '2026-03-01T10:00:00.000Z' }), task('b')]);
    expect(screen.queryByTestId('pv-completo')).toBeNull();
    const seal = () => fireEvent.click(screen.getAllByTestId('pv-sellar')[0]!);
    seal();
    await settle();
    expect(screen.getByTestId('pv-completo')).toBeTruthy();
    expect(vi.mocked(feedback).mock.calls.filter(([c]) => c === 'logro')).toHaveLength(1);
    expect(s.count('grant_plan_vuelo_bonus')).toBe(1);

    fireEvent.click(screen.getAllByTestId('pv-sellar')[1]!); // un-seal b
    await settle();
    expect(screen.queryByTestId('pv-completo')).toBeNull();
    seal();
    await settle();
    expect(screen.getByTestId('pv-completo')).toBeTruthy();
    expect(vi.mocked(feedback).mock.calls.filter(([c]) => c === 'logro')).toHaveLength(2);
    expect(s.count('grant_plan_vuelo_bonus')).toBe(1);
  });

  it('opens the still-open panel once, obeys the voice node while open, and closes when none remain', async () => {
    await mount([
      task('old', { task_date: addDays(today, -3), title: 'Llamar' }),
      task('older', { task_date: addDays(today, -1) }),
    ]);
    const panel = screen.getByTestId('pv-rollover');
    expect(
      within(panel)
        .getAllByTestId('pv-rollover-item')
        .map((i) => i.textContent),
    ).toEqual([expect.stringContaining('Hace 3 días'), expect.stringContaining('De ayer')]);
    expect((window as unknown as { __hcyRollover: unknown }).__hcyRollover).toEqual({
      abierto: true,
      items: [
        { id: 'old', title: 'Llamar', n: 1 },
        { id: 'older', title: 'older', n: 2 },
      ],
    });

    fireEvent.click(within(panel).getAllByTestId('pv-rollover-hoy')[0]!);
    await settle();
    expect(screen.getAllByTestId('pv-rollover-item')).toHaveLength(1);
    // A past date asked by voice becomes today.
    act(() => emit('hcy-plan-rollover', { op: 'reprogramar', ids: ['older'], fecha: addDays(today, -5) }));
    await settle();
    expect(screen.queryByTestId('pv-rollover')).toBeNull();
    expect(rows()).toEqual(['Llamar', 'older']);
  });

  it('shows the day the voice node asked for just before the layer opened, and any it asks for after', async () => {
    const selected = () =>
      document.querySelector('[data-pv-day][aria-pressed="true"]')?.getAttribute('data-pv-day');
    emit('hcy-plan-ver-dia', { fecha: addDays(today, 2) });
    await mount([]);
    expect(selected()).toBe(addDays(today, 2));
    expect(screen.getByTestId('pv-vacio').textContent).toContain('Nada planeado aún');
    act(() => emit('hcy-plan-ver-dia', { fecha: today }));
    expect(selected()).toBe(today);
    act(() => emit('hcy-plan-ver-dia', { fecha: addDays(today, 40) }));
    expect(selected()).toBe(today);
  });

  it('moves on to the new day at midnight, reading the new week, when left open on today', async () => {
    const selected = () =>
      document.querySelector('[data-pv-day][aria-pressed="true"]')?.getAttribute('data-pv-day');
    let now = Date.parse('2026-03-04T04:58:30Z'); // 23:58:30 of March 3 in the practice zone
    const s = server([
      task('a', { task_date: '2026-03-03', title: 'Hoy' }),
      task('b', { task_date: '2026-03-04', title: 'Mañana' }),
    ]);
    const store = createPlanStore({ memberId: 'u', call: s.call, now: () => now, wait: async () => {} });
    vi.useFakeTimers();
    render(<FlightPlanLayer onClose={vi.fn()} store={store} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(selected()).toBe('2026-03-03');
    expect(rows()).toEqual(['Hoy']);
    const reads = s.count('get_my_day_tasks');

    now += 120_000;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(TODAY_CHECK_MS);
    });
    expect(selected()).toBe('2026-03-04');
    expect(rows()).toEqual(['Mañana']);
    expect(s.count('get_my_day_tasks')).toBe(reads + 1);
  });

  it('keeps a title to the 200 characters the server takes, so a long mission is added instead of lost', async () => {
    await mount([]);
    const field = screen.getByTestId('pv-composer') as HTMLTextAreaElement;
    fireEvent.input(field, { target: { value: 'a'.repeat(199) + '😀' + 'b'.repeat(50) } });
    expect(field.value).toBe('a'.repeat(199));
    fireEvent.keyDown(field, { key: 'Enter' });
    await settle();
    expect(rows()).toEqual(['a'.repeat(199)]);
  });

  it('offers dictation only where speech recognition exists, appending after a space', async () => {
    await mount([]);
    expect(screen.queryByTestId('pv-dictar')).toBeNull();
    cleanup();

    let heard: ((e: unknown) => void) | null = null;
    class FakeRecognition {
      lang = '';
      continuous = false;
      interimResults = false;
      onresult: ((e: unknown) => void) | null = null;
      onend = null;
      onerror = null;
      start() {
        heard = this.onresult;
      }
      stop() {}
      abort() {}
    }
    vi.stubGlobal('SpeechRecognition', FakeRecognition);
    try {
      await mount([]);
      const field = screen.getByTestId('pv-composer') as HTMLTextAreaElement;
      fireEvent.input(field, { target: { value: 'Comprar' } });
      fireEvent.click(screen.getByTestId('pv-dictar'));
      expect(field.placeholder).toBe('Escuchando…');
      act(() => heard!({ results: { length: 1, 0: { length: 1, 0: { transcript: 'pan integral' } } } }));
      expect(field.value).toBe('Comprar pan integral');
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
