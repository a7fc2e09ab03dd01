// A day task as the server answers it, and the display rules the screen applies to a list of
// them: day order, the week's counts, the overdue tasks and the rollover operations.
import { addDays, isDay } from '../practiceDay';

export const TAG_KEYS = ['fisico', 'mental', 'emocional', 'financiero', 'vector', 'orbita'] as const;
export type TagKey = (typeof TAG_KEYS)[number];

export interface DayTask {
  id: string;
  title: string;
  task_date: string;
  pilar: TagKey | '';
  is_primary: boolean;
  done_at: string | null;
  sort_order: number;
  created_at: string;
}

/** Days the strip shows: today and the six after it. */
export const WINDOW_DAYS = 7;
/** Days before today that a load reads, so overdue tasks come back. */
export const LOOKBACK_DAYS = 14;
/** Characters a mission's title holds; the server refuses a longer one. */
export const TITLE_MAX = 200;
/** Tasks a day holds; the server refuses the next with `limit_max`. */
export const DAY_MAX = 20;
/** Days the rollover's picker offers, from tomorrow on. */
export const RESCHEDULE_DAYS = 6;
/** Ids of tasks made here and not yet answered by the server. */
export const LOCAL_ID_PREFIX = 'local-';

export function isTagKey(value: unknown): value is TagKey {
  return typeof value === 'string' && (TAG_KEYS as readonly string[]).includes(value);
}

export function isSealed(t: Pick<DayTask, 'done_at'>): boolean {
  return t.done_at !== null;
}

/** A task from the wire, or null when it lacks what the screen needs. */
export function parseTask(raw: unknown): DayTask | null {
  if (!raw || typeof raw !== 'object') return null;
  const o = raw as Record<string, unknown>;
  if (typeof o.id !== 'string' && typeof o.id !== 'number') return null;
  if (!isDay(o.task_date)) return null;
  const order = Number(o.sort_order);
  return {
    id: String(o.id),
    title: typeof o.title === 'string' ? o.title : '',
    task_date: o.task_date,
    pilar: isTagKey(o.pilar) ? o.pilar : '',
    is_primary: o.is_primary === true,
    done_at: typeof o.done_at === 'string' && o.done_at !== '' ? o.done_at : null,
    sort_order: Number.isFinite(order) ? order : 0,
    created_at: typeof o.created_at === 'string' ? o.created_at : '',
  };
}

export function parseTaskList(raw: unknown): DayTask[] | null {
  if (!Array.isArray(raw)) return null;
  return raw.map(parseTask).filter((t): t is DayTask => t !== null);
}

/** The answered task takes the place of the one with its id (or of `replacing`, a local one), or is appended. */
export function upsertTask(list: readonly DayTask[], task: DayTask, replacing: string = task.id): DayTask[] {
  let placed = false;
  const out: DayTask[] = [];
  for (const t of list) {
    if (t.id !== replacing && t.id !== task.id) out.push(t);
    else if (!placed) {
      out.push(task);
      placed = true;
    }
  }
  if (!placed) out.push(task);
  return out;
}

export function removeTask(list: readonly DayTask[], id: string): DayTask[] {
  return list.filter((t) => t.id !== id);
}

function byOrder(a: DayTask, b: DayTask): number {
  return (
    a.sort_order - b.sort_order || (a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0)
  );
}

/** A day's tasks as the list shows them: open before sealed, then by order, then by creation. */
export function dayTasks(list: readonly DayTask[], day: string): DayTask[] {
  return list
    .filter((t) => t.task_date === day)
    .sort((a, b) => Number(isSealed(a)) - Number(isSealed(b)) || byOrder(a, b));
}

export interface DayCount {
  done: number;
  total: number;
}

export function dayCount(list: readonly DayTask[], day: string): DayCount {
  const tasks = list.filter((t) => t.task_date === day);
  return { done: tasks.filter(isSealed).length, total: tasks.length };
}

/** Sealed share of the day, rounded to a whole per cent (0 without tasks). */
export function progressPercent({ done, total }: DayCount): number {
  return total > 0 ? Math.round((done / total) * 100) : 0;
}

/** Today with at least one task, all sealed. */
export function dayComplete(list: readonly DayTask[], day: string): boolean {
  const { done, total } = dayCount(list, day);
  return total > 0 && done === total;
}

/** The strip's days: today and the six after it. */
export function windowDays(today: string): string[] {
  return Array.from({ length: WINDOW_DAYS }, (_, i) => addDays(today, i));
}

/** What a load reads: two weeks back (overdue tasks) to the strip's last day. */
export function loadRange(today: string): { from: string; to: string } {
  return { from: addDays(today, -LOOKBACK_DAYS), to: addDays(today, WINDOW_DAYS - 1) };
}

/** Open tasks of days before today, by date and then by their order in the day. */
export function overdueTasks(list: readonly DayTask[], today: string): DayTask[] {
  return list
    .filter((t) => t.task_date < today && !isSealed(t))
    .sort((a, b) => (a.task_date < b.task_date ? -1 : a.task_date > b.task_date ? 1 : byOrder(a, b)));
}

/** The days the rollover's picker offers: tomorrow and the five after it. */
export function rescheduleDays(today: string): string[] {
  return Array.from({ length: RESCHEDULE_DAYS }, (_, i) => addDays(today, i + 1));
}

/** A day to move to: a date before today (or not a date at all) becomes today. */
export function notBefore(day: unknown, today: string): string {
  return isDay(day) && day > today ? day : today;
}

/** The day's tasks in a new order, numbered position × 10 from 10. */
export function renumber(ordered: readonly DayTask[]): DayTask[] {
  return ordered.map((t, i) => (t.sort_order === (i + 1) * 10 ? t : { ...t, sort_order: (i + 1) * 10 }));
}

/** `tasks` with the item at `from` moved to `to`. */
export function moveItem<T>(items: readonly T[], from: number, to: number): T[] {
  const out = items.slice();
  const [item] = out.splice(from, 1);
  if (item === undefined) return out;
  out.splice(Math.max(0, Math.min(to, out.length)), 0, item);
  return out;
}

export type RolloverOp =
  | { kind: 'move'; ids: string[]; day: string }
  | { kind: 'delete'; ids: string[] }
  | { kind: 'pick'; id: string };

/**
 * What a `hcy-plan-rollover` request does to the overdue tasks it names (others are ignored):
 * `hoy` moves them to today, `soltar` lets them go, `reprogramar` moves them to `fecha` (a past
 * date, or none, is today), `elegirDia` opens the day picker for the first of them.
 */
export function planRollover(
  detail: { op?: unknown; ids?: unknown; fecha?: unknown } | undefined,
  overdue: readonly DayTask[],
  today: string,
): RolloverOp | null {
  if (!detail || !Array.isArray(detail.ids)) return null;
  const known = new Set(overdue.map((t) => t.id));
  const ids = [...new Set(detail.ids.map((id) => String(id)))].filter((id) => known.has(id));
  if (ids.length === 0) return null;
  switch (detail.op) {
    case 'hoy':
      return { kind: 'move', ids, day: today };
    case 'soltar':
      return { kind: 'delete', ids };
    case 'reprogramar':
      return { kind: 'move', ids, day: notBefore(detail.fecha, today) };
    case 'elegirDia':
      return { kind: 'pick', id: ids[0]! };
    default:
      return null;
  }
}
