// The member's three living-context switches while their settings are shown: the stored copy
// (merged over the defaults) at once, then the server's record, which replaces both. A press
// changes the screen and the stored copy at once and sends that one field; the write's answer
// is not read, so a failed write leaves the new value shown.
import { signal, type ReadonlySignal } from '@preact/signals';
import { gateway } from '../../core/gateway';
import { lsGetJSON, lsSetJSON } from '../../core/storage';

export interface ContextPrefs {
  master_enabled: boolean;
  dreams_enabled: boolean;
  memoria_enabled: boolean;
}
export type PrefField = keyof ContextPrefs;

export const DEFAULT_PREFS: Readonly<ContextPrefs> = Object.freeze({
  master_enabled: true,
  dreams_enabled: false,
  memoria_enabled: true,
});

const PARAM: Record<PrefField, string> = {
  master_enabled: 'p_master',
  dreams_enabled: 'p_dreams',
  memoria_enabled: 'p_memoria',
};

export const prefsKey = (memberId: string | null): string => `hcy-espejo-ctx-prefs-${memberId || 'anon'}`;

/** The boolean fields of `raw` over `base`; anything that is not an object changes nothing. */
export function mergePrefs(base: ContextPrefs, raw: unknown): ContextPrefs {
  const out = { ...base };
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return out;
  const o = raw as Record<string, unknown>;
  for (const field of Object.keys(PARAM) as PrefField[]) {
    if (typeof o[field] === 'boolean') out[field] = o[field];
  }
  return out;
}

export type Caller = (action: string, params: Record<string, unknown>) => Promise<unknown>;
const defaultCaller: Caller = (action, params) => gateway.action(action, params);

export interface PrefsStore {
  prefs: ReadonlySignal<ContextPrefs>;
  /** Asks the server; an object answer replaces the shown record and the stored copy. */
  refresh(): Promise<void>;
  set(field: PrefField, on: boolean): void;
  dispose(): void;
}

export function createPrefsStore(memberId: string | null, call: Caller = defaultCaller): PrefsStore {
  const key = prefsKey(memberId);
  const prefs = signal(mergePrefs(DEFAULT_PREFS, lsGetJSON<unknown>(key, null)));
  let alive = true;
  let writes = 0;

  const keep = (next: ContextPrefs) => {
    prefs.value = next;
    lsSetJSON(key, next);
  };

  return {
    prefs,
    async refresh() {
      const asked = writes;
      const answer = await call('get_espejo_context_prefs', {}).catch(() => null);
      // A press made while the read was out is newer than what the read found.
      if (!alive || asked !== writes || !answer || typeof answer !== 'object' || 'error' in answer) return;
      keep(mergePrefs(DEFAULT_PREFS, answer));
    },
    set(field, on) {
      writes += 1;
      keep({ ...prefs.peek(), [field]: on });
      void call('set_espejo_context_prefs', { [PARAM[field]]: on }).catch(() => null);
    },
    dispose() {
      alive = false;
    },
  };
}
