import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { runCallback, type CallbackDeps, type CallbackView } from './CallbackPage';

let views: CallbackView[];
let deps: CallbackDeps;

beforeEach(() => {
  vi.useFakeTimers();
  views = [];
  deps = {
    search: '?ticket=tk%201&state=st1',
    startedState: 'st1',
    serviceReady: () => true,
    signInWithTicket: vi.fn(async () => {}),
    show: (v) => views.push(v),
    goHome: vi.fn(),
  };
});
afterEach(() => vi.useRealTimers());

describe('sign-in callback page', () => {
  it('signs in with the decoded ticket and returns home after 700 ms', async () => {
    runCallback(deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(deps.signInWithTicket).toHaveBeenCalledWith('tk 1');
    expect(views.at(-1)).toEqual({ state: 'ok' });
    await vi.advanceTimersByTimeAsync(699);
    expect(deps.goHome).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.goHome).toHaveBeenCalledTimes(1);
  });

  it('without a ticket shows its error and returns after 3 s', async () => {
    runCallback({ ...deps, search: '' });
    expect(views).toEqual([{ state: 'error', error: { key: 'auth.callback.errSinTicket' } }]);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(deps.goHome).toHaveBeenCalledTimes(1);
  });

  it('gives up on a service that never loads after 40 checks 100 ms apart', async () => {
    runCallback({ ...deps, serviceReady: () => false });
    await vi.advanceTimersByTimeAsync(3_900);
    expect(views.at(-1)).toEqual({ state: 'error', error: { key: 'auth.callback.errClerkTiempo' } });
    expect(deps.signInWithTicket).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(deps.goHome).toHaveBeenCalledTimes(1);
  });

  it('shows a failed ticket with its message and returns after 4 s', async () => {
    deps.signInWithTicket = vi.fn(async () => {
      throw new Error('Ticket inválido o expirado (status: desconocido)');
    });
    runCallback(deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(views.at(-1)).toEqual({
      state: 'error',
      error: { text: 'Ticket inválido o expirado (status: desconocido)' },
    });
    await vi.advanceTimersByTimeAsync(3_999);
    expect(deps.goHome).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.goHome).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['another state', '?ticket=tk&state=other', 'st1'],
    ['no state in the link', '?ticket=tk', 'st1'],
    ['no sign-in started here', '?ticket=tk&state=st1', null],
  ])('refuses a ticket for a sign-in not started here (%s)', async (_case, search, startedState) => {
    runCallback({ ...deps, search, startedState });
    await vi.advanceTimersByTimeAsync(0);
    expect(deps.signInWithTicket).not.toHaveBeenCalled();
    expect(views).toEqual([{ state: 'error', error: { key: 'auth.callback.errEstado' } }]);
    await vi.advanceTimersByTimeAsync(4_000);
    expect(deps.goHome).toHaveBeenCalledTimes(1);
  });

  it('returns home after 12 s whatever happens', async () => {
    deps.signInWithTicket = vi.fn(() => new Promise<void>(() => {}));
    runCallback(deps);
    await vi.advanceTimersByTimeAsync(12_000);
    expect(deps.goHome).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(deps.goHome).toHaveBeenCalledTimes(1);
  });
});
