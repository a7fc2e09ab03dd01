// The page-wide light index: one integer 0..100 or null, persisted under `hcy-light-index`.
// Every screen that shows the index reads it from here.
import { useEffect, useState } from 'preact/hooks';
import { lsGet, lsRemove, lsSet } from '../core/storage';

export const LIGHT_INDEX_KEY = 'hcy-light-index';

type Listener = (value: number | null) => void;

function normalise(value: unknown): number | null {
  if (value === null || value === undefined) return null;
  const n = typeof value === 'number' ? value : Number(value);
  if (!Number.isFinite(n)) return null;
  return Math.min(100, Math.max(0, Math.round(n)));
}

function readStored(): number | null {
  const raw = lsGet(LIGHT_INDEX_KEY);
  if (raw === null || raw.trim() === '') return null;
  return normalise(Number(raw));
}

let current: number | null = readStored();
const listeners = new Set<Listener>();

export function getLightIndex(): number | null {
  return current;
}

/** Rounds and clamps; an unchanged value notifies nobody. Subscribers run synchronously. */
export function setLightIndex(value: number | null): void {
  const next = normalise(value);
  if (next === current) return;
  current = next;
  if (next === null) lsRemove(LIGHT_INDEX_KEY);
  else lsSet(LIGHT_INDEX_KEY, String(next));
  for (const listener of [...listeners]) {
    try {
      listener(next);
    } catch {
      /* one failing view must not stop the others */
    }
  }
}

export function subscribeLightIndex(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** The current light index; the view re-renders when it changes. */
export function useLightIndex(): number | null {
  const [value, setValue] = useState(current);
  useEffect(() => {
    setValue(current);
    return subscribeLightIndex(setValue);
  }, []);
  return value;
}

/** Test seam: re-read the stored value as a fresh page start would. */
export function reloadLightIndexForTests(): void {
  current = readStored();
  listeners.clear();
}
