// The arrival seal's timing: when it opens, closes, fades and is forced away. The
// web view may stop timers while the window is hidden, so every rule is written to
// recover when the document becomes visible again, and a guard timer removes the
// veil even if the close timer never fires.

export const CLOSE_MS = 2650;
export const CLOSE_MS_REDUCED = 1400;
export const FADE_MS = 560;
export const GUARD_EXTRA_MS = 1800;
/** How far past its due time a seal may be found on return before it is cut short. */
export const RETURN_GRACE_MS = 1200;
export const PRESS_AFTER_MS = 380;
export const RETURN_AFTER_ABSENCE_MS = 2 * 60 * 60 * 1000;

export type SealReason = 'arranque' | 'regreso';
export type CloseReason = 'reloj' | 'toque' | 'regreso-vencido';
export type SealPhase = 'hidden' | 'open' | 'closing';

export interface SealDeps {
  now(): number;
  isVisible(): boolean;
  reducedMotion(): boolean;
  record(tag: string, detail?: string): void;
  emit(name: 'hcy-overlay-open' | 'hcy-overlay-close' | 'hcy-sello-apertura', detail?: { open: boolean }): void;
  /** Starts the "sello" cue; answers a function that stops it. */
  playSound(): () => void;
  onPhase(phase: SealPhase): void;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export function closeDelay(reduced: boolean): number {
  return reduced ? CLOSE_MS_REDUCED : CLOSE_MS;
}

export function guardDelay(reduced: boolean): number {
  return closeDelay(reduced) + FADE_MS + GUARD_EXTRA_MS;
}

/** The 2-hour return rule: a hidden spell longer than two hours brings the seal back. */
export function isLongAbsence(hiddenAt: number | null, now: number): boolean {
  return hiddenAt !== null && now - hiddenAt > RETURN_AFTER_ABSENCE_MS;
}

export class SealController {
  private phase: SealPhase = 'hidden';
  private openedAt = 0;
  /** When the current showing began (opening, or first sight after a hidden opening). */
  private shownAt = 0;
  private closingAt = 0;
  private waitingToBeSeen = false;
  private closeEventsSent = true;
  private closeTimer: unknown = null;
  private guardTimer: unknown = null;
  private fadeTimer: unknown = null;
  private stopSound: (() => void) | null = null;

  constructor(private readonly deps: SealDeps) {}

  get current(): SealPhase {
    return this.phase;
  }

  /** Opens the seal; does nothing while it is already up. */
  open(reason: SealReason): boolean {
    if (this.phase !== 'hidden') return false;
    const d = this.deps;
    d.record('sello:abre', reason);
    this.setPhase('open');
    this.closeEventsSent = false;
    d.emit('hcy-overlay-open');
    d.emit('hcy-sello-apertura', { open: true });
    this.openedAt = this.shownAt = d.now();
    this.startTimers();
    if (d.isVisible()) this.play();
    else this.waitingToBeSeen = true;
    return true;
  }

  /** A press on the veil closes it once it has been shown long enough to be seen. */
  press(): void {
    if (this.phase !== 'open' || this.waitingToBeSeen) return;
    if (this.deps.now() - this.shownAt < PRESS_AFTER_MS) return;
    this.close('toque');
  }

  /** Called whenever the document's visibility changes. */
  visibilityChanged(): void {
    const d = this.deps;
    if (this.phase === 'hidden' || !d.isVisible()) return;
    const now = d.now();
    if (this.phase === 'open' && this.waitingToBeSeen) {
      this.waitingToBeSeen = false;
      d.record('sello:se-ve', String(Math.round(now - this.openedAt)));
      this.shownAt = now;
      this.startTimers();
      this.play();
      return;
    }
    if (this.phase === 'closing' && now - this.closingAt > FADE_MS + RETURN_GRACE_MS) {
      d.record('sello:guardia', 'regreso-salida-vencida');
      this.finish();
      return;
    }
    if (this.phase === 'open' && now - this.shownAt > CLOSE_MS + RETURN_GRACE_MS) this.close('regreso-vencido');
  }

  close(reason: CloseReason): void {
    if (this.phase !== 'open') return;
    const d = this.deps;
    d.record('sello:cierra', reason);
    this.clearTimers();
    this.silence();
    this.sendCloseEvents();
    this.waitingToBeSeen = false;
    this.closingAt = d.now();
    this.setPhase('closing');
    this.fadeTimer = d.setTimeout(() => this.finish(), FADE_MS);
  }

  /** Stops everything without recording, for when the shell itself goes away. */
  dispose(): void {
    this.clearTimers();
    this.silence();
    if (!this.closeEventsSent) this.sendCloseEvents();
    this.phase = 'hidden';
  }

  private guard(): void {
    this.deps.record('sello:guardia', 'guardia');
    this.finish();
  }

  /** Removal: whatever state it was in, the veil goes and the page is told. */
  private finish(): void {
    if (this.phase === 'hidden') return;
    this.clearTimers();
    this.silence();
    if (!this.closeEventsSent) this.sendCloseEvents();
    this.waitingToBeSeen = false;
    this.setPhase('hidden');
    this.deps.record('sello:fin');
  }

  private startTimers(): void {
    const d = this.deps;
    this.clearTimers();
    const reduced = d.reducedMotion();
    this.closeTimer = d.setTimeout(() => this.close('reloj'), closeDelay(reduced));
    this.guardTimer = d.setTimeout(() => this.guard(), guardDelay(reduced));
  }

  private clearTimers(): void {
    for (const handle of [this.closeTimer, this.guardTimer, this.fadeTimer]) {
      if (handle !== null) this.deps.clearTimeout(handle);
    }
    this.closeTimer = this.guardTimer = this.fadeTimer = null;
  }

  private play(): void {
    this.silence();
    try {
      this.stopSound = this.deps.playSound();
    } catch {
      this.stopSound = null;
    }
  }

  private silence(): void {
    const stop = this.stopSound;
    this.stopSound = null;
    try {
      stop?.();
    } catch {
      /* feedback never breaks the seal */
    }
  }

  private sendCloseEvents(): void {
    this.closeEventsSent = true;
    this.deps.emit('hcy-overlay-close');
    this.deps.emit('hcy-sello-apertura', { open: false });
  }

  private setPhase(phase: SealPhase): void {
    this.phase = phase;
    this.deps.onPhase(phase);
  }
}
