// The journal actions through the backend gateway. Nothing here throws: a failure is null
// (no answer) or an answer without `ok`.
import { gateway } from '../../core/gateway';
import { sleep } from '../../core/sleep';
import { isLocalId, parseNote, parseNoteList, type Note } from './model';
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

function notesOf(answer: unknown): Note[] | null {
  return answer && typeof answer === 'object' ? parseNoteList((answer as { notas?: unknown }).notas) : null;
}

/** One read of the list: with shared notes, else (a server that does not know them) plain. */
export async function fetchNotes(call: Caller = defaultCaller): Promise<Note[] | null> {
  return (
    notesOf(await ask(call, 'get_my_notas', { p_with_shared: true })) ??
    notesOf(await ask(call, 'get_my_notas', {}))
  );
}

/** Up to four reads after waits of 0, 700, 1,400 and 2,400 ms; the first list wins. */
export async function fetchWithAttempts(
  call: Caller = defaultCaller,
  wait: (ms: number) => Promise<void> = sleep,
  alive: () => boolean = () => true,
): Promise<Note[] | null> {
  for (const ms of LOAD_WAITS_MS) {
    if (ms > 0) await wait(ms);
    if (!alive()) return null;
    const list = await fetchNotes(call);
    if (list) return list;
  }
  return null;
}

export type SaveResult =
  { ok: true; nota: Note } | { conflict: true; nota: Note } | { ok: false; error: string | null };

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

function readSave(answer: unknown): SaveResult | null {
  if (!answer || typeof answer !== 'object') return null;
  const o = answer as Record<string, unknown>;
  const nota = parseNote(o.nota);
  if (o.conflict === true && nota) return { conflict: true, nota };
  if (o.ok === true && nota) return { ok: true, nota };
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

export async function deleteNote(call: Caller, id: string): Promise<boolean> {
  const answer = await ask(call, 'delete_nota', { p_id: id });
  return !!answer && typeof answer === 'object' && (answer as { ok?: unknown }).ok === true;
}
