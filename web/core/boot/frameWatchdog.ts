// Frame watchdog. Some web views stop delivering animation frames (occluded window,
// stalled compositor) while the page is still visible; every animation then freezes and
// layers that fade in stay transparent. The watchdog wraps requestAnimationFrame so that a
// request that has waited 200 ms is served from a timer instead.
//
// This function is serialised into the page head by the boot plugin (see vitePlugin.ts),
// so it must be self-contained: no imports and no references to anything outside it.

export interface WatchdogWindow {
  requestAnimationFrame?: (cb: FrameRequestCallback) => number;
  cancelAnimationFrame?: (id: number) => void;
  setInterval: (cb: () => void, ms: number) => number;
  clearInterval: (id: number) => void;
  setTimeout: (cb: () => void, ms: number) => number;
  performance: { now(): number };
  document: { visibilityState: string };
  __hcyRescatesDeCuadro?: () => number;
}

export function installFrameWatchdog(w: WatchdogWindow): void {
  if (typeof w.requestAnimationFrame !== 'function' || typeof w.__hcyRescatesDeCuadro === 'function') return;
  const THRESHOLD_MS = 200;
  const PERIOD_MS = 125;
  const nativeRequest = w.requestAnimationFrame.bind(w);
  const nativeCancel = typeof w.cancelAnimationFrame === 'function' ? w.cancelAnimationFrame.bind(w) : () => {};
  const pending = new Map<number, { cb: FrameRequestCallback; at: number }>();
  let timer: number | null = null;
  let rescues = 0;

  const check = (): void => {
    if (pending.size === 0) {
      if (timer !== null) w.clearInterval(timer);
      timer = null;
      return;
    }
    // Hidden pages are allowed to sleep.
    if (w.document.visibilityState === 'hidden') return;
    const now = w.performance.now();
    const overdue: number[] = [];
    pending.forEach((entry, id) => {
      if (now - entry.at >= THRESHOLD_MS) overdue.push(id);
    });
    if (overdue.length === 0) return;
    rescues += 1;
    for (const id of overdue) {
      const entry = pending.get(id);
      if (!entry) continue; // cancelled by an earlier callback of this same check
      pending.delete(id);
      nativeCancel(id);
      try {
        entry.cb(w.performance.now());
      } catch (err) {
        // Keep serving the others, but do not swallow the failure.
        w.setTimeout(() => {
          throw err;
        }, 0);
      }
    }
  };

  w.requestAnimationFrame = (cb: FrameRequestCallback): number => {
    const id = nativeRequest((ts: number) => {
      if (!pending.has(id)) return;
      pending.delete(id);
      cb(ts);
    });
    pending.set(id, { cb, at: w.performance.now() });
    if (timer === null) timer = w.setInterval(check, PERIOD_MS);
    return id;
  };
  w.cancelAnimationFrame = (id: number): void => {
    pending.delete(id);
    nativeCancel(id);
  };
  w.__hcyRescatesDeCuadro = () => rescues;
}
