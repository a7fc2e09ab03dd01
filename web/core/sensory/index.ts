// The page's sensory service as screens use it. The engine and its cue table (./live) stay off
// the first screen: they load on the first gesture or the first cue. Until then a cue waits
// for them (and is dropped when late, as the engine drops cues), the switches answer from
// storage, and nothing here throws.
import { on } from '../events';
import { lsGet, lsSet } from '../storage';
import type { Cue, HapticStrength } from './cues';
import type { CueHandle, FeedbackOptions, Sensory, SensorySwitches, VoiceHandle, VoiceOptions } from './engine';
import { HPT_KEY, SND_KEY } from './prefs';

export type { Cue, HapticStrength } from './cues';
export type { CueHandle, FeedbackOptions, SensorySwitches, VoiceHandle, VoiceOptions } from './engine';

/** A cue asked for while the engine loads is played only if it arrives within this time. */
const LATE_MS = 700;
const NO_CUE: CueHandle = { ok: false, cancel: () => {} };

let engine: Sensory | null = null;
let loading: Promise<Sensory | null> | null = null;
const subscribers = new Set<(s: SensorySwitches) => void>();

function notify(s: SensorySwitches): void {
  for (const cb of [...subscribers]) {
    try {
      cb(s);
    } catch (err) {
      console.error('[HCY] sensory subscriber', err);
    }
  }
}

function load(): Promise<Sensory | null> {
  loading ??= import('./live').then(
    (m) => {
      engine = m.sensory;
      engine.subscribe(notify);
      return engine;
    },
    (err: unknown) => {
      console.warn('[HCY] sensory engine did not load', err);
      loading = null;
      return null;
    },
  );
  return loading;
}

/** Runs `play` once the engine is there, unless it came late or was cancelled; returns the cancel. */
function whenLoaded(play: (e: Sensory) => (() => void) | void): () => void {
  const asked = Date.now();
  let cancel: (() => void) | void;
  let dropped = false;
  void load().then((e) => {
    if (!e || dropped || Date.now() - asked > LATE_MS) return;
    try {
      cancel = play(e);
    } catch {
      /* feedback never breaks a screen */
    }
  });
  return () => {
    dropped = true;
    cancel?.();
  };
}

try {
  const wake = (): void => void load();
  for (const name of ['pointerdown', 'keydown', 'touchstart'])
    window.addEventListener(name, wake, { capture: true, passive: true, once: true });
} catch {
  /* no window: the first cue loads the engine */
}

// Accepting the terms is the member's first explicit gesture: it unlocks the audio output so
// later cues may sound.
on('hcy-terms-accepted', () => unlock());

export function feedback(cue: Cue, options?: FeedbackOptions): () => void {
  if (engine) return engine.feedback(cue, options);
  return whenLoaded((e) => e.feedback(cue, options));
}

export function haptic(strength?: HapticStrength): void {
  if (engine) engine.haptic(strength);
  else whenLoaded((e) => e.haptic(strength));
}

export function vibrate(ms: number): void {
  if (engine) engine.vibrate(ms);
  else whenLoaded((e) => e.vibrate(ms));
}

/** A cue that can be faded out early; none (ok false) while the engine is not there yet. */
export function startCue(cue: Cue): CueHandle {
  if (engine) return engine.startCue(cue);
  void load();
  return NO_CUE;
}

export function preload(cues: readonly Cue[]): Promise<void> {
  return load().then((e) => e?.preload(cues));
}

export function unlock(): void {
  if (engine) engine.unlock();
  else void load().then((e) => e?.unlock());
}

export async function playVoice(bytes: ArrayBuffer, options?: VoiceOptions): Promise<VoiceHandle | null> {
  const e = await load();
  return e ? e.playVoice(bytes, options) : null;
}

export function voiceLevel(): number {
  return engine ? engine.voiceLevel() : 0;
}

export function soundOn(): boolean {
  return engine ? engine.soundOn() : lsGet(SND_KEY) !== '0';
}

export function hapticsOn(): boolean {
  return engine ? engine.hapticsOn() : lsGet(HPT_KEY) !== '0';
}

export function setSound(on: boolean): void {
  if (engine) return engine.setSound(on);
  lsSet(SND_KEY, on ? '1' : '0');
  notify({ sound: on, haptics: hapticsOn() });
}

export function setHaptics(on: boolean): void {
  if (engine) return engine.setHaptics(on);
  lsSet(HPT_KEY, on ? '1' : '0');
  notify({ sound: soundOn(), haptics: on });
}

export function onSensoryChange(cb: (s: SensorySwitches) => void): () => void {
  subscribers.add(cb);
  return () => subscribers.delete(cb);
}
