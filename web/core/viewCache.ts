// A page-wide map of the last data each screen showed, so a screen can draw at once while
// fresh data loads. Emptied on sign-out so nobody sees the previous member's data.
import { on } from './events';

const cache = new Map<string, unknown>();

export const viewCache = {
  get<T>(key: string): T | undefined {
    return cache.get(key) as T | undefined;
  },
  has(key: string): boolean {
    return cache.has(key);
  },
  set(key: string, value: unknown): void {
    cache.set(key, value);
  },
  delete(key: string): void {
    cache.delete(key);
  },
  /** Removes every key that starts with `prefix`; without a prefix, everything. */
  deletePrefix(prefix?: string): void {
    if (!prefix) {
      cache.clear();
      return;
    }
    for (const key of [...cache.keys()]) if (key.startsWith(prefix)) cache.delete(key);
  },
};

on('hcy-signout-complete', () => viewCache.deletePrefix());
