// The progressive reveal of a streamed reply: a frame loop shows the received text at a rate
// that follows how much is left, so bursts of pieces read smoothly.

export interface RevealState {
  shown: number;
  rate: number;
}

export const START_RATE = 28;
/** Once the final answer is in, the loop may catch up this long before the rest is shown. */
export const CATCH_UP_MS = 1200;

/** One frame: `dt` seconds since the last (capped at 0.12), `target` characters received. */
export function revealStep(s: RevealState, target: number, dt: number, final: boolean): RevealState {
  const step = Math.min(Math.max(dt, 0), 0.12);
  const remaining = Math.max(0, target - s.shown);
  const want = Math.max(START_RATE, remaining / (final ? 0.28 : 0.75));
  const rate = s.rate + (want - s.rate) * Math.min(1, step / 0.35);
  return { shown: Math.min(target, s.shown + rate * step), rate };
}

export interface Revealer {
  /** The cleaned text received so far. */
  setTarget(text: string): void;
  /** The final answer arrived: catch up, then show it all; `done` runs once at the end. */
  finish(done: () => void): void;
  cancel(): void;
}

/** Runs the loop; `show` gets each frame's text, `sentence` a newly shown sentence end. */
export function startReveal(show: (text: string) => void, sentence: () => void): Revealer {
  let target = '';
  let state: RevealState = { shown: 0, rate: START_RATE };
  let final = false;
  let last = 0;
  let frame = 0;
  let catchUp: ReturnType<typeof setTimeout> | null = null;
  let onDone: (() => void) | null = null;
  const stop = () => {
    cancelAnimationFrame(frame);
    frame = 0;
    if (catchUp) clearTimeout(catchUp);
    catchUp = null;
  };
  const end = () => {
    stop();
    show(target);
    const cb = onDone;
    onDone = null;
    cb?.();
  };
  const tick = (now: number) => {
    const dt = last ? (now - last) / 1000 : 0;
    last = now;
    const before = Math.floor(state.shown);
    state = revealStep(state, target.length, dt, final);
    const upTo = Math.floor(state.shown);
    if (upTo > before) {
      if (/[.!?…]\s/.test(target.slice(Math.max(0, before - 1), upTo))) sentence();
      show(target.slice(0, upTo));
    }
    if (final && upTo >= target.length) return end();
    frame = requestAnimationFrame(tick);
  };
  frame = requestAnimationFrame(tick);
  return {
    setTarget(text) {
      target = text;
    },
    finish(done) {
      final = true;
      onDone = done;
      catchUp = setTimeout(end, CATCH_UP_MS);
    },
    cancel() {
      onDone = null;
      stop();
    },
  };
}
