// The journal of one member while the layer is open: the stored copy first, then the
// server's list. Edits apply locally at once and are kept in the stored copy marked unsynced
// until the server answers them, so a failed or refused save never loses typing: it is sent
// again on the next change, on leaving the note, when the page hides and on the next open.
import { signal, type Signal } from '@preact/signals';
import { record } from '../../core/blackbox';
import { lsGetJSON, lsSetJSON } from '../../core/storage';
import { defaultCaller, deleteNote, fetchNotes, fetchWithAttempts, saveNote, type Caller } from './api';
import {
  cleanFolderName,
  isLocalId,
  localId,
  parseNoteList,
  removeNote,
  upsertNote,
  type Note,
} from './model';
import { plainText } from './text';

export const SAVE_DELAY_MS = 1400;
export const CONFLICT_RESAVE_MS = 400;

export const cacheKey = (memberId: string | null): string => `hcy-bitacora-${memberId || 'anon'}`;
export const foldersKey = (memberId: string | null): string => `hcy-bitacora-folders-${memberId || 'anon'}`;

export type SaveStatus = 'idle' | 'guardando' | 'sincronizado' | 'pendiente';
export type NoteEdit = Partial<Pick<Note, 'title' | 'body' | 'tag' | 'pinned' | 'favorite'>>;

export interface JournalStore {
  list: Signal<Note[]>;
  /** True once a load finished (answered or gave up) or a stored copy was shown. */
  loaded: Signal<boolean>;
  /** Folder names made on this device. */
  folders: Signal<string[]>;
  /** The note in the editor (a new note keeps a local id until its first save). */
  current: Signal<Note | null>;
  /** Raised whenever the editor must show the current note afresh (opened, or replaced). */
  revision: Signal<number>;
  status: Signal<SaveStatus>;
  load(): Promise<void>;
  refresh(): Promise<void>;
  open(id: string | null, tag?: string): void;
  /** A change made in the editor; `fromMerge` when it came from the other side's version. */
  edit(change: NoteEdit, fromMerge?: boolean): void;
  /** Saves whatever is pending at once. */
  flush(): Promise<void>;
  /** Leaves the editor, saving first. */
  close(): Promise<void>;
  remove(id: string): Promise<boolean>;
  addFolder(name: string): string;
  renameFolder(from: string, to: string): Promise<string>;
  deleteFolder(name: string): Promise<void>;
  dispose(): void;
}

export interface StoreOptions {
  memberId: string | null;
  call?: Caller;
  wait?: (ms: number) => Promise<void>;
}

const hasContent = (n: Note): boolean => n.title.trim() !== '' || plainText(n.body) !== '';
const sameContent = (a: Note, b: Note): boolean =>
  a.title === b.title &&
  a.body === b.body &&
  a.tag === b.tag &&
  a.pinned === b.pinned &&
  a.favorite === b.favorite;

/** The server's list with this device's unsynced notes laid over it. */
export function withUnsynced(server: readonly Note[], stored: readonly Note[]): Note[] {
  let out = [...server];
  for (const n of stored) if (n.unsynced) out = upsertNote(out, n);
  return out;
}

export function createJournalStore(o: StoreOptions): JournalStore {
  const call = o.call ?? defaultCaller;
  const key = cacheKey(o.memberId);
  const fKey = foldersKey(o.memberId);
  const stored = parseNoteList(lsGetJSON<unknown>(key, null));
  const storedFolders = lsGetJSON<unknown>(fKey, []);
  const list = signal<Note[]>(stored ?? []);
  const loaded = signal<boolean>(stored !== null);
  const folders = signal<string[]>(
    Array.isArray(storedFolders)
      ? storedFolders.filter((s): s is string => typeof s === 'string' && s.trim() !== '')
      : [],
  );
  const current = signal<Note | null>(null);
  const revision = signal(0);
  const status = signal<SaveStatus>('idle');
  const timers = new Map<string, ReturnType<typeof setTimeout>>();
  let queue: Promise<unknown> = Promise.resolve();
  let alive = true;

  const keep = (next: Note[]): void => {
    list.value = next;
    lsSetJSON(key, next);
  };
  const keepFolders = (next: string[]): void => {
    folders.value = next;
    lsSetJSON(fKey, next);
  };
  const find = (id: string): Note | null =>
    current.value?.id === id ? current.value : (list.value.find((n) => n.id === id) ?? null);
  // A note's new state everywhere it shows: the list (once it has something in it) and the editor.
  const put = (note: Note, replacing: string = note.id): void => {
    const listed = list.value.some((n) => n.id === replacing);
    if (listed || hasContent(note)) keep(upsertNote(list.value, note, replacing));
    if (current.value && current.value.id === replacing) current.value = note;
  };
  const serially = <T>(job: () => Promise<T>): Promise<T> => {
    const run = queue.then(job, job);
    queue = run.catch(() => undefined);
    return run;
  };
  const cancel = (id: string): void => {
    const timer = timers.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.delete(id);
  };
  const schedule = (id: string, ms: number): void => {
    cancel(id);
    timers.set(
      id,
      setTimeout(() => {
        timers.delete(id);
        void save(id);
      }, ms),
    );
  };
  const isCurrent = (id: string): boolean => current.value?.id === id;

  const save = (id: string): Promise<void> =>
    serially(async () => {
      const sent = find(id);
      if (!alive || !sent?.unsynced) return;
      // A new note with no title and no text is never saved.
      if (isLocalId(sent.id) && !hasContent(sent)) return;
      const result = await saveNote(call, sent);
      if (!alive) return;
      const latest = find(id) ?? sent;
      if ('conflict' in result) {
        // Mine is kept on the newer base; joining both sides' edits comes with sharing.
        put({ ...latest, version: result.nota.version, unsynced: true }, id);
        schedule(id, CONFLICT_RESAVE_MS);
        return;
      }
      if (!result.ok) {
        record('bitacora:guardar-error', result.error ?? 'sin-respuesta');
        if (isCurrent(id)) status.value = 'pendiente';
        return;
      }
      const changed = !sameContent(latest, sent);
      const { title, body, tag, pinned, favorite } = latest;
      put(changed ? { ...result.nota, title, body, tag, pinned, favorite, unsynced: true } : result.nota, id);
      const newId = result.nota.id;
      if (changed && timers.has(id)) schedule(newId, SAVE_DELAY_MS);
      if (id !== newId) cancel(id);
      if (!changed && isCurrent(newId)) status.value = 'sincronizado';
    });

  const saveAllUnsynced = (): Promise<void> =>
    Promise.all(list.value.filter((n) => n.unsynced).map((n) => (cancel(n.id), save(n.id)))).then(
      () => undefined,
    );

  const adopt = (server: Note[] | null): void => {
    if (!alive) return;
    if (server) {
      keep(withUnsynced(server, list.value));
      void saveAllUnsynced();
    }
    loaded.value = true;
  };

  // Moves a note to another folder with one save, retried once on the version a conflict answers.
  const refile = async (note: Note, tag: string): Promise<void> => {
    cancel(note.id);
    put({ ...note, tag, unsynced: true });
    await serially(async () => {
      let sending = find(note.id) ?? note;
      for (let attempt = 0; attempt < 2; attempt++) {
        const result = await saveNote(call, sending);
        if (!alive) return;
        if ('conflict' in result) {
          sending = { ...result.nota, tag, unsynced: true };
          continue;
        }
        if (result.ok) put(result.nota, note.id);
        return;
      }
    });
  };

  return {
    list,
    loaded,
    folders,
    current,
    revision,
    status,
    async load() {
      adopt(await fetchWithAttempts(call, o.wait, () => alive));
    },
    async refresh() {
      adopt(await fetchNotes(call));
    },
    open(id, tag) {
      const leaving = current.value;
      if (leaving && leaving.id !== id) void this.close();
      const note = id === null ? null : find(id);
      current.value =
        note ??
        (id === null
          ? {
              id: localId(),
              title: '',
              body: '',
              tag: tag ?? '',
              pinned: false,
              favorite: false,
              version: 0,
              created_at: new Date().toISOString(),
              updated_at: new Date().toISOString(),
              is_owner: true,
              shared: false,
              owner_alias: null,
            }
          : null);
      status.value = current.value?.unsynced ? 'pendiente' : 'idle';
      revision.value += 1;
    },
    edit(change, fromMerge = false) {
      const note = current.value;
      if (!note) return;
      const next: Note = { ...note, ...change, updated_at: new Date().toISOString() };
      if (sameContent(next, note)) return;
      if (fromMerge) {
        put({ ...next, unsynced: note.unsynced });
        return;
      }
      put({ ...next, unsynced: true });
      status.value = 'guardando';
      schedule(note.id, SAVE_DELAY_MS);
    },
    async flush() {
      const pending = [...timers.keys()];
      pending.forEach(cancel);
      await Promise.all(pending.map(save));
    },
    async close() {
      const note = current.value;
      if (!note) return;
      current.value = null;
      status.value = 'idle';
      const left = find(note.id) ?? list.value.find((n) => n.id === note.id);
      if (left && isLocalId(left.id) && !hasContent(left)) keep(removeNote(list.value, left.id));
      if (!timers.has(note.id)) return;
      cancel(note.id);
      await save(note.id);
    },
    async remove(id) {
      cancel(id);
      const before = list.value;
      const index = before.findIndex((n) => n.id === id);
      if (isCurrent(id)) current.value = null;
      keep(removeNote(before, id));
      if (isLocalId(id)) return true;
      const ok = await deleteNote(call, id);
      if (!ok && alive && index >= 0) {
        // Refused: the note goes back where it was.
        const back = list.value.slice();
        back.splice(Math.min(index, back.length), 0, before[index]!);
        keep(back);
      }
      return ok;
    },
    addFolder(raw) {
      const name = cleanFolderName(raw);
      if (name && !folders.value.includes(name)) keepFolders([...folders.value, name]);
      return name;
    },
    async renameFolder(from, raw) {
      const to = cleanFolderName(raw);
      if (!to || to === from) return from;
      keepFolders([...folders.value.filter((f) => f !== from && f !== to), to]);
      await Promise.all(list.value.filter((n) => n.tag === from).map((n) => refile(n, to)));
      return to;
    },
    async deleteFolder(name) {
      keepFolders(folders.value.filter((f) => f !== name));
      await Promise.all(list.value.filter((n) => n.tag === name).map((n) => refile(n, '')));
    },
    dispose() {
      alive = false;
      timers.forEach((t) => clearTimeout(t));
      timers.clear();
    },
  };
}
