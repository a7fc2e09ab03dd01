// The journal actions through the backend gateway. Nothing here throws: a failure is null
// (no answer) or an answer without `ok`.
import { gateway } from '../../core/gateway';
import { sleep } from '../../core/sleep';
import { isLocalId, parseInvites, parseNote, parseNoteList, type Invite, type Note } from './model';
import { safeHtml } from './sanitize';

export type Caller = (action: string, params: Record<string, unknown>) => Promise<unknown>;

export const defaultCaller: Caller = (action, params) => gateway.action(action, params);

/** Waits before each of the four attempts of a list load. */
export const LOAD_WAITS_MS = [0, 700, 1400, 2400] as const;

async function ask(call: Caller, action: string, params: Record<string, unknown>): Promise<unknown> {
  try {
    return await call(action, params);
  } catch {
    return null;
  }
}

export interface Journal {
  notas: Note[];
  invites: Invite[];
}

function journalOf(answer: unknown): Journal | null {
  if (!answer || typeof answer !== 'object') return null;
  const o = answer as { notas?: unknown; invites?: unknown };
  const notas = parseNoteList(o.notas);
  return notas ? { notas, invites: parseInvites(o.invites) } : null;
}

/** One read of the list: with shared notes, else (a server that does not know them) plain. */
export async function fetchNotes(call: Caller = defaultCaller): Promise<Journal | null> {
  return (
    journalOf(await ask(call, 'get_my_notas', { p_with_shared: true })) ??
    journalOf(await ask(call, 'get_my_notas', {}))
  );
}

/** Up to four reads after waits of 0, 700, 1,400 and 2,400 ms; the first list wins. */
export async function fetchWithAttempts(
  call: Caller = defaultCaller,
  wait: (ms: number) => Promise<void> = sleep,
  alive: () => boolean = () => true,
): Promise<Journal | null> {
  for (const ms of LOAD_WAITS_MS) {
    if (ms > 0) await wait(ms);
    if (!alive()) return null;
    const list = await fetchNotes(call);
    if (list) return list;
  }
  return null;
}

export type SaveResult =
  | { ok: true; nota: Note; memberIds: string[] }
  | { conflict: true; nota: Note }
  | { ok: false; error: string | null };

/** What a save sends: the sanitised body, the folder (`revelaciones` when the note has none at all), the base. */
export function saveParams(note: Note): Record<string, unknown> {
  const local = isLocalId(note.id);
  const params: Record<string, unknown> = {
    p_id: local ? null : note.id,
    p_title: note.title,
    p_body: safeHtml(note.body),
    p_tag: note.tag ?? 'revelaciones',
    p_pinned: note.pinned,
    p_favorite: note.favorite,
  };
  if (!local) params.p_base_version = note.version;
  return params;
}

const ids = (raw: unknown): string[] =>
  Array.isArray(raw) ? raw.filter((x): x is string => typeof x === 'string') : [];

function readSave(answer: unknown): SaveResult | null {
  if (!answer || typeof answer !== 'object') return null;
  const o = answer as Record<string, unknown>;
  const nota = parseNote(o.nota);
  if (o.conflict === true && nota) return { conflict: true, nota };
  if (o.ok === true && nota) return { ok: true, nota, memberIds: ids(o.member_ids) };
  return { ok: false, error: typeof o.error === 'string' ? o.error : null };
}

/** `upsert_nota`; a call with a base that answers nothing is sent once more without it. */
export async function saveNote(call: Caller, note: Note): Promise<SaveResult> {
  const params = saveParams(note);
  let result = readSave(await ask(call, 'upsert_nota', params));
  if (!result && 'p_base_version' in params) {
    const { p_base_version: _base, ...rest } = params;
    result = readSave(await ask(call, 'upsert_nota', rest));
  }
  return result ?? { ok: false, error: null };
}

/** An answer of a sharing action: `ok` with its fields, or the refusal's code (null for none). */
export type Answer = ({ ok: true } & Record<string, unknown>) | { ok: false; error: string | null };

export async function act(call: Caller, action: string, params: Record<string, unknown>): Promise<Answer> {
  const answer = await ask(call, action, params);
  if (answer && typeof answer === 'object' && (answer as { ok?: unknown }).ok === true)
    return answer as { ok: true } & Record<string, unknown>;
  const error = answer && typeof answer === 'object' ? (answer as { error?: unknown }).error : null;
  return { ok: false, error: typeof error === 'string' ? error : null };
}

/** `delete_nota`: true once the note is no longer mine, not_found (deleted, or I was removed) included. */
export async function deleteNote(call: Caller, id: string): Promise<boolean> {
  const answer = await act(call, 'delete_nota', { p_id: id });
  return answer.ok || answer.error === 'not_found';
}

/** `bitacora_get_nota`: the note, 'gone' when it no longer is mine to see, null without an answer. */
export async function getNote(call: Caller, id: string): Promise<Note | 'gone' | null> {
  const answer = await act(call, 'bitacora_get_nota', { p_nota_id: id });
  if (answer.ok) return parseNote(answer.nota);
  return answer.error === 'not_found' ? 'gone' : null;
}

/** `bitacora_respond_invite`: on acceptance the note; 'gone' when the invitation no longer is. */
export async function respondInvite(
  call: Caller,
  inviteId: string,
  accept: boolean,
): Promise<{ nota: Note | null } | 'gone' | null> {
  const answer = await act(call, 'bitacora_respond_invite', { p_invite_id: inviteId, p_accept: accept });
  if (answer.ok) return { nota: parseNote(answer.nota) };
  return answer.error === 'not_found' ? 'gone' : null;
}
