// Guarded feedback for the Radar's screens: sound cues, raw vibration patterns, and the
// window facts the screens branch on. Nothing here may throw into a screen.
import { feedback, startCue, type Cue, type CueHandle } from '../core/sensory';

export function cue(name: Cue): void {
  try {
    feedback(name);
  } catch {
    /* silence is fine */
  }
}

export function longCue(name: Cue): CueHandle {
  try {
    return startCue(name);
  } catch {
    return { ok: false, cancel: () => {} };
  }
}

/** A vibration pattern in ms (where the system can vibrate; desktops usually cannot). */
export function vibrate(pattern: number | number[]): void {
  try {
    if (typeof navigator !== 'undefined' && typeof navigator.vibrate === 'function') navigator.vibrate(pattern);
  } catch {
    /* no vibration */
  }
}

export function prefersReducedMotion(): boolean {
  try {
    return window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  } catch {
    return false;
  }
}

/** Narrow windows get the touch layout (the desktop window never is one). */
export function isNarrow(): boolean {
  try {
    return window.innerWidth < 768;
  } catch {
    return false;
  }
}
