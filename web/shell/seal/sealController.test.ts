import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SealController, isLongAbsence, type SealPhase } from './sealController';

function harness(opts: { visible?: boolean; reduced?: boolean } = {}) {
  let visible = opts.visible ?? true;
  const log: string[] = [];
  const phases: SealPhase[] = [];
  let sounds = 0;
  let stops = 0;
  const seal = new SealController({
    now: () => Date.now(),
    isVisible: () => visible,
    reducedMotion: () => opts.reduced ?? false,
    record: (tag, detail) => log.push(detail === undefined ? tag : `${tag} ${detail}`),
    emit: (name, detail) => log.push(detail ? `${name} ${detail.open}` : name),
    playSound: () => {
      sounds++;
      return () => stops++;
    },
    onPhase: (p) => phases.push(p),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  });
  return {
    seal,
    log,
    phases,
    sounds: () => sounds,
    stops: () => stops,
    show(v: boolean) {
      visible = v;
      seal.visibilityChanged();
    },
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

describe('arrival seal timing', () => {
  it('opens, closes on its clock at 2650 ms, fades 560 ms and ends', () => {
    const h = harness();
    h.seal.open('arranque');
    expect(h.log).toEqual(['sello:abre arranque', 'hcy-overlay-open', 'hcy-sello-apertura true']);
    expect(h.sounds()).toBe(1);
    vi.advanceTimersByTime(2649);
    expect(h.seal.current).toBe('open');
    vi.advanceTimersByTime(1);
    expect(h.seal.current).toBe('closing');
    expect(h.stops()).toBe(1);
    vi.advanceTimersByTime(560);
    expect(h.seal.current).toBe('hidden');
    expect(h.log.slice(3)).toEqual(['sello:cierra reloj', 'hcy-overlay-close', 'hcy-sello-apertura false', 'sello:fin']);
    vi.advanceTimersByTime(10_000);
    expect(h.log).toHaveLength(7);
  });

  it('closes at 1400 ms when reduced motion is asked for', () => {
    const h = harness({ reduced: true });
    h.seal.open('arranque');
    vi.advanceTimersByTime(1399);
    expect(h.seal.current).toBe('open');
    vi.advanceTimersByTime(1);
    expect(h.seal.current).toBe('closing');
  });

  it('ignores a press before 380 ms and closes on one after', () => {
    const h = harness();
    h.seal.open('arranque');
    vi.advanceTimersByTime(379);
    h.seal.press();
    expect(h.seal.current).toBe('open');
    vi.advanceTimersByTime(1);
    h.seal.press();
    expect(h.log).toContain('sello:cierra toque');
    expect(h.seal.current).toBe('closing');
  });

  it('waits for the document to be seen, then restarts its timers and sounds', () => {
    const h = harness({ visible: false });
    h.seal.open('arranque');
    expect(h.sounds()).toBe(0);
    vi.advanceTimersByTime(1000);
    h.show(true);
    expect(h.log).toContain('sello:se-ve 1000');
    expect(h.sounds()).toBe(1);
    vi.advanceTimersByTime(2649);
    expect(h.seal.current).toBe('open');
    vi.advanceTimersByTime(1);
    expect(h.seal.current).toBe('closing');
  });

  it('the guard removes the veil without a fade when the close clock never fires', () => {
    const h = harness();
    let dropClose = true;
    // Simulate a web view that lost the close timer: make close a no-op once.
    const close = h.seal.close.bind(h.seal);
    h.seal.close = (reason) => {
      if (dropClose && reason === 'reloj') return;
      close(reason);
    };
    h.seal.open('arranque');
    vi.advanceTimersByTime(2650 + 560 + 1800 - 1);
    expect(h.seal.current).toBe('open');
    vi.advanceTimersByTime(1);
    dropClose = false;
    expect(h.seal.current).toBe('hidden');
    expect(h.log.slice(3)).toEqual(['sello:guardia guardia', 'hcy-overlay-close', 'hcy-sello-apertura false', 'sello:fin']);
  });

  it('on return, an overdue seal closes and an overdue fade is cut short', () => {
    const h = harness();
    h.seal.open('arranque');
    vi.setSystemTime(Date.now() + 3851); // timers frozen while hidden: only the clock moved
    h.show(true);
    expect(h.log).toContain('sello:cierra regreso-vencido');

    const g = harness();
    g.seal.open('arranque');
    vi.advanceTimersByTime(2650);
    vi.setSystemTime(Date.now() + 1761);
    g.show(true);
    expect(g.log.slice(-2)).toEqual(['sello:guardia regreso-salida-vencida', 'sello:fin']);
    expect(g.seal.current).toBe('hidden');
  });

  it('on a timely return nothing changes', () => {
    const h = harness();
    h.seal.open('arranque');
    vi.setSystemTime(Date.now() + 3849);
    h.show(true);
    expect(h.seal.current).toBe('open');
  });

  it('does not open twice while up', () => {
    const h = harness();
    expect(h.seal.open('arranque')).toBe(true);
    expect(h.seal.open('regreso')).toBe(false);
  });
});

describe('return after absence', () => {
  const hour = 3_600_000;
  it.each([
    [2 * hour + 60_000, true],
    [2 * hour - 60_000, false],
    [2 * hour, false],
  ])('hidden for %d ms → %s', (ms, opens) => {
    expect(isLongAbsence(0, ms)).toBe(opens);
  });
  it('never without a recorded hide', () => {
    expect(isLongAbsence(null, 10 * hour)).toBe(false);
  });
});
