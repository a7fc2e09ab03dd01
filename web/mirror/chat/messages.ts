// The conversation as the screen holds it, what is kept on this device between openings, and
// how a thread read from the server gets back the local annotations (the member's pictures,
// the replies' illustrations and notes) that the server never stores.
import { lsGetJSON, lsRemove, lsSetJSON, lsGet, lsSet } from '../../core/storage';
import { contentKey, marksImage } from './text';

export interface ChatMessage {
  role: 'user' | 'assistant';
  content: string;
  /** The member's pictures (previews or image-store references). */
  imgs?: string[];
  /** A reply written by the client, or flagged by the server: no illustrations nor veils. */
  soft?: boolean;
  /** One slot per illustration: null while pending, "x" when it failed, else the picture. */
  genImgs?: Array<string | null>;
  genNota?: 'eco' | 'sin';
  genCut?: number | null;
}

const KEPT = 40;
const GEN_THREADS = 40;

export const keys = {
  history: (uid: string) => `hcy-oraculo-history-${uid}`,
  conv: (uid: string) => `hcy-oraculo-conv-${uid}`,
  draft: (uid: string) => `hcy-espejo-borrador-${uid}`,
  genImgs: (uid: string) => `hcy-espejo-genimgs-${uid}`,
};

/** The server's messages that the screen can show; an older single `img` is read as a list. */
export function readMessages(list: unknown): ChatMessage[] {
  if (!Array.isArray(list)) return [];
  const out: ChatMessage[] = [];
  for (const m of list as Array<Record<string, unknown>>) {
    if (!m || (m.role !== 'user' && m.role !== 'assistant') || typeof m.content !== 'string') continue;
    const msg: ChatMessage = { role: m.role, content: m.content };
    if (Array.isArray(m.imgs)) msg.imgs = m.imgs.filter((x): x is string => typeof x === 'string');
    else if (typeof m.img === 'string') msg.imgs = [m.img];
    for (const k of ['soft', 'genImgs', 'genNota', 'genCut'] as const)
      if (m[k] !== undefined) (msg as unknown as Record<string, unknown>)[k] = m[k];
    out.push(msg);
  }
  return out;
}

export function storedHistory(uid: string): ChatMessage[] {
  return readMessages(lsGetJSON<unknown>(keys.history(uid), []));
}

export function keepHistory(uid: string, messages: readonly ChatMessage[]): void {
  lsSetJSON(keys.history(uid), messages.slice(-KEPT));
}

export function storedConv(uid: string): string | null {
  return lsGet(keys.conv(uid));
}

export function keepConv(uid: string, id: string | null): void {
  if (id) lsSet(keys.conv(uid), id);
  else lsRemove(keys.conv(uid));
}

/**
 * Server messages with the annotations of `local` carried over: pictures by the order of the
 * messages that marked one; illustrations and notes by content key, else the first unused in
 * order, each used once.
 */
export function carryOver(server: ChatMessage[], local: readonly ChatMessage[]): ChatMessage[] {
  const pictures = local.filter((m) => m.role === 'user' && m.imgs && m.imgs.length).map((m) => m.imgs!);
  const notes = local.filter((m) => m.role === 'assistant' && (m.genImgs || m.genNota));
  const used = new Set<ChatMessage>();
  let nextPicture = 0;
  return server.map((m) => {
    if (m.role === 'user') {
      if (!marksImage(m.content)) return m;
      const imgs = pictures[nextPicture++];
      return imgs && imgs.length ? { ...m, imgs } : m;
    }
    const key = contentKey(m.content);
    const note =
      notes.find((n) => !used.has(n) && contentKey(n.content) === key) ?? notes.find((n) => !used.has(n));
    if (!note) return m;
    used.add(note);
    const out: ChatMessage = { ...m };
    if (note.genImgs) out.genImgs = note.genImgs;
    if (note.genNota) out.genNota = note.genNota;
    if (note.genCut !== undefined) out.genCut = note.genCut;
    return out;
  });
}

type GenStore = Record<string, Record<string, Array<string | null>>>;

/** Keeps a reply's illustrations under its thread and content key (40 threads at most). */
export function keepGenImgs(uid: string, conv: string, content: string, slots: Array<string | null>): void {
  const all = lsGetJSON<GenStore>(keys.genImgs(uid), {});
  const thread = all[conv] ?? {};
  delete all[conv];
  thread[contentKey(content)] = slots;
  all[conv] = thread;
  const ids = Object.keys(all);
  for (const old of ids.slice(0, Math.max(0, ids.length - GEN_THREADS))) delete all[old];
  lsSetJSON(keys.genImgs(uid), all);
}

/** A thread's messages with the illustrations this device kept for them. */
export function withGenImgs(uid: string, conv: string, messages: ChatMessage[]): ChatMessage[] {
  const thread = lsGetJSON<GenStore>(keys.genImgs(uid), {})[conv];
  if (!thread) return messages;
  return messages.map((m) => {
    const slots = m.role === 'assistant' ? thread[contentKey(m.content)] : undefined;
    return slots ? { ...m, genImgs: slots } : m;
  });
}
