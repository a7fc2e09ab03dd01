// The flight plan's actions through the backend gateway. Nothing here throws: a failure is
// null (no answer) or a result without `ok`.
import { gateway } from '../../core/gateway';
import { dayTaskParams } from '../dayTask';
import { parseTask, parseTaskList, type DayTask, type TagKey } from './model';

export type Caller = (action: string, params: Record<string, unknown>) => Promise<unknown>;

export const defaultCaller: Caller = (action, params) => gateway.action(action, params);

async function ask(
  call: Caller,
  action: string,
  params: Record<string, unknown>,
): Promise<Record<string, unknown> | null> {
  try {
    const answer = await call(action, params);
    return answer && typeof answer === 'object' ? (answer as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** The member's tasks from `from` to `to`, or null when no list came back. */
export async function fetchTasks(
  call: Caller,
  range: { from: string; to: string },
): Promise<DayTask[] | null> {
  const answer = await ask(call, 'get_my_day_tasks', { p_from: range.from, p_to: range.to });
  return answer ? parseTaskList(answer.tasks) : null;
}

export type WriteResult = { ok: true; tasks: DayTask[] } | { ok: false; error: string | null };

/** A write; `ok` only when the server said so and sent the task (or, for a reorder, the day). */
async function write(call: Caller, action: string, params: Record<string, unknown>): Promise<WriteResult> {
  const answer = await ask(call, action, params);
  if (!answer) return { ok: false, error: null };
  if (answer.ok !== true) return { ok: false, error: typeof answer.error === 'string' ? answer.error : null };
  if (action === 'delete_day_task') return { ok: true, tasks: [] };
  const one = parseTask(answer.task);
  const tasks = one ? [one] : parseTaskList(answer.tasks);
  return tasks && tasks.length > 0 ? { ok: true, tasks } : { ok: false, error: null };
}

export const actions = {
  /** A new task (`id` null) or an edit; the tag is empty for none and the primary flag is never set here. */
  upsert: (call: Caller, id: string | null, title: string, day: string, pilar: TagKey | '') =>
    write(call, 'upsert_day_task', dayTaskParams(id, title, day, pilar)),
  toggle: (call: Caller, id: string) => write(call, 'toggle_day_task', { p_id: id }),
  move: (call: Caller, id: string, day: string) =>
    write(call, 'move_day_task', { p_id: id, p_task_date: day }),
  remove: (call: Caller, id: string) => write(call, 'delete_day_task', { p_id: id }),
  reorder: (call: Caller, ids: readonly string[]) => write(call, 'reorder_day_tasks', { p_ids: ids }),
};

/** Asks for today's completion bonus; true once the server answered it (granted or not). */
export async function grantBonus(call: Caller): Promise<boolean> {
  const answer = await ask(call, 'grant_plan_vuelo_bonus', {});
  return answer?.ok === true;
}
