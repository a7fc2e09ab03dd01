// One member's tasks while the flight plan is open: the stored copy first, then the server's
// list for today − 14 … today + 6. Every change is applied and stored at once, replaced by the
// task the server answers, and put back as it was when the server refuses it or fails.
import { signal, type Signal } from '@preact/signals';
import { record } from '../../core/blackbox';
import { emit } from '../../core/events';
import { lsGet, lsGetJSON, lsSet, lsSetJSON } from '../../core/storage';
import { withAttempts } from '../attempts';
import { practiceDay } from '../practiceDay';
import { actions, defaultCaller, fetchTasks, grantBonus, type Caller, type WriteResult } from './api';
import {
  dayComplete,
  dayTasks,
  isSealed,
  loadRange,
  LOCAL_ID_PREFIX,
  parseTaskList,
  removeTask,
  renumber,
  upsertTask,
  type DayTask,
  type TagKey,
} from './model';

export const cacheKey = (memberId: string | null): string => `hcy-planvuelo-${memberId || 'anon'}`;
export const bonusKey = (memberId: string | null, day: string): string =>
  `hcy-planvuelo-bonus-${memberId || 'anon'}-${day}`;

export interface PlanStore {
  tasks: Signal<DayTask[]>;
  /** True once a stored copy was shown or a load finished. */
  loaded: Signal<boolean>;
  /** True once the server's list arrived (or every attempt failed). */
  fetched: Signal<boolean>;
  today(): string;
  /** A task's key on screen: the one it was shown under before the server named it, so its row is kept. */
  keyOf(id: string): string;
  load(): Promise<void>;
  refresh(): Promise<void>;
  add(title: string, day: string, pilar: TagKey | ''): Promise<WriteResult>;
  edit(id: string, title: string, pilar: TagKey | ''): Promise<WriteResult>;
  toggle(id: string): Promise<WriteResult>;
  move(id: string, day: string): Promise<WriteResult>;
  remove(id: string): Promise<WriteResult>;
  /** The day's tasks in this order; sent only when the order changed. */
  reorder(day: string, orderedIds: readonly string[]): Promise<WriteResult | null>;
  /** Today's bonus, asked once its tasks are all sealed and every write has settled; at most once a day. */
  askBonus(): Promise<void>;
  dispose(): void;
}

export interface PlanStoreOptions {
  memberId: string | null;
  call?: Caller;
  now?: () => number;
  wait?: (ms: number) => Promise<void>;
}

const NOT_SENT: WriteResult = { ok: false, error: null };

export function createPlanStore(o: PlanStoreOptions): PlanStore {
  const call = o.call ?? defaultCaller;
  const now = o.now ?? Date.now;
  const key = cacheKey(o.memberId);
  const stored = parseTaskList(lsGetJSON<unknown>(key, null));
  const tasks = signal<DayTask[]>(stored ?? []);
  const loaded = signal<boolean>(stored !== null);
  const fetched = signal<boolean>(false);
  let alive = true;
  let localIds = 0;
  let writes: Promise<unknown> = Promise.resolve();
  let askingBonus = false;
  const shownAs = new Map<string, string>();
  const today = (): string => practiceDay(now());

  const keep = (next: DayTask[]): void => {
    tasks.value = next;
    lsSetJSON(key, next);
  };
  const find = (id: string): DayTask | undefined => tasks.value.find((t) => t.id === id);

  const adopt = (list: DayTask[] | null): void => {
    if (!alive) return;
    if (list) keep(list);
    else record('planvuelo:carga-error', 'sin lista');
    loaded.value = true;
    fetched.value = true;
  };

  /**
   * Shows `local` at once, sends, then keeps the answered tasks; a refusal or failure puts back
   * `before` (the tasks as they were; a task made here is taken out again). `about` names the one
   * task a write concerns: answered not_found, it is gone from the server and leaves the list;
   * `letGo`, it leaves the list once the server took the delete (a load read before the delete
   * may have brought it back meanwhile).
   */
  const change = (
    local: DayTask[],
    before: DayTask[],
    send: () => Promise<WriteResult>,
    { madeHere, about, letGo }: { madeHere?: string; about?: string; letGo?: boolean } = {},
  ) => {
    let next = tasks.value;
    for (const t of local) next = upsertTask(next, t);
    keep(next);
    const sent = send().then((result) => {
      if (!alive) return result;
      let list = tasks.value;
      if (result.ok) {
        for (const t of result.tasks) list = upsertTask(list, t, madeHere ?? t.id);
        if (madeHere && result.tasks[0]) shownAs.set(result.tasks[0].id, madeHere);
        if (letGo && about) list = removeTask(list, about);
      } else if (about && result.error === 'not_found') {
        list = removeTask(list, about);
      } else {
        if (madeHere) list = removeTask(list, madeHere);
        for (const t of before) list = upsertTask(list, t);
      }
      keep(list);
      return result;
    });
    writes = Promise.allSettled([writes, sent]);
    return sent;
  };

  const endOf = (day: string): number =>
    tasks.value.filter((t) => t.task_date === day).reduce((m, t) => Math.max(m, t.sort_order), 0) + 10;

  return {
    tasks,
    loaded,
    fetched,
    today,
    keyOf: (id) => shownAs.get(id) ?? id,
    async load() {
      adopt(
        await withAttempts(
          () => fetchTasks(call, loadRange(today())),
          o.wait,
          () => alive,
        ),
      );
    },
    async refresh() {
      adopt(await fetchTasks(call, loadRange(today())));
    },
    add(title, day, pilar) {
      const id = `${LOCAL_ID_PREFIX}${++localIds}`;
      const task: DayTask = {
        id,
        title,
        task_date: day,
        pilar,
        is_primary: false,
        done_at: null,
        sort_order: endOf(day),
        created_at: new Date(now()).toISOString(),
      };
      return change([task], [], () => actions.upsert(call, null, title, day, pilar), { madeHere: id });
    },
    edit(id, title, pilar) {
      const t = find(id);
      if (!t || id.startsWith(LOCAL_ID_PREFIX)) return Promise.resolve(NOT_SENT);
      return change(
        [{ ...t, title, pilar }],
        [t],
        () => actions.upsert(call, id, title, t.task_date, pilar),
        { about: id },
      );
    },
    toggle(id) {
      const t = find(id);
      if (!t || id.startsWith(LOCAL_ID_PREFIX)) return Promise.resolve(NOT_SENT);
      const done_at = isSealed(t) ? null : new Date(now()).toISOString();
      return change([{ ...t, done_at }], [t], () => actions.toggle(call, id), { about: id });
    },
    move(id, day) {
      const t = find(id);
      if (!t || id.startsWith(LOCAL_ID_PREFIX) || t.task_date === day) return Promise.resolve(NOT_SENT);
      return change(
        [{ ...t, task_date: day, sort_order: endOf(day) }],
        [t],
        () => actions.move(call, id, day),
        { about: id },
      );
    },
    remove(id) {
      const t = find(id);
      if (!t || id.startsWith(LOCAL_ID_PREFIX)) return Promise.resolve(NOT_SENT);
      keep(removeTask(tasks.value, id));
      const send = async (): Promise<WriteResult> => {
        const result = await actions.remove(call, id);
        // Already gone on the server (let go from elsewhere): done all the same.
        return !result.ok && result.error === 'not_found' ? { ok: true, tasks: [] } : result;
      };
      return change([], [t], send, { about: id, letGo: true });
    },
    reorder(day, orderedIds) {
      const current = dayTasks(tasks.value, day);
      const ordered = orderedIds
        .map((id) => current.find((t) => t.id === id))
        .filter((t): t is DayTask => !!t);
      const changed = ordered.some((t, i) => t.id !== current[i]?.id);
      if (!changed || ordered.some((t) => t.id.startsWith(LOCAL_ID_PREFIX))) return Promise.resolve(null);
      const numbered = renumber(ordered);
      return change(numbered, ordered, () =>
        actions.reorder(
          call,
          numbered.map((t) => t.id),
        ),
      );
    },
    async askBonus() {
      const day = today();
      const flag = bonusKey(o.memberId, day);
      if (askingBonus || lsGet(flag) === '1') return;
      askingBonus = true;
      try {
        // The seal that completed the day must reach the server before the bonus is asked.
        let settled: Promise<unknown>;
        do {
          settled = writes;
          await settled;
        } while (settled !== writes);
        if (!dayComplete(tasks.value, day)) return;
        if (await grantBonus(call)) {
          lsSet(flag, '1');
          emit('hcy-home-refresh');
        }
      } finally {
        askingBonus = false;
      }
    },
    dispose() {
      alive = false;
    },
  };
}
