// The member's consent to AI processing (`hcy-ai-on`): `0` forbids it, anything else (absence
// included) allows it. Read once, then held here, so every screen sees a change at once; a
// store that cannot be read or written leaves it allowed and in memory.
import { signal, type ReadonlySignal } from '@preact/signals';
import { lsGet, lsSet } from '../../core/storage';

export const CONSENT_KEY = 'hcy-ai-on';

const allowed = signal(lsGet(CONSENT_KEY) !== '0');
const listeners = new Set<(allowed: boolean) => void>();

/** Whether the member allows member data to be sent to an AI service. */
export function aiAllowed(): boolean {
  return allowed.value;
}

export function setAiAllowed(on: boolean): void {
  if (on === allowed.peek()) return;
  lsSet(CONSENT_KEY, on ? '1' : '0');
  allowed.value = on;
  for (const cb of [...listeners]) {
    try {
      cb(on);
    } catch (err) {
      console.error('[HCY] consent listener', err);
    }
  }
}

export function subscribe(listener: (allowed: boolean) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The live value screens read (they re-render when it changes). */
export const aiAllowedSignal: ReadonlySignal<boolean> = allowed;
