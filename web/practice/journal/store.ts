// The journal of one member while the layer is open: the stored copy first, then the
// server's list. Edits apply locally at once and are kept in the stored copy marked unsynced
// until the server answers them, so a failed or refused save never loses typing: it is sent
// again on the next change, on leaving the note, when the page hides and on the next open (a
// note no longer mine, deleted or left by removal, leaves instead).
// A shared note's saves and typing ring its doorbell; another member's newer version is merged
// with mine against the version both started from.
import { signal, type Signal } from '@preact/signals';
import { record } from '../../core/blackbox';
import { settings } from '../../core/config';
import { ping, subscribe } from '../../core/gateway';
import { lsGetJSON, lsSetJSON } from '../../core/storage';
import {
  defaultCaller,
  deleteNote,
  fetchNotes,
  fetchWithAttempts,
  getNote,
  respondInvite,
  saveNote,
  type Caller,
  type Journal,
} from './api';
import { mergeBody, mergeTitle } from './merge';
import {
  cleanFolderName,
  isLocalId,
  localId,
  parseNoteList,
  removeNote,
  upsertNote,
  type Invite,
  type Note,
} from './model';
import { safeHtml } from './sanitize';
import { plainText } from './text';

export const SAVE_DELAY_MS = 1400;
export const CONFLICT_RESAVE_MS = 400;
export const FUSION_MS = 4500;
export const TYPING_EVERY_MS = 3000;
export const TYPING_SHOWS_MS = 6000;

type Payload = Record<string, unknown>;

/** The realtime doorbell as the store uses it. */
export interface Doorbell {
  listen(channel: string, fn: (payload: Payload) => void): () => void;
  ring(channel: string, payload: Payload): void;
}

const liveDoorbell: Doorbell = {
  listen: (channel, fn) => subscribe(settings.SUPABASE_URL, settings.SUPABASE_ANON_KEY, channel, fn),
  ring: (channel, payload) => ping(settings.SUPABASE_URL, settings.SUPABASE_ANON_KEY, channel, payload),
};

/** Another member's version merged into mine: the body block by block, the title, my own folder and marks. */
export function mergeNote(mine: Note, theirs: Note): Note {
  const base = mine.base ?? { title: mine.title, body: mine.body };
  const title = mergeTitle(base.title, mine.title, theirs.title);
  const body = mergeBody(safeHtml(base.body), safeHtml(mine.body), safeHtml(theirs.body));
  const { tag, pinned, favorite } = mine;
  const merged: Note = { ...theirs, title, body, tag, pinned, favorite };
  const same =
    title === theirs.title &&
    body === safeHtml(theirs.body) &&
    tag === theirs.tag &&
    pinned === theirs.pinned &&
    favorite === theirs.favorite;
  return same
    ? { ...merged, body: theirs.body }
    : { ...merged, unsynced: true, base: { title: theirs.title, body: theirs.body } };
}

export const cacheKey = (memberId: string | null): string => `hcy-bitacora-${memberId || 'anon'}`;
export const foldersKey = (memberId: string | null): string => `hcy-bitacora-folders-${memberId || 'anon'}`;

export type SaveStatus = 'idle' | 'guardando' | 'sincronizado' | 'pendiente';
export type NoteEdit = Partial<Pick<Note, 'title' | 'body' | 'tag' | 'pinned' | 'favorite'>>;

export interface JournalStore {
  list: Signal<Note[]>;
  /** Invitations to other members' notes. */
  invites: Signal<Invite[]>;
  /** A note just accepted from an invitation, shown first. */
  first: Signal<string | null>;
  /** True once a load finished (answered or gave up) or a stored copy was shown. */
  loaded: Signal<boolean>;
  /** Folder names made on this device. */
  folders: Signal<string[]>;
  /** The note in the editor (a new note keeps a local id until its first save). */
  current: Signal<Note | null>;
  /** Raised whenever the editor must show the current note afresh (opened, or replaced). */
  revision: Signal<number>;
  status: Signal<SaveStatus>;
  /** Raised when the open note's text was replaced by the other side's (merged or adopted). */
  replaced: Signal<number>;
  /** The merge toast: the last editor's alias (null for someone unnamed), while it shows. */
  fusion: Signal<{ alias: string | null } | null>;
  /** Who is typing in the open note (alias, null for someone unnamed), while it shows. */
  typing: Signal<{ alias: string | null } | null>;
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
  /** Fetches a shared note afresh: merged in when newer, gone from the list when no longer mine. */
  pull(id: string): Promise<void>;
  /** The note is gone for me (deleted, or I was removed). */
  drop(id: string): void;
  respond(invite: Invite, accept: boolean): Promise<boolean>;
  /** Listens on a shared note's doorbell; returns the way to stop. */
  watch(id: string): () => void;
  /** My typing in the open note, told to its members at most once every 3 s. */
  typed(): void;
  addFolder(name: string): string;
  renameFolder(from: string, to: string): Promise<string>;
  deleteFolder(name: string): Promise<void>;
  dispose(): void;
}

export interface StoreOptions {
  memberId: string | null;
  call?: Caller;
  wait?: (ms: number) => Promise<void>;
  doorbell?: Doorbell;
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
  const doorbell = o.doorbell ?? liveDoorbell;
  const me = o.memberId ?? '';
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
  const invites = signal<Invite[]>([]);
  const first = signal<string | null>(null);
  const replaced = signal(0);
  const fusion = signal<{ alias: string | null } | null>(null);
  const typing = signal<{ alias: string | null } | null>(null);
  let fusionTimer: ReturnType<typeof setTimeout> | undefined;
  let typingTimer: ReturnType<typeof setTimeout> | undefined;
  let lastTyped = -Infinity;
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
      // A new note with no title and no text is never saved (nor shown as saving).
      if (isLocalId(sent.id) && !hasContent(sent)) {
        if (isCurrent(id)) status.value = 'idle';
        return;
      }
      const result = await saveNote(call, sent);
      if (!alive) return;
      const latest = find(id) ?? sent;
      if ('conflict' in result) {
        const merged = mergeNote(latest, result.nota);
        put(merged, id);
        if (isCurrent(id)) {
          replaced.value += 1;
          showFusion(result.nota.last_editor_alias);
          if (!merged.unsynced) status.value = 'sincronizado';
        }
        if (merged.unsynced) schedule(id, CONFLICT_RESAVE_MS);
        return;
      }
      if (!result.ok) {
        record('bitacora:guardar-error', result.error ?? 'sin-respuesta');
        // Deleted by its owner, or I was removed: kept, it would be sent again on every load.
        if (result.error === 'not_found') return drop(id);
        if (isCurrent(id)) status.value = 'pendiente';
        return;
      }
      const changed = !sameContent(latest, sent);
      const { title, body, tag, pinned, favorite } = latest;
      const base = { title: result.nota.title, body: result.nota.body };
      put(
        changed ? { ...result.nota, title, body, tag, pinned, favorite, unsynced: true, base } : result.nota,
        id,
      );
      // The members' own doorbells are rung by the server (only a member may ring theirs).
      if (result.memberIds.length > 0)
        doorbell.ring(`nota-${result.nota.id}`, { t: 'saved', v: result.nota.version, uid: me });
      const newId = result.nota.id;
      if (changed && timers.has(id)) schedule(newId, SAVE_DELAY_MS);
      if (id !== newId) cancel(id);
      if (!changed && isCurrent(newId)) status.value = 'sincronizado';
    });

  const saveAllUnsynced = (): Promise<void> =>
    Promise.all(list.value.filter((n) => n.unsynced).map((n) => (cancel(n.id), save(n.id)))).then(
      () => undefined,
    );

  const adopt = (server: Journal | null): void => {
    if (!alive) return;
    if (server) {
      keep(withUnsynced(server.notas, list.value));
      invites.value = server.invites;
      freshen(server.notas);
      void saveAllUnsynced();
    }
    loaded.value = true;
  };

  // The open note follows the list: its sharing at once, a newer text through a pull (merged
  // with unsaved edits); missing from the list, a pull asks whether it is gone.
  const freshen = (server: readonly Note[]): void => {
    const open = current.value;
    if (!open || isLocalId(open.id)) return;
    const fresh = server.find((n) => n.id === open.id);
    if (!fresh) return void pull(open.id);
    const { is_owner, shared, owner_alias, members, last_editor_id, last_editor_alias } = fresh;
    put({
      ...(find(open.id) ?? open),
      is_owner,
      shared,
      owner_alias,
      members,
      last_editor_id,
      last_editor_alias,
    });
    if (fresh.version > open.version) void pull(open.id);
  };

  const showFusion = (alias: string | null): void => {
    clearTimeout(fusionTimer);
    fusion.value = { alias };
    fusionTimer = setTimeout(() => (fusion.value = null), FUSION_MS);
  };

  const drop = (id: string): void => {
    cancel(id);
    if (isCurrent(id)) current.value = null;
    keep(removeNote(list.value, id));
  };

  const pull = (id: string): Promise<void> =>
    serially(async () => {
      if (isLocalId(id)) return;
      const answer = await getNote(call, id);
      if (!alive || !answer) return;
      if (answer === 'gone') return drop(id);
      const mine = find(id);
      if (!mine || answer.version <= mine.version) return;
      // Without unsaved edits of mine the other side's version is simply adopted.
      put(mine.unsynced ? mergeNote(mine, answer) : answer, id);
      if (isCurrent(id)) replaced.value += 1;
    });

  // Moves a note to another folder with one save, retried once on the version a conflict answers
  // (merged with any text of mine not saved yet).
  const refile = async (note: Note, tag: string): Promise<void> => {
    cancel(note.id);
    put({ ...note, tag, unsynced: true });
    await serially(async () => {
      let sending = find(note.id) ?? note;
      for (let attempt = 0; attempt < 2; attempt++) {
        const result = await saveNote(call, sending);
        if (!alive) return;
        if ('conflict' in result) {
          sending = { ...mergeNote(sending, result.nota), tag, unsynced: true };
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
    invites,
    first,
    replaced,
    fusion,
    typing,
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
              members: [],
              last_editor_id: null,
              last_editor_alias: null,
            }
          : null);
      status.value = current.value?.unsynced ? 'pendiente' : 'idle';
      clearTimeout(typingTimer);
      typing.value = null;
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
      put({ ...next, unsynced: true, base: note.base ?? { title: note.title, body: note.body } });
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
    pull,
    drop,
    async respond(invite, accept) {
      const before = invites.value;
      invites.value = before.filter((i) => i.invite_id !== invite.invite_id);
      const answer = await respondInvite(call, invite.invite_id, accept);
      if (!alive) return false;
      // Cancelled meanwhile, or its note deleted: there is nothing left to answer.
      if (answer === 'gone') return false;
      if (!answer) {
        // Refused: the invitation comes back where it was.
        if (!invites.value.some((i) => i.invite_id === invite.invite_id)) {
          const back = invites.value.slice();
          back.splice(Math.max(0, before.indexOf(invite)), 0, invite);
          invites.value = back;
        }
        return false;
      }
      if (answer.nota) {
        keep(upsertNote(list.value, answer.nota));
        first.value = answer.nota.id;
      }
      return true;
    },
    watch(id) {
      return doorbell.listen(`nota-${id}`, (p) => {
        const note = find(id);
        if (!note) return;
        const uid = typeof p.uid === 'string' ? p.uid : null;
        if (p.t === 'typing' && uid !== me && isCurrent(id)) {
          clearTimeout(typingTimer);
          typing.value = { alias: note.members.find((m) => m.id === uid)?.alias ?? null };
          typingTimer = setTimeout(() => (typing.value = null), TYPING_SHOWS_MS);
        }
        if (p.t === 'saved' && Number(p.v) > note.version) void pull(id);
      });
    },
    typed() {
      const note = current.value;
      if (!note?.shared || isLocalId(note.id)) return;
      const now = Date.now();
      if (now - lastTyped < TYPING_EVERY_MS) return;
      lastTyped = now;
      doorbell.ring(`nota-${note.id}`, { t: 'typing', uid: me });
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
      clearTimeout(fusionTimer);
      clearTimeout(typingTimer);
      timers.forEach((t) => clearTimeout(t));
      timers.clear();
    },
  };
}
