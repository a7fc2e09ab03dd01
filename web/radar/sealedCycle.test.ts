import { beforeEach, describe, expect, it, vi } from 'vitest';
import { dispatchSealedCycle, type SealedCycleDeps, type SealedCycleInput } from './sealedCycle';
import { emptyScores } from './scores';

const CYCLE_TS = Date.parse('2025-03-20T12:00:00Z');
const GUARD = `hcy_ciclo_sellado_user_9_${CYCLE_TS}`;

function input(over: Partial<SealedCycleInput> = {}): SealedCycleInput {
  return {
    memberId: 'user_9',
    cycleTs: CYCLE_TS,
    scores: { ...emptyScores(), fisico: 80 },
    indice: 64,
    fallbackEmail: 'fallback@example.com',
    fallbackName: 'Fallback',
    functionUrl: 'https://db.local/functions/v1/dispatch-ciclo-sellado',
    ...over,
  };
}

function deps(statuses: (number | 'network')[], over: Partial<SealedCycleDeps> = {}) {
  const calls: { url: string; body: Record<string, unknown>; headers: Record<string, string> }[] = [];
  const fetchMock = vi.fn(async (url: RequestInfo | URL, init?: RequestInit) => {
    calls.push({
      url: String(url),
      body: JSON.parse(String(init?.body)),
      headers: init?.headers as Record<string, string>,
    });
    const status = statuses.shift() ?? 500;
    if (status === 'network') throw new TypeError('offline');
    return new Response('{}', { status });
  });
  const d: SealedCycleDeps = {
    fetch: fetchMock as unknown as typeof fetch,
    now: () => 1234,
    token: async () => 'jwt',
    identity: () => ({ email: 'ana@example.com', name: 'Ana Luz' }),
    webhookUrl: 'https://hooks.local/ciclo',
    ...over,
  };
  return { d, calls };
}

describe('sealed-cycle notice', () => {
  beforeEach(() => {
    localStorage.clear();
    vi.spyOn(console, 'info').mockImplementation(() => {});
  });

  it('posts token, cycle, index and scores with Content-Type alone, and is never sent twice', async () => {
    const { d, calls } = deps([200, 200]);
    expect(await dispatchSealedCycle(input(), d)).toBe('function');
    expect(calls[0]?.url).toBe('https://db.local/functions/v1/dispatch-ciclo-sellado');
    expect(calls[0]?.headers).toEqual({ 'Content-Type': 'application/json' });
    expect(calls[0]?.body).toEqual({ token: 'jwt', cycle_ts: CYCLE_TS, indice: 64, scores: input().scores });
    expect(localStorage.getItem(GUARD)).toBe('1234');
    expect(await dispatchSealedCycle(input(), d)).toBe('skip');
    expect(calls).toHaveLength(1);
  });

  it.each([[404], ['network' as const]])('falls back to the webhook after %s', async (first) => {
    const { d, calls } = deps([first, 204]);
    expect(await dispatchSealedCycle(input(), d)).toBe('webhook');
    expect(calls[1]?.url).toBe('https://hooks.local/ciclo');
    expect(calls[1]?.body).toEqual({
      clerk_user_id: 'user_9',
      email: 'ana@example.com',
      full_name: 'Ana Luz',
      indice: 64,
      scores: input().scores,
      fecha: '2025-03-20T12:00:00.000Z',
    });
    expect(localStorage.getItem(GUARD)).toBe('1234');
  });

  it('leaves no guard after a server error, so nothing claims a delivery that did not happen', async () => {
    const { d, calls } = deps([500]);
    expect(await dispatchSealedCycle(input(), d)).toBe('failed');
    expect(calls).toHaveLength(1);
    expect(localStorage.getItem(GUARD)).toBeNull();
  });

  it('uses the fallback identity and bails without any e-mail or token', async () => {
    const noOne = { identity: () => ({ email: null, name: null }) };
    const a = deps([500], noOne);
    expect(await dispatchSealedCycle(input({ functionUrl: '' }), a.d)).toBe('failed');
    expect(a.calls[0]?.body).toMatchObject({ email: 'fallback@example.com', full_name: 'Fallback' });
    // Without a base URL the guard is written whatever the webhook answered.
    expect(localStorage.getItem(GUARD)).toBe('1234');

    localStorage.clear();
    const b = deps([], noOne);
    expect(await dispatchSealedCycle(input({ fallbackEmail: null }), b.d)).toBe('bail');
    const c = deps([], { token: async () => null });
    expect(await dispatchSealedCycle(input(), c.d)).toBe('bail');
    expect(b.calls.length + c.calls.length).toBe(0);
  });
});
