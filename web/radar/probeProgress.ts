// Probe progress (current question and answers) on the device and on the server.
import type { Gateway } from '../core/gateway/client';
import { lsGet, lsRemove, lsSet } from '../core/storage';
import { probeProgressKey } from './cycle';

export interface ProbeProgress {
  cq: number;
  ans: (number | null)[];
}

function cleanAnswers(list: unknown[]): (number | null)[] {
  return list.map((v) => {
    const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v;
    return typeof n === 'number' && Number.isFinite(n) ? n : null;
  });
}

/** The device copy; ignored unless `cq` is a number and `ans` an array. */
export function parseLocalProgress(raw: string | null): ProbeProgress | null {
  if (!raw) return null;
  try {
    const data = JSON.parse(raw) as { cq?: unknown; ans?: unknown };
    if (!data || typeof data.cq !== 'number' || !Number.isFinite(data.cq) || !Array.isArray(data.ans))
      return null;
    return { cq: data.cq, ans: cleanAnswers(data.ans) };
  } catch {
    return null;
  }
}

export function readProbeProgressLocal(memberId: string, probeKey: string): ProbeProgress | null {
  return parseLocalProgress(lsGet(probeProgressKey(memberId, probeKey)));
}

export function writeProbeProgressLocal(memberId: string, probeKey: string, prog: ProbeProgress): void {
  lsSet(probeProgressKey(memberId, probeKey), JSON.stringify({ cq: prog.cq, ans: prog.ans }));
}

export function removeProbeProgressLocal(memberId: string, probeKey: string): void {
  lsRemove(probeProgressKey(memberId, probeKey));
}

export function clampQuestion(cq: number, n: number): number {
  if (n <= 0) return 0;
  return Math.min(n - 1, Math.max(0, Math.floor(cq)));
}

/** How many questions have an answer (for the Radar's "2/3" labels). */
export function answeredCount(prog: ProbeProgress | null, n: number): number {
  if (!prog) return 0;
  return prog.ans.slice(0, n).filter((v) => v !== null && v !== undefined).length;
}

/** A server row turned into progress, or null when it carries nothing usable. */
export function progressFromRow(row: unknown, n: number): ProbeProgress | null {
  if (!row || typeof row !== 'object') return null;
  const r = row as { current_question?: unknown; answers_json?: unknown };
  let answers = r.answers_json;
  if (typeof answers === 'string') {
    try {
      answers = JSON.parse(answers);
    } catch {
      answers = [];
    }
  }
  const cqRaw = typeof r.current_question === 'string' ? Number(r.current_question) : r.current_question;
  const cq = typeof cqRaw === 'number' && Number.isFinite(cqRaw) ? cqRaw : 0;
  return { cq: clampQuestion(cq, n), ans: Array.isArray(answers) ? cleanAnswers(answers) : [] };
}

/**
 * Hydration after the server answered: a non-empty list replaces the device copy with its
 * first row; an empty list starts over; a failure (null) keeps the device copy.
 */
export function hydrate(
  local: ProbeProgress | null,
  remote: unknown,
  n: number,
): { prog: ProbeProgress; store: 'keep' | 'write' | 'remove' } {
  const start: ProbeProgress = local
    ? { cq: clampQuestion(local.cq, n), ans: local.ans }
    : { cq: 0, ans: [] };
  if (!Array.isArray(remote)) return { prog: start, store: 'keep' };
  if (remote.length === 0) return { prog: { cq: 0, ans: [] }, store: 'remove' };
  const fromRow = progressFromRow(remote[0], n);
  if (!fromRow) return { prog: start, store: 'keep' };
  return { prog: fromRow, store: 'write' };
}

/** What the probe's saved progress needs of the database service. */
export type Backend = Pick<Gateway, 'rpc'>;

export async function fetchProbeProgress(b: Backend, memberId: string, probeKey: string): Promise<unknown> {
  return b.rpc('get_sonda_progress', { p_clerk_user_id: memberId, p_pilar: probeKey });
}

export async function saveProbeProgress(
  b: Backend,
  memberId: string,
  probeKey: string,
  prog: ProbeProgress,
): Promise<void> {
  writeProbeProgressLocal(memberId, probeKey, prog);
  const ok = await b.rpc('save_sonda_progress', {
    p_clerk_user_id: memberId,
    p_pilar: probeKey,
    p_current_question: prog.cq,
    p_answers: prog.ans,
  });
  if (ok === null) console.warn('[TA] save_sonda_progress failed', probeKey);
}

export async function clearProbeProgress(b: Backend, memberId: string, probeKey: string): Promise<void> {
  removeProbeProgressLocal(memberId, probeKey);
  const ok = await b.rpc('clear_sonda_progress', { p_clerk_user_id: memberId, p_pilar: probeKey });
  if (ok === null) console.warn('[TA] clear_sonda_progress failed', probeKey);
}
