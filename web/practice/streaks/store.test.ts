import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fetchWithAttempts, LOAD_WAITS_MS, type Caller } from './api';
import { cacheKey, createStreaksStore, readSort, SORT_KEY } from './store';
import type { Streak } from './model';

const NOW = Date.parse('2025-05-20T12:00:00.000Z');
const r1: Streak = { id: 'a', title: 'Cero azúcar', started_at: '2025-05-17T12:00:00.000Z', paused_at: null, best_seconds: 0, history: [] };
const r2: Streak = { id: 'b', title: 'Sin pantallas', started_at: '2025-05-19T12:00:00.000Z', paused_at: null, best_seconds: 900_000, history: [] };

function scripted(answers: unknown[]): Caller & { calls: Array<[string, Record<string, unknown>]> } {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const fn = (async (action: string, params: Record<string, unknown>) => {
    calls.push([action, params]);
    return answers.length ? answers.shift() : null;
  }) as Caller & { calls: typeof calls };
  fn.calls = calls;
  return fn;
}

beforeEach(() => localStorage.clear());

describe('loading with four attempts', () => {
  it('waits 0, 700, 1,400 and 2,400 ms and gives up after the fourth empty answer', async () => {
    const call = scripted([null, null, null, null, { rachas: [] }]);
    const waits: number[] = [];
    const result = await fetchWithAttempts(call, async (ms) => void waits.push(ms));
    expect(result).toBeNull();
    expect(call.calls).toHaveLength(4);
    expect([0, ...waits]).toEqual([...LOAD_WAITS_MS]);
  });

  it('the first answer with a list wins', async () => {
    const call = scripted([null, { ok: true }, { rachas: [r1] }, { rachas: [r2] }]);
    const result = await fetchWithAttempts(call, async () => {});
    expect(result).toEqual({ rachas: [r1] });
    expect(call.calls).toHaveLength(3);
  });

  it('an answer carrying an error stops the retries', async () => {
    const call = scripted([{ error: 'rate_limited' }, { rachas: [r1] }]);
    expect(await fetchWithAttempts(call, async () => {})).toEqual({ error: 'rate_limited' });
    expect(call.calls).toHaveLength(1);
  });
});

describe('the member store', () => {
  it('shows the stored copy at once, then caches the answered list under the member key', async () => {
    localStorage.setItem(cacheKey('user_1'), JSON.stringify([r2]));
    const store = createStreaksStore({ memberId: 'user_1', call: scripted([{ rachas: [r1, r2] }]), wait: async () => {} });
    expect(store.list.value.map((r) => r.id)).toEqual(['b']);
    expect(store.loaded.value).toBe(true);
    await store.load();
    expect(store.list.value.map((r) => r.id)).toEqual(['a', 'b']);
    expect(JSON.parse(localStorage.getItem('hcy-rachas-user_1') ?? '[]')).toHaveLength(2);
  });

  it('a load that never succeeds leaves the cached list', async () => {
    localStorage.setItem(cacheKey('user_1'), JSON.stringify([r2]));
    const store = createStreaksStore({ memberId: 'user_1', call: scripted([]), wait: async () => {} });
    await store.load();
    expect(store.list.value).toEqual([r2]);
  });

  it('sends the documented parameters and appends a created counter', async () => {
    const created = { ...r1, id: 'c' };
    const call = scripted([{ ok: true, racha: created }]);
    const store = createStreaksStore({ memberId: 'u', call });
    const result = await store.create('Cero azúcar', r1.started_at);
    expect(result.ok).toBe(true);
    expect(call.calls[0]).toEqual(['create_racha', { p_title: 'Cero azúcar', p_started_at: r1.started_at }]);
    expect(store.list.value.map((r) => r.id)).toEqual(['c']);
  });

  it('an edit without an adjusted start sends the title only', async () => {
    const call = scripted([{ ok: true, racha: { ...r1, title: 'Nuevo' } }, { ok: true, racha: { ...r1, started_at: r2.started_at } }]);
    const store = createStreaksStore({ memberId: 'u', call });
    store.list.value = [r1];
    await store.update('a', 'Nuevo');
    await store.update('a', 'Nuevo', r2.started_at);
    expect(call.calls.map((c) => c[1])).toEqual([
      { p_racha_id: 'a', p_title: 'Nuevo' },
      { p_racha_id: 'a', p_title: 'Nuevo', p_started_at: r2.started_at },
    ]);
  });

  it('a refused create is not added and reports failure', async () => {
    const store = createStreaksStore({ memberId: 'u', call: scripted([{ ok: false, error: 'title_too_long' }]) });
    expect(await store.create('x', r1.started_at)).toEqual({ ok: false, error: 'title_too_long' });
    expect(store.list.value).toEqual([]);
  });

  it('a restart shows zero at once, keeps the best, and takes the server counter', async () => {
    let resolve!: (v: unknown) => void;
    const call: Caller = () => new Promise((r) => (resolve = r));
    const store = createStreaksStore({ memberId: 'u', call, now: () => NOW });
    store.list.value = [r1];
    const pending = store.reset('a');
    const local = store.list.value[0]!;
    expect(local.started_at).toBe(new Date(NOW).toISOString());
    expect(local.best_seconds).toBe(3 * 86400);
    expect(local.history).toEqual([{ s: r1.started_at, e: new Date(NOW).toISOString() }]);
    const answered = { ...local, best_seconds: 3 * 86400 + 2 };
    resolve({ ok: true, racha: answered });
    await pending;
    expect(store.list.value).toEqual([answered]);
  });

  it.each([
    ['reset', { ok: false, error: 'not_found' }],
    ['togglePause', null],
    ['remove', { ok: false }],
  ] as const)('a %s refused after another counter changed undoes only its own counter', async (method, refusal) => {
    const answers: Array<(v: unknown) => void> = [];
    const call: Caller = () => new Promise((r) => answers.push(r));
    const store = createStreaksStore({ memberId: 'u', call, now: () => NOW });
    store.list.value = [r1, r2];
    const refused = store[method]('a');
    const restarted = store.reset('b');
    const answeredB = { ...r2, started_at: new Date(NOW).toISOString(), best_seconds: 900_000 };
    answers[1]!({ ok: true, racha: answeredB });
    await restarted;
    answers[0]!(refusal);
    expect((await refused).ok).toBe(false);
    expect(store.list.value).toEqual([r1, answeredB]);
    expect(JSON.parse(localStorage.getItem(cacheKey('u')) ?? '[]')).toEqual([r1, answeredB]);
  });

  it('pausing freezes at zero until the answer, and a delete removes the counter', async () => {
    const store = createStreaksStore({
      memberId: 'u',
      call: scripted([{ ok: true, racha: { ...r1, paused_at: '2025-05-20T12:00:00.000Z', started_at: '2025-05-20T12:00:00.000Z' } }, { ok: true }]),
      now: () => NOW,
    });
    store.list.value = [r1];
    await store.togglePause('a');
    expect(store.list.value[0]?.paused_at).toBe('2025-05-20T12:00:00.000Z');
    await store.remove('a');
    expect(store.list.value).toEqual([]);
  });

  it('stores the sort choice', () => {
    expect(readSort()).toBe('desc');
    const store = createStreaksStore({ memberId: 'u', call: scripted([]) });
    store.setSort('asc');
    expect(localStorage.getItem(SORT_KEY)).toBe('asc');
    expect(readSort()).toBe('asc');
  });

  it('a closed screen stops waiting between attempts', async () => {
    const call = vi.fn(async () => null);
    const store = createStreaksStore({ memberId: 'u', call, wait: async () => store.dispose() });
    await store.load();
    expect(call).toHaveBeenCalledTimes(1);
  });
});
