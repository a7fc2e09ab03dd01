// Guarded access to local and session storage. A full or unavailable store never throws
// into the caller: reads answer the default, writes report false.

type Area = 'localStorage' | 'sessionStorage';

function area(which: Area): Storage | null {
  try {
    return globalThis[which] ?? null;
  } catch {
    // Reading the property itself can throw when storage is disabled.
    return null;
  }
}

function get(which: Area, key: string): string | null {
  try {
    return area(which)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function set(which: Area, key: string, value: string): boolean {
  try {
    const store = area(which);
    if (!store) return false;
    store.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

function remove(which: Area, key: string): void {
  try {
    area(which)?.removeItem(key);
  } catch {
    /* ignored: nothing to undo */
  }
}

function keys(which: Area): string[] {
  try {
    const store = area(which);
    if (!store) return [];
    const out: string[] = [];
    for (let i = 0; i < store.length; i++) {
      const k = store.key(i);
      if (k !== null) out.push(k);
    }
    return out;
  } catch {
    return [];
  }
}

export const lsGet = (key: string): string | null => get('localStorage', key);
export const lsSet = (key: string, value: string): boolean => set('localStorage', key, value);
export const lsRemove = (key: string): void => remove('localStorage', key);
export const lsKeys = (): string[] => keys('localStorage');
export const ssGet = (key: string): string | null => get('sessionStorage', key);
export const ssSet = (key: string, value: string): boolean => set('sessionStorage', key, value);
export const ssRemove = (key: string): void => remove('sessionStorage', key);

/** Parsed JSON under `key`, or `fallback` when absent or corrupt. */
export function lsGetJSON<T>(key: string, fallback: T): T {
  const raw = lsGet(key);
  if (raw === null) return fallback;
  try {
    return JSON.parse(raw) as T;
  } catch {
    return fallback;
  }
}

export function lsSetJSON(key: string, value: unknown): boolean {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return false;
  }
  return lsSet(key, text);
}

/** "1"/"0" flag helpers; `fallback` applies when the key is absent or unreadable. */
export function lsFlag(key: string, fallback: boolean): boolean {
  const v = lsGet(key);
  if (v === null) return fallback;
  return v === '1';
}
