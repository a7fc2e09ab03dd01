// A journal note as the server answers it, and the rules the list applies to notes.
import { COLOURS, type Colour } from './sanitize';

/** Someone taking part in a shared note. */
export interface NoteMember {
  id: string;
  alias: string | null;
  avatar: string | null;
  is_me: boolean;
}

/** An invitation to another member's note, waiting for my answer. */
export interface Invite {
  invite_id: string;
  title: string;
  inviter_alias: string | null;
  inviter_avatar: string | null;
}

export interface Note {
  /** Absent until the note is first saved; a note never saved keeps a local id. */
  id: string;
  title: string;
  body: string;
  /** The folder ('' for none); null when the note carries no folder value at all. */
  tag: string | null;
  pinned: boolean;
  favorite: boolean;
  version: number;
  created_at: string;
  updated_at: string;
  is_owner: boolean;
  shared: boolean;
  owner_alias: string | null;
  /** Everyone taking part (me too) when shared; empty otherwise. */
  members: NoteMember[];
  last_editor_id: string | null;
  last_editor_alias: string | null;
  /** Set on the stored copy while edits of this note have not reached the server. */
  unsynced?: boolean;
  /** The title and body of `version` as the server gave them, while mine differ: what a merge starts from. */
  base?: { title: string; body: string };
}

export const TITLE_MAX = 200;
export const FOLDER_MAX = 40;
export const ALL = 'todos';
const LOCAL_PREFIX = 'local-';

export const isLocalId = (id: string): boolean => id.startsWith(LOCAL_PREFIX);
export const localId = (): string =>
  `${LOCAL_PREFIX}${Date.now().toString(36)}${Math.random().toString(36).slice(2, 8)}`;

/** A note from the wire (or the stored copy), or null when it lacks an id. */
export function parseNote(raw: unknown): Note | null {
  if (!raw || typeof raw !== 'object') return null;
  const o = raw as Record<string, unknown>;
  if (typeof o.id !== 'string' && typeof o.id !== 'number') return null;
  const text = (v: unknown): string => (typeof v === 'string' ? v : '');
  const version = Number(o.version);
  const note: Note = {
    id: String(o.id),
    title: text(o.title),
    body: text(o.body),
    tag: typeof o.tag === 'string' ? o.tag : null,
    pinned: o.pinned === true,
    favorite: o.favorite === true,
    version: Number.isFinite(version) ? version : 0,
    created_at: text(o.created_at),
    updated_at: text(o.updated_at),
    is_owner: o.is_owner !== false,
    shared: o.shared === true,
    owner_alias: nullableText(o.owner_alias),
    members: Array.isArray(o.members) ? o.members.flatMap(parseMember) : [],
    last_editor_id: nullableText(o.last_editor_id),
    last_editor_alias: nullableText(o.last_editor_alias),
  };
  if (o.unsynced === true) note.unsynced = true;
  const base = o.base as Record<string, unknown> | undefined;
  if (base && typeof base.title === 'string' && typeof base.body === 'string')
    note.base = { title: base.title, body: base.body };
  return note;
}

const nullableText = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

function parseMember(raw: unknown): NoteMember[] {
  const o = raw as Record<string, unknown> | null;
  if (!o || typeof o.id !== 'string') return [];
  return [
    { id: o.id, alias: nullableText(o.alias), avatar: nullableText(o.avatar), is_me: o.is_me === true },
  ];
}

export function parseInvites(raw: unknown): Invite[] {
  if (!Array.isArray(raw)) return [];
  return raw.flatMap((r) => {
    const o = r as Record<string, unknown> | null;
    if (!o || (typeof o.invite_id !== 'string' && typeof o.invite_id !== 'number')) return [];
    return [
      {
        invite_id: String(o.invite_id),
        title: typeof o.title === 'string' ? o.title : '',
        inviter_alias: nullableText(o.inviter_alias),
        inviter_avatar: nullableText(o.inviter_avatar),
      },
    ];
  });
}

/** The others of a shared note. */
export const othersOf = (n: Note): NoteMember[] => n.members.filter((m) => !m.is_me);

export function parseNoteList(raw: unknown): Note[] | null {
  if (!Array.isArray(raw)) return null;
  return raw.map(parseNote).filter((n): n is Note => n !== null);
}

const stamp = (n: Note): number => {
  const ms = Date.parse(n.updated_at || n.created_at);
  return Number.isFinite(ms) ? ms : 0;
};

/** Pinned first, then the newest change first; a note just accepted from an invitation before all. */
export function sortNotes(list: readonly Note[], first: string | null = null): Note[] {
  return [...list].sort(
    (a, b) =>
      Number(b.id === first) - Number(a.id === first) ||
      Number(b.pinned) - Number(a.pinned) ||
      stamp(b) - stamp(a),
  );
}

/** Notes in `folder` (ALL for every one) whose title or plain text holds the query. */
export function filterNotes(
  list: readonly Note[],
  folder: string,
  query: string,
  plain: (n: Note) => string,
): Note[] {
  const q = query.trim().toLowerCase();
  return list.filter(
    (n) =>
      (folder === ALL || n.tag === folder) &&
      (q === '' || n.title.toLowerCase().includes(q) || plain(n).toLowerCase().includes(q)),
  );
}

/** The folders: the ones made on this device and the notes' tags, in the locale's order. */
export function folderNames(stored: readonly string[], list: readonly Note[], locale: string): string[] {
  const names = new Set<string>();
  for (const s of stored) if (s.trim()) names.add(s);
  for (const n of list) if (n.tag?.trim()) names.add(n.tag);
  return [...names].sort((a, b) => a.localeCompare(b, locale));
}

/** A folder name as the field keeps it: trimmed, at most 40 characters. */
export function cleanFolderName(raw: string): string {
  return Array.from(raw.trim()).slice(0, FOLDER_MAX).join('').trim();
}

export function clampTitle(text: string): string {
  const chars = Array.from(text);
  return chars.length > TITLE_MAX ? chars.slice(0, TITLE_MAX).join('') : text;
}

/** A folder's colour: a 31-multiplier hash of its UTF-16 units over the six colours. */
export function folderColour(name: string): Colour {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) >>> 0;
  return COLOURS[h % COLOURS.length]!;
}

/** The card's date, YYYY.MM.DD in local time. */
export function cardDate(n: Note): string {
  const ms = stamp(n);
  if (!ms) return '';
  const d = new Date(ms);
  const two = (v: number) => String(v).padStart(2, '0');
  return `${d.getFullYear()}.${two(d.getMonth() + 1)}.${two(d.getDate())}`;
}

/** The answered note replaces the one with its id (or the local one it was saved from), or goes first. */
export function upsertNote(list: readonly Note[], note: Note, replacing: string = note.id): Note[] {
  const i = list.findIndex((n) => n.id === replacing || n.id === note.id);
  if (i < 0) return [note, ...list];
  const out = list.filter((n, j) => j === i || (n.id !== note.id && n.id !== replacing));
  out[out.indexOf(list[i]!)] = note;
  return out;
}

export function removeNote(list: readonly Note[], id: string): Note[] {
  return list.filter((n) => n.id !== id);
}
