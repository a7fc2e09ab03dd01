// A least-recently-used store in a browser database: one object store keyed by a field, an
// index on `at` (last use), entries with a size. Reading refreshes `at`; after each write the
// oldest entries go while the sizes add up to more than the budget. The audio cache and the
// image store are two of these. Every failure answers null / false and never throws.

export interface SizedEntry {
  at: number;
  size: number;
}

/** The keys to delete, oldest first, so the rest adds up to at most `keepTo`; none while within `budget`. */
export function planTrim<K>(
  entries: readonly (SizedEntry & { key: K })[],
  budget: number,
  keepTo: number,
): K[] {
  let total = entries.reduce((sum, e) => sum + e.size, 0);
  if (total <= budget) return [];
  const out: K[] = [];
  for (const e of [...entries].sort((a, b) => a.at - b.at)) {
    if (total <= keepTo) break;
    out.push(e.key);
    total -= e.size;
  }
  return out;
}

export interface LruStore<T> {
  get(key: string): Promise<T | null>;
  put(entry: T): Promise<boolean>;
}

interface Shape<T> {
  db: string;
  store: string;
  keyPath: string;
  size: (entry: T) => number;
  budget: number;
  keepTo: number;
  now?: () => number;
}

function request<R>(r: IDBRequest<R>): Promise<R> {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

export function lruStore<T extends { at: number }>(shape: Shape<T>): LruStore<T> {
  const now = shape.now ?? Date.now;
  let opening: Promise<IDBDatabase | null> | null = null;
  let trimming = false;

  const open = (): Promise<IDBDatabase | null> => {
    opening ??= new Promise<IDBDatabase | null>((resolve) => {
      try {
        if (typeof indexedDB === 'undefined') return resolve(null);
        const r = indexedDB.open(shape.db, 1);
        r.onupgradeneeded = () => {
          if (!r.result.objectStoreNames.contains(shape.store))
            r.result.createObjectStore(shape.store, { keyPath: shape.keyPath }).createIndex('at', 'at');
        };
        r.onsuccess = () => {
          const db = r.result;
          // Sign-out empties the database from another connection: let it.
          db.onversionchange = () => {
            db.close();
            opening = null;
          };
          resolve(db);
        };
        r.onerror = () => resolve(null);
        r.onblocked = () => resolve(null);
      } catch {
        resolve(null);
      }
    });
    return opening;
  };

  const trim = async (db: IDBDatabase) => {
    if (trimming) return;
    trimming = true;
    try {
      const all = (await request(db.transaction(shape.store).objectStore(shape.store).getAll())) as T[];
      const entries = all.map((e) => ({
        key: (e as Record<string, unknown>)[shape.keyPath] as IDBValidKey,
        at: e.at,
        size: shape.size(e),
      }));
      const gone = planTrim(entries, shape.budget, shape.keepTo);
      if (gone.length > 0) {
        const store = db.transaction(shape.store, 'readwrite').objectStore(shape.store);
        await Promise.all(gone.map((k) => request(store.delete(k))));
      }
    } catch {
      /* a trim that fails waits for the next write */
    } finally {
      trimming = false;
    }
  };

  return {
    async get(key) {
      try {
        const db = await open();
        if (!db) return null;
        const store = db.transaction(shape.store, 'readwrite').objectStore(shape.store);
        const entry = (await request(store.get(key))) as T | undefined;
        if (!entry) return null;
        entry.at = now();
        store.put(entry);
        return entry;
      } catch {
        return null;
      }
    },
    async put(entry) {
      try {
        const db = await open();
        if (!db) return false;
        await request(db.transaction(shape.store, 'readwrite').objectStore(shape.store).put(entry));
        void trim(db);
        return true;
      } catch {
        return false;
      }
    },
  };
}
