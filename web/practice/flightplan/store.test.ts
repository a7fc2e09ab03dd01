import { beforeEach, describe, expect, it, vi } from 'vitest';
import { on } from '../../core/events';
import type { Caller } from './api';
import { dayTask as task } from './fixtures';
import { bonusKey, cacheKey, createPlanStore } from './store';

// 23:30 on March 3 in Cancún.
const NOW = Date.parse('2026-03-04T04:30:00.000Z');
const TODAY = '2026-03-03';

type Handler = (params: Record<string, unknown>) => unknown;

function server(handlers: Record<string, Handler>) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const call: Caller = async (action, params) => {
    calls.push([action, params]);
    return handlers[action]?.(params) ?? null;
  };
  return { call, calls, count: (action: string) => calls.filter(([a]) => a === action).length };
}

function storeWith(handlers: Record<string, Handler>) {
  const s = server(handlers);
  const store = createPlanStore({ memberId: 'user_1', call: s.call, now: () => NOW, wait: async () => {} });
  return { ...s, store };
}

beforeEach(() => localStorage.clear());

describe('the plan store', () => {
  it('shows the stored copy at once, then stores the list read for today − 14 … today + 6', async () => {
    localStorage.setItem(cacheKey('user_1'), JSON.stringify([task('old')]));
    const { store, calls } = storeWith({ get_my_day_tasks: () => ({ tasks: [task('a'), task('b')] }) });
    expect(store.tasks.value.map((t) => t.id)).toEqual(['old']);
    expect(store.loaded.value).toBe(true);
    await store.load();
    expect(calls[0]).toEqual(['get_my_day_tasks', { p_from: '2026-02-17', p_to: '2026-03-09' }]);
    expect(store.tasks.value.map((t) => t.id)).toEqual(['a', 'b']);
    expect(JSON.parse(localStorage.getItem(cacheKey('user_1'))!)).toHaveLength(2);
  });

  it('adds locally at once and keeps the answered task in its place', async () => {
    let answer!: (v: unknown) => void;
    const { store, calls } = storeWith({ upsert_day_task: () => new Promise((r) => (answer = r)) });
    const sent = store.add('Regar', TODAY, 'fisico');
    expect(store.tasks.value).toMatchObject([
      { title: 'Regar', pilar: 'fisico', sort_order: 10, done_at: null },
    ]);
    expect(calls[0]).toEqual([
      'upsert_day_task',
      { p_id: null, p_title: 'Regar', p_task_date: TODAY, p_pilar: 'fisico', p_is_primary: false },
    ]);
    answer({ ok: true, task: task('pv_1', { title: 'Regar', pilar: 'fisico' }) });
    await sent;
    expect(store.tasks.value.map((t) => t.id)).toEqual(['pv_1']);
  });

  it.each([
    ['refused for the day limit', { ok: false, error: 'limit_max' }, 'limit_max'],
    ['failed', null, null],
  ])('takes a new task out again when %s', async (_name, answer, error) => {
    localStorage.setItem(cacheKey('user_1'), JSON.stringify([task('a')]));
    const { store } = storeWith({ upsert_day_task: () => answer });
    expect(await store.add('Una más', TODAY, '')).toEqual({ ok: false, error });
    expect(store.tasks.value.map((t) => t.id)).toEqual(['a']);
    expect(JSON.parse(localStorage.getItem(cacheKey('user_1'))!)).toHaveLength(1);
  });

  it('puts a sealed, moved or let-go task back as it was when the server does not take it', async () => {
    const a = task('a');
    localStorage.setItem(cacheKey('user_1'), JSON.stringify([a, task('b')]));
    const { store } = storeWith({ toggle_day_task: () => null });
    const sealing = store.toggle('a');
    expect(store.tasks.value[0]!.done_at).not.toBeNull();
    await sealing;
    expect(store.tasks.value[0]).toEqual(a);

    await store.move('a', '2026-03-05');
    expect(store.tasks.value[0]).toEqual(a);
    await store.remove('b');
    expect(store.tasks.value.map((t) => t.id).sort()).toEqual(['a', 'b']);
  });

  it('keeps a let-go task out when a load read before the delete lands while it is on its way', async () => {
    localStorage.setItem(cacheKey('user_1'), JSON.stringify([task('a'), task('b')]));
    let listed!: (v: unknown) => void;
    let deleted!: (v: unknown) => void;
    const { store } = storeWith({
      get_my_day_tasks: () => new Promise((r) => (listed = r)),
      delete_day_task: () => new Promise((r) => (deleted = r)),
    });
    const loading = store.load();
    await Promise.resolve();
    const removing = store.remove('a');
    listed({ tasks: [task('a'), task('b')] });
    await loading;
    deleted({ ok: true, id: 'a' });
    await removing;
    expect(store.tasks.value.map((t) => t.id)).toEqual(['b']);
  });

  it.each([
    ['let go', (s: ReturnType<typeof createPlanStore>) => s.remove('a'), true],
    ['sealed', (s: ReturnType<typeof createPlanStore>) => s.toggle('a'), false],
    ['moved', (s: ReturnType<typeof createPlanStore>) => s.move('a', '2026-03-05'), false],
    ['edited', (s: ReturnType<typeof createPlanStore>) => s.edit('a', 'Otra', ''), false],
  ])('takes out a task %s that the server no longer has', async (_name, act, ok) => {
    localStorage.setItem(cacheKey('user_1'), JSON.stringify([task('a'), task('b')]));
    const gone = () => ({ ok: false, error: 'not_found' });
    const { store } = storeWith({
      delete_day_task: gone,
      toggle_day_task: gone,
      move_day_task: gone,
      upsert_day_task: gone,
    });
    expect((await act(store)).ok).toBe(ok);
    expect(store.tasks.value.map((t) => t.id)).toEqual(['b']);
    expect(JSON.parse(localStorage.getItem(cacheKey('user_1'))!)).toHaveLength(1);
  });

  it('sends a reorder only when the order changed, numbering position × 10', async () => {
    localStorage.setItem(
      cacheKey('user_1'),
      JSON.stringify([task('a', { sort_order: 10 }), task('b', { sort_order: 20 })]),
    );
    const { store, count, calls } = storeWith({
      reorder_day_tasks: () => ({
        ok: true,
        tasks: [task('b', { sort_order: 10 }), task('a', { sort_order: 20 })],
      }),
    });
    expect(await store.reorder(TODAY, ['a', 'b'])).toBeNull();
    expect(count('reorder_day_tasks')).toBe(0);
    const sent = store.reorder(TODAY, ['b', 'a']);
    expect(store.tasks.value.map((t) => [t.id, t.sort_order])).toEqual([
      ['a', 20],
      ['b', 10],
    ]);
    await sent;
    expect(calls[0]).toEqual(['reorder_day_tasks', { p_ids: ['b', 'a'] }]);
  });
});

describe("today's bonus", () => {
  it('is asked once a day, after the seal that completed the day reached the server', async () => {
    localStorage.setItem(cacheKey('user_1'), JSON.stringify([task('a')]));
    const order: string[] = [];
    let sealed!: (v: unknown) => void;
    const { store, count } = storeWith({
      toggle_day_task: () => new Promise((r) => (sealed = r)),
      grant_plan_vuelo_bonus: () => (order.push('bonus'), { ok: true, granted: true }),
    });
    const refreshed = vi.fn();
    const off = on('hcy-home-refresh', refreshed);

    void store.toggle('a');
    const asked = store.askBonus();
    await Promise.resolve();
    expect(count('grant_plan_vuelo_bonus')).toBe(0);
    order.push('sealed');
    sealed({ ok: true, task: task('a', { done_at: '2026-03-04T04:30:00.000Z' }) });
    await asked;
    expect(order).toEqual(['sealed', 'bonus']);
    expect(localStorage.getItem(bonusKey('user_1', TODAY))).toBe('1');
    expect(refreshed).toHaveBeenCalledTimes(1);

    // Un-sealed and sealed again the same day: no second ask.
    await store.askBonus();
    expect(count('grant_plan_vuelo_bonus')).toBe(1);
    off();
  });

  it('is asked again next time when the call failed', async () => {
    localStorage.setItem(
      cacheKey('user_1'),
      JSON.stringify([task('a', { done_at: '2026-03-03T20:00:00.000Z' })]),
    );
    const answers: unknown[] = [null, { ok: true, granted: true }];
    const { store, count } = storeWith({ grant_plan_vuelo_bonus: () => answers.shift() });
    await store.askBonus();
    expect(localStorage.getItem(bonusKey('user_1', TODAY))).toBeNull();
    await store.askBonus();
    expect(count('grant_plan_vuelo_bonus')).toBe(2);
    expect(localStorage.getItem(bonusKey('user_1', TODAY))).toBe('1');
  });

  it('is not asked when the seal was refused and the day is open again', async () => {
    localStorage.setItem(cacheKey('user_1'), JSON.stringify([task('a')]));
    const { store, count } = storeWith({ toggle_day_task: () => ({ ok: false, error: 'not_found' }) });
    void store.toggle('a');
    await store.askBonus();
    expect(count('grant_plan_vuelo_bonus')).toBe(0);
  });
});
