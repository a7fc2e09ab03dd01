import { afterEach, describe, expect, it, vi } from 'vitest';
import { emit, on } from './events';
import { goBack, handOver, openAfterTabSwitch, takePending } from './handover';
import { viewCache } from './viewCache';

describe('event bus', () => {
  it('delivers synchronously to every listener, and a failing one harms nobody', () => {
    const seen: string[] = [];
    const reported = vi.spyOn(console, 'error').mockImplementation(() => {});
    const errors: unknown[] = [];
    const onError = (e: ErrorEvent) => errors.push(e.error);
    window.addEventListener('error', onError);
    const offA = on('hcy-goto-tab', (d) => seen.push(`a:${d?.tab}`));
    const offB = on('hcy-goto-tab', () => {
      throw new Error('listener broke');
    });
    const offC = on('hcy-goto-tab', (d) => seen.push(`c:${d?.tab}`));
    expect(() => emit('hcy-goto-tab', { tab: 'holoteca' })).not.toThrow();
    expect(seen).toEqual(['a:holoteca', 'c:holoteca']);
    expect(errors.length + reported.mock.calls.length).toBeGreaterThan(0);
    offA();
    offB();
    offC();
    emit('hcy-goto-tab', { tab: 'radar' });
    expect(seen).toHaveLength(2);
    window.removeEventListener('error', onError);
    reported.mockRestore();
  });

  it('hands a missing detail to receivers as undefined', () => {
    const got = vi.fn();
    const off = on('hcy-request-auth-gate', got);
    window.dispatchEvent(new Event('hcy-request-auth-gate'));
    emit('hcy-request-auth-gate');
    expect(got.mock.calls).toEqual([[undefined], [undefined]]);
    off();
  });
});

describe('hand-over and deferred openings', () => {
  afterEach(() => vi.useRealTimers());

  it('honours an opening sent before its screen mounts, exactly once', () => {
    vi.useFakeTimers();
    const tabs: unknown[] = [];
    const offTab = on('hcy-goto-tab', (d) => tabs.push(d));
    openAfterTabSwitch({
      tab: 'decodificador',
      delayMs: 400,
      event: 'hcy-open-dream',
      detail: { recordId: 42 },
      slot: '__hcyPendingDream',
      slotValue: 42,
    });
    expect(tabs).toEqual([{ tab: 'decodificador' }]);
    vi.advanceTimersByTime(400); // nobody listens yet: the event is missed
    // The screen mounts later and finds the request in its slot.
    expect(takePending('__hcyPendingDream')).toBe(42);
    expect(takePending('__hcyPendingDream')).toBeUndefined();
    offTab();
  });

  it('sends the opening after the delay to a mounted screen', () => {
    vi.useFakeTimers();
    const opened = vi.fn();
    const off = on('hcy-open-soporte', opened);
    openAfterTabSwitch({ tab: 'nucleo', sub: 'soporte', delayMs: 450, event: 'hcy-open-soporte', detail: { ticketId: 7 } });
    vi.advanceTimersByTime(449);
    expect(opened).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(opened).toHaveBeenCalledWith({ ticketId: 7 });
    off();
  });

  it('handOver stores a value a receiver can take', () => {
    handOver('__hcyPendingSimulador', 'reactor');
    expect(takePending('__hcyPendingSimulador')).toBe('reactor');
  });

  it.each([
    ['a screen handles it', true],
    ['nobody handles it', false],
  ])('go back when %s', (_name, handled) => {
    const shell = vi.fn();
    const offA = on('hcy-atras', (d) => {
      if (handled && d) d.atendido = true;
    });
    const offS = on('hcy-atras-shell', shell);
    expect(goBack()).toBe(handled);
    expect(shell).toHaveBeenCalledTimes(handled ? 0 : 1);
    offA();
    offS();
  });
});

describe('view cache', () => {
  it('deletes by prefix and empties on sign-out', () => {
    viewCache.set('trayectoria:u1', [1]);
    viewCache.set('ritual:u1', 2);
    viewCache.set('codices-catalog', 3);
    viewCache.deletePrefix('trayectoria:');
    expect(viewCache.has('trayectoria:u1')).toBe(false);
    expect(viewCache.get('ritual:u1')).toBe(2);
    emit('hcy-signout-complete');
    expect(viewCache.has('ritual:u1')).toBe(false);
    expect(viewCache.has('codices-catalog')).toBe(false);
  });
});
