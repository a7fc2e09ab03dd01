// Replies already heard aloud on this device (`hcy-voz-oida-<member>`), newest last, at most 400.
import { lsGetJSON, lsSetJSON } from '../../core/storage';
import { heardId } from './text';

const MAX = 400;
const key = (uid: string | null) => `hcy-voz-oida-${uid ?? 'anon'}`;

function list(uid: string | null): string[] {
  const stored = lsGetJSON<unknown>(key(uid), []);
  return Array.isArray(stored) ? stored.filter((x): x is string => typeof x === 'string') : [];
}

export function wasHeard(uid: string | null, text: string): boolean {
  return list(uid).includes(heardId(text));
}

export function markHeard(uid: string | null, text: string): void {
  const id = heardId(text);
  const next = [...list(uid).filter((x) => x !== id), id];
  lsSetJSON(key(uid), next.slice(-MAX));
}
