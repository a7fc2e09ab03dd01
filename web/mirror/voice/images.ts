// Mirror illustrations: one request per scene; a picture is kept in the image store
// `hcy-espejo-img` and referred to as `idb:<id>` (its data URL where the store is missing);
// anything else leaves `x` in the scene's slot.
import { getSessionToken } from '../../core/auth';
import { gateway } from '../../core/gateway';
import { lruStore } from './idbStore';

interface ImageEntry {
  id: string;
  data: string;
  bytes: number;
  at: number;
}

const BUDGET = 120 * 1024 * 1024;
const store = lruStore<ImageEntry>({
  db: 'hcy-espejo-img',
  store: 'imgs',
  keyPath: 'id',
  size: (e) => e.bytes,
  budget: BUDGET,
  keepTo: BUDGET,
});
// Pictures kept in memory when the store could not take them.
const memory = new Map<string, string>();

/** "i" + base-36 djb2 of every k-th code unit (k = max(1, ⌊length / 4096⌋)) + base-36 length. */
export function imageId(dataUrl: string): string {
  const k = Math.max(1, Math.floor(dataUrl.length / 4096));
  let h = 5381;
  for (let i = 0; i < dataUrl.length; i += k) h = (h * 33 + dataUrl.charCodeAt(i)) >>> 0;
  return `i${h.toString(36)}${dataUrl.length.toString(36)}`;
}

/** Stores a picture and answers its reference (the data URL itself without a store). */
export async function keepImage(dataUrl: string): Promise<string> {
  const id = imageId(dataUrl);
  const ok = await store.put({ id, data: dataUrl, bytes: dataUrl.length, at: Date.now() });
  if (ok) return `idb:${id}`;
  memory.set(id, dataUrl);
  return dataUrl;
}

/** A reference back to a data URL; null when the picture is gone. */
export async function resolveImage(ref: string): Promise<string | null> {
  if (!ref.startsWith('idb:')) return ref === 'x' ? null : ref;
  const id = ref.slice(4);
  const entry = await store.get(id);
  return entry?.data ?? memory.get(id) ?? null;
}

/** What `illustrate` answers when the day's pictures are used up (the refusal `cupo`). */
export const PICTURES_SPENT = 'cupo';

/** The slot of one scene: its picture's reference, "x", or `PICTURES_SPENT`. */
export async function illustrate(escena: string, lang: string): Promise<string> {
  const token = await getSessionToken();
  if (!token) return 'x';
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), 45_000);
  try {
    // The quota's refusal comes as an error answer, read like any other.
    const answer = await gateway.fn<{ b64?: unknown; error?: unknown }>(
      'espejo-imagen',
      { token, escena, lang },
      { signal: abort.signal, anyStatus: true },
    );
    if (answer?.error === 'cupo') return PICTURES_SPENT;
    const b64 = answer?.b64;
    if (typeof b64 !== 'string' || b64.length <= 64) return 'x';
    return await keepImage(`data:image/png;base64,${b64}`);
  } finally {
    clearTimeout(timer);
  }
}
