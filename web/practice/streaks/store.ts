// The counters of one member while the layer is open: the stored copy first, then the
// server's list; changes apply locally at once and are replaced by the server's answer,
// or undone when the server refuses them.
import { signal, type Signal } from '@preact/signals';
import { record } from '../../core/blackbox';
import { lsGet, lsGetJSON, lsSet, lsSetJSON } from '../../core/storage';
import { actions, defaultCaller, fetchOnce, fetchWithAttempts, type Caller, type WriteResult } from './api';
import {
  localRestart,
  localTogglePause,
  parseStreakList,
  removeStreak,
  restoreStreak,
  upsertStreak,
  type Streak,
  type StreakId,
  type SortOrder,
} from './model';

export const SORT_KEY = 'hcy-rachas-sort';
export const cacheKey = (memberId: string | null): string => `hcy-rachas-${memberId || 'anon'}`;

export function readSort(): SortOrder {
  return lsGet(SORT_KEY) === 'asc' ? 'asc' : 'desc';
}

export interface StreaksStore {
  list: Signal<Streak[]>;
  /** True once a load finished (answered or gave up) or a stored copy was shown. */
  loaded: Signal<boolean>;
  sort: Signal<SortOrder>;
  load(): Promise<void>;
  refresh(): Promise<void>;
  setSort(order: SortOrder): void;
  create(title: string, startedIso: string): Promise<WriteResult>;
  update(id: StreakId, title: string, startedIso?: string): Promise<WriteResult>;
  reset(id: StreakId): Promise<WriteResult>;
  togglePause(id: StreakId): Promise<WriteResult>;
  remove(id: StreakId): Promise<WriteResult>;
  dispose(): void;
}

export interface StoreOptions {
  memberId: string | null;
  call?: Caller;
  now?: () => number;
  wait?: (ms: number) => Promise<void>;
}

export function createStreaksStore(o: StoreOptions): StreaksStore {
  const call = o.call ?? defaultCaller;
  const now = o.now ?? Date.now;
  const key = cacheKey(o.memberId);
  const stored = parseStreakList(lsGetJSON<unknown>(key, null));
  const list = signal<Streak[]>(stored ?? []);
  const loaded = signal<boolean>(stored !== null);
  const sort = signal<SortOrder>(readSort());
  let alive = true;

  const keep = (next: Streak[]): void => {
    list.value = next;
    lsSetJSON(key, next);
  };

  const apply = (result: Awaited<ReturnType<typeof fetchOnce>>): void => {
    if (!alive) return;
    if (result && 'rachas' in result) keep(result.rachas);
    else if (result && 'error' in result) record('rachas:carga-error', result.error);
    loaded.value = true;
  };

  // A local change shown at once; the server's counter replaces it, a refusal puts back this
  // counter as it was (the others may have changed meanwhile, answered by the server).
  const optimistic = async (
    id: StreakId,
    change: ((r: Streak) => Streak) | null,
    send: () => Promise<WriteResult>,
  ): Promise<WriteResult> => {
    const before = list.value;
    const at = before.findIndex((r) => String(r.id) === String(id));
    const current = before[at];
    if (current) keep(change ? upsertStreak(before, change(current)) : removeStreak(before, id));
    const result = await send();
    if (!alive) return result;
    if (!result.ok) {
      if (current) keep(restoreStreak(list.value, current, at));
      return result;
    }
    keep(result.racha ? upsertStreak(list.value, result.racha) : removeStreak(list.value, id));
    return result;
  };

  return {
    list,
    loaded,
    sort,
    async load() {
      apply(await fetchWithAttempts(call, o.wait, () => alive));
    },
    async refresh() {
      apply(await fetchOnce(call));
    },
    setSort(order) {
      sort.value = order;
      lsSet(SORT_KEY, order);
    },
    async create(title, startedIso) {
      const result = await actions.create(call, title, startedIso);
      if (alive && result.ok && result.racha) keep(upsertStreak(list.value, result.racha));
      return result;
    },
    async update(id, title, startedIso) {
      const result = await actions.update(call, id, title, startedIso);
      if (alive && result.ok && result.racha) keep(upsertStreak(list.value, result.racha));
      return result;
    },
    reset: (id) => optimistic(id, (r) => localRestart(r, now()), () => actions.reset(call, id)),
    togglePause: (id) => optimistic(id, (r) => localTogglePause(r, now()), () => actions.togglePause(call, id)),
    remove: (id) => optimistic(id, null, () => actions.remove(call, id)),
    dispose() {
      alive = false;
    },
  };
}
