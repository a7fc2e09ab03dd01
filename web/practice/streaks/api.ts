// The streak actions through the backend gateway. Nothing here throws: a failure is null
// (no answer) or an answer without `ok`.
import { gateway } from '../../core/gateway';
import { sleep } from '../../core/sleep';
import { parseStreak, parseStreakList, type Streak, type StreakId } from './model';

export type Caller = (action: string, params: Record<string, unknown>) => Promise<unknown>;

export const defaultCaller: Caller = (action, params) => gateway.action(action, params);

/** Waits before each of the four attempts of a list load. */
export const LOAD_WAITS_MS = [0, 700, 1400, 2400] as const;

export type LoadResult = { rachas: Streak[] } | { error: string } | null;

function readList(answer: unknown): LoadResult {
  if (!answer || typeof answer !== 'object') return null;
  const o = answer as Record<string, unknown>;
  const list = parseStreakList(o.rachas);
  if (list) return { rachas: list };
  if (typeof o.error === 'string' || o.error) return { error: String(o.error) };
  return null;
}

/** One ask of `get_my_rachas`. */
export async function fetchOnce(call: Caller = defaultCaller): Promise<LoadResult> {
  try {
    return readList(await call('get_my_rachas', {}));
  } catch {
    return null;
  }
}

/**
 * Up to four asks after waits of 0, 700, 1,400 and 2,400 ms: the first list wins, an
 * answer carrying an error stops. `alive` lets a closed screen stop waiting.
 */
export async function fetchWithAttempts(
  call: Caller = defaultCaller,
  wait: (ms: number) => Promise<void> = sleep,
  alive: () => boolean = () => true,
): Promise<LoadResult> {
  for (const ms of LOAD_WAITS_MS) {
    if (ms > 0) await wait(ms);
    if (!alive()) return null;
    const result = await fetchOnce(call);
    if (result) return result;
  }
  return null;
}

export type WriteResult = { ok: true; racha: Streak | null } | { ok: false; error: string | null };

/** A write action; `ok` only when the server said so (and, except for delete, sent the counter). */
export async function write(
  call: Caller,
  action: string,
  params: Record<string, unknown>,
): Promise<WriteResult> {
  let answer: unknown;
  try {
    answer = await call(action, params);
  } catch {
    return { ok: false, error: null };
  }
  if (!answer || typeof answer !== 'object') return { ok: false, error: null };
  const o = answer as Record<string, unknown>;
  if (o.ok !== true) return { ok: false, error: typeof o.error === 'string' ? o.error : null };
  const racha = parseStreak(o.racha);
  if (action !== 'delete_racha' && !racha) return { ok: false, error: null };
  return { ok: true, racha };
}

export const actions = {
  create: (call: Caller, title: string, startedIso: string) =>
    write(call, 'create_racha', { p_title: title, p_started_at: startedIso }),
  update: (call: Caller, id: StreakId, title: string, startedIso?: string) =>
    write(
      call,
      'update_racha',
      startedIso === undefined
        ? { p_racha_id: id, p_title: title }
        : { p_racha_id: id, p_title: title, p_started_at: startedIso },
    ),
  reset: (call: Caller, id: StreakId) => write(call, 'reset_racha', { p_racha_id: id }),
  togglePause: (call: Caller, id: StreakId) => write(call, 'toggle_racha_pause', { p_racha_id: id }),
  remove: (call: Caller, id: StreakId) => write(call, 'delete_racha', { p_racha_id: id }),
};
