import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFrameWatchdog, type WatchdogWindow } from './frameWatchdog';
import { watchdogScript } from './vitePlugin';

/** A window whose frame clock only ticks when the test says so. */
function fakeWindow() {
  const frames = new Map<number, FrameRequestCallback>();
  let nextId = 1;
  const w: WatchdogWindow & { frames: Map<number, FrameRequestCallback>; deliverFrames(): void } = {
    frames,
    requestAnimationFrame: (cb) => {
      const id = nextId++;
      frames.set(id, cb);
      return id;
    },
    cancelAnimationFrame: (id) => {
      frames.delete(id);
    },
    setInterval: (cb, ms) => setInterval(cb, ms) as unknown as number,
    clearInterval: (id) => clearInterval(id),
    setTimeout: (cb, ms) => setTimeout(cb, ms) as unknown as number,
    performance: { now: () => Date.now() },
    document: { visibilityState: 'visible' },
    deliverFrames() {
      const due = [...frames.entries()];
      frames.clear();
      for (const [, cb] of due) cb(Date.now());
    },
  };
  return w;
}

describe('frame watchdog', () => {
  beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
  afterEach(() => vi.useRealTimers());

  it('serves a withheld frame 200 to 325 ms after the request with the current time', () => {
    const w = fakeWindow();
    installFrameWatchdog(w);
    const cb = vi.fn();
    w.requestAnimationFrame!(cb);
    vi.advanceTimersByTime(199);
    expect(cb).not.toHaveBeenCalled();
    vi.advanceTimersByTime(126);
    expect(cb).toHaveBeenCalledTimes(1);
    const served = cb.mock.calls[0]![0] as number;
    expect(served).toBeGreaterThanOrEqual(1_000_200);
    expect(served).toBeLessThanOrEqual(1_000_325);
    expect(w.__hcyRescatesDeCuadro!()).toBe(1);
    // The native frame that finally arrives must not call it again.
    w.deliverFrames();
    expect(cb).toHaveBeenCalledTimes(1);
  });

  it('counts one rescue per check however many requests it serves', () => {
    const w = fakeWindow();
    installFrameWatchdog(w);
    const cbs = Array.from({ length: 10 }, () => vi.fn());
    cbs.forEach((cb) => w.requestAnimationFrame!(cb));
    vi.advanceTimersByTime(325);
    cbs.forEach((cb) => expect(cb).toHaveBeenCalledTimes(1));
    expect(w.__hcyRescatesDeCuadro!()).toBe(1);
    // A later stalled frame is a second rescue.
    w.requestAnimationFrame!(vi.fn());
    vi.advanceTimersByTime(325);
    expect(w.__hcyRescatesDeCuadro!()).toBe(2);
  });

  it('never rescues a healthy frame clock and stops its timer when idle', () => {
    const w = fakeWindow();
    installFrameWatchdog(w);
    const cb = vi.fn();
    w.requestAnimationFrame!(cb);
    vi.advanceTimersByTime(16);
    w.deliverFrames();
    expect(cb).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1000);
    expect(cb).toHaveBeenCalledTimes(1);
    expect(w.__hcyRescatesDeCuadro!()).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('lets a hidden page sleep and serves overdue requests once it is visible again', () => {
    const w = fakeWindow();
    installFrameWatchdog(w);
    w.document.visibilityState = 'hidden';
    const cb = vi.fn();
    w.requestAnimationFrame!(cb);
    vi.advanceTimersByTime(5000);
    expect(cb).not.toHaveBeenCalled();
    expect(w.__hcyRescatesDeCuadro!()).toBe(0);
    w.document.visibilityState = 'visible';
    vi.advanceTimersByTime(125);
    expect(cb).toHaveBeenCalledTimes(1);
    expect(w.__hcyRescatesDeCuadro!()).toBe(1);
  });

  it('never calls a cancelled request by either path', () => {
    const w = fakeWindow();
    installFrameWatchdog(w);
    const cb = vi.fn();
    const id = w.requestAnimationFrame!(cb);
    w.cancelAnimationFrame!(id);
    vi.advanceTimersByTime(1000);
    w.deliverFrames();
    expect(cb).not.toHaveBeenCalled();
    expect(w.__hcyRescatesDeCuadro!()).toBe(0);
  });

  it('does not wrap the frame request twice when the script runs again', () => {
    const w = fakeWindow();
    installFrameWatchdog(w);
    const wrapped = w.requestAnimationFrame;
    installFrameWatchdog(w);
    expect(w.requestAnimationFrame).toBe(wrapped);
  });

  it('keeps serving the other requests when one callback throws, and rethrows later', () => {
    const w = fakeWindow();
    installFrameWatchdog(w);
    const boom = new Error('boom');
    const after = vi.fn();
    w.requestAnimationFrame!(() => {
      throw boom;
    });
    w.requestAnimationFrame!(after);
    vi.advanceTimersByTime(250);
    expect(after).toHaveBeenCalledTimes(1);
    expect(() => vi.runOnlyPendingTimers()).toThrow(boom);
  });

  it('installs from the inline script text exactly as the page head carries it', () => {
    const w = fakeWindow();
    new Function('window', watchdogScript())(w);
    const cb = vi.fn();
    w.requestAnimationFrame!(cb);
    vi.advanceTimersByTime(325);
    expect(cb).toHaveBeenCalledTimes(1);
    expect(w.__hcyRescatesDeCuadro!()).toBe(1);
  });
});
