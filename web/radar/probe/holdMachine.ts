// The seal button's progress: 2 s of holding fills it; letting go early winds it back to
// zero over 420 ms, and holding again resumes from wherever the wind-back has got to.

export const HOLD_MS = 2000;
export const REWIND_MS = 420;
/** Fractions of the hold at which a short vibration marks progress. */
export const HOLD_MARKS = [0.25, 0.5, 0.75] as const;

type Phase = { kind: 'rest' } | { kind: 'holding'; start: number } | { kind: 'rewinding'; from: number; at: number } | { kind: 'done' };

export class HoldMachine {
  private phase: Phase = { kind: 'rest' };

  progress(now: number): number {
    const p = this.phase;
    switch (p.kind) {
      case 'rest':
        return 0;
      case 'done':
        return 1;
      case 'holding':
        return Math.min(1, Math.max(0, (now - p.start) / HOLD_MS));
      case 'rewinding':
        return Math.max(0, p.from * (1 - (now - p.at) / REWIND_MS));
    }
  }

  get holding(): boolean {
    return this.phase.kind === 'holding';
  }

  get done(): boolean {
    return this.phase.kind === 'done';
  }

  /** Starts or resumes the hold; ignored once sealed. */
  press(now: number): void {
    if (this.phase.kind === 'done' || this.phase.kind === 'holding') return;
    const from = this.progress(now);
    this.phase = { kind: 'holding', start: now - from * HOLD_MS };
  }

  /** Lets go: winds back unless the hold already completed. */
  release(now: number): void {
    if (this.phase.kind !== 'holding') return;
    const p = this.progress(now);
    if (p >= 1) {
      this.phase = { kind: 'done' };
      return;
    }
    this.phase = { kind: 'rewinding', from: p, at: now };
  }

  /** Advances the clock; answers true at the moment the hold completes. */
  tick(now: number): boolean {
    if (this.phase.kind === 'holding' && this.progress(now) >= 1) {
      this.phase = { kind: 'done' };
      return true;
    }
    if (this.phase.kind === 'rewinding' && this.progress(now) <= 0) this.phase = { kind: 'rest' };
    return false;
  }
}
