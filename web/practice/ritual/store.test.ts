import { afterEach, describe, expect, it } from 'vitest';
import { viewCache } from '../../core/viewCache';
import { createRitualStore, type Caller } from './store';

/** A caller whose answers the test hands out one by one, in any order. */
function pending() {
  const waiting: { action: string; params: Record<string, unknown>; answer: (v: unknown) => void }[] = [];
  const call: Caller = (action, params) => new Promise((answer) => waiting.push({ action, params, answer }));
  const take = (key: string) => {
    const i = waiting.findIndex((w) => w.params.p_activity === key);
    return waiting.splice(i, 1)[0]!;
  };
  return { call, take };
}

const seals = (store: ReturnType<typeof createRitualStore>) =>
  store.day.value.today.map((s) => s.activity_key).sort();

describe('the ritual store', () => {
  afterEach(() => {
    localStorage.clear();
    viewCache.deletePrefix();
  });

  it.each([
    ['a seal', [] as string[], ['ejercicio']],
    ['an un-seal', ['sol'], ['ejercicio', 'sol']],
  ])('undoes only its own ritual when %s fails while another was taken', async (_, start, expected) => {
    const s = pending();
    const store = createRitualStore({ memberId: 'user_t', call: s.call });
    store.day.value = { ...store.day.value, today: start.map((k) => ({ activity_key: k, note: null })) };
    const first = store.toggle('sol');
    const second = store.toggle('ejercicio');
    s.take('ejercicio').answer({ checked: true, today_fotones: 10, total_fotones: 10 });
    await second;
    s.take('sol').answer(null);
    await first;
    expect(seals(store)).toEqual(expected);
  });

  it.each([
    ['both fail', [null, null], { sol: true, ejercicio: true }],
    ['the first fails and the second is taken', [null, { ok: true }], { sol: false, ejercicio: false }],
  ])('switches turned quickly show what the server kept when %s', async (_, answers, expected) => {
    const answer: ((v: unknown) => void)[] = [];
    const call: Caller = () => new Promise((r) => answer.push(r));
    const store = createRitualStore({ memberId: 'user_t', call });
    const first = store.setEnabled('sol', false);
    const second = store.setEnabled('ejercicio', false);
    answer[0]!(answers[0]);
    await first;
    answer[1]!(answers[1]);
    await second;
    const on = (key: string) => store.day.value.config.find((c) => c.activity_key === key)?.enabled ?? true;
    expect({ sol: on('sol'), ejercicio: on('ejercicio') }).toEqual(expected);
  });
});
