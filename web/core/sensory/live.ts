// The sensory service wired to this page: samples from assets/sounds (hashed under /assets/
// by the build; a cue whose sample is missing or not decoded yet is synthesised), the audio
// context, vibration and the stored switches. Loaded by the facade in ./index.ts.
import { lsGet, lsSet } from '../storage';
import type { SampleName } from './cues';
import { createSensory } from './engine';

const files = import.meta.glob<string>('../../../assets/sounds/*.m4a', { eager: true, query: '?url', import: 'default' });

function sampleTable(): Partial<Record<SampleName, string>> {
  const out: Partial<Record<SampleName, string>> = {};
  for (const [path, url] of Object.entries(files)) {
    const name = path.slice(path.lastIndexOf('/') + 1).replace(/\.m4a$/, '');
    out[name as SampleName] = url;
  }
  return out;
}

type AudioContextCtor = typeof AudioContext;

function audioContextCtor(): AudioContextCtor | null {
  const w = window as unknown as { AudioContext?: AudioContextCtor; webkitAudioContext?: AudioContextCtor };
  return w.AudioContext ?? w.webkitAudioContext ?? null;
}

async function decodeOffline(url: string): Promise<AudioBuffer | null> {
  try {
    const res = await fetch(url);
    if (!res.ok) return null;
    const bytes = await res.arrayBuffer();
    const Offline = (window as unknown as { OfflineAudioContext?: typeof OfflineAudioContext }).OfflineAudioContext;
    if (!Offline) return null;
    // Decoding offline needs no running (gesture-unlocked) context.
    return await new Offline(1, 1, 44100).decodeAudioData(bytes);
  } catch {
    return null;
  }
}

const sensory = createSensory({
  createContext() {
    const Ctor = audioContextCtor();
    if (!Ctor) return null;
    try {
      return new Ctor({ latencyHint: 'interactive' });
    } catch {
      return null;
    }
  },
  decode: decodeOffline,
  sampleUrls: sampleTable(),
  vibrate(ms) {
    try {
      return typeof navigator.vibrate === 'function' && navigator.vibrate(ms);
    } catch {
      return false;
    }
  },
  isHidden: () => {
    try {
      return document.visibilityState === 'hidden';
    } catch {
      return false;
    }
  },
  now: () => performance.now(),
  readPref: lsGet,
  writePref: (k, v) => void lsSet(k, v),
});

try {
  document.addEventListener('visibilitychange', sensory.onVisibility);
  window.addEventListener('pointerdown', sensory.onGesture, { capture: true, passive: true });
  window.addEventListener('touchstart', sensory.onGesture, { capture: true, passive: true });
  setTimeout(() => void sensory.preloadInOrder(), 60);
} catch {
  /* no document: nothing to listen to */
}

export { sensory };
