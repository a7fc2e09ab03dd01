// The Mirror's calls to `oraculo-chat`: the session token (with a short wait while the sign-in
// service starts), the body of each kind of call, the event-stream reader and a turn's time
// limits. Nothing here throws: every failure is an `{error}` answer.
import { currentUserId, getSessionToken } from '../../core/auth';
import { settings } from '../../core/config';
import { commonHeaders, joinUrl } from '../../core/gateway/http';
import { sleep } from '../../core/sleep';

export interface TurnAnswer {
  ok?: boolean;
  reply?: string;
  conversation_id?: string;
  soft_error?: boolean;
  stored_user_content?: string;
  ilustrar_eco?: boolean;
  error?: string;
  reason?: string;
  profundo?: boolean;
  vision_failed?: boolean;
  [extra: string]: unknown;
}

const TOKEN_RETRIES = 3;
const TOKEN_RETRY_MS = 250;

/** The token, retried 3 times 250 ms apart while somebody is signed in; null otherwise. */
export async function mirrorToken(): Promise<string | null> {
  let token = await getSessionToken();
  for (let i = 0; !token && i < TOKEN_RETRIES && currentUserId(); i++) {
    await sleep(TOKEN_RETRY_MS);
    token = await getSessionToken();
  }
  return token;
}

/** Time limits of a turn: the whole request, and the silence allowed once chunks flow. */
export function limitsFor(pro: boolean): { startMs: number; silenceMs: number } {
  return pro ? { startMs: 135_000, silenceMs: 75_000 } : { startMs: 75_000, silenceMs: 40_000 };
}

export interface StreamHooks {
  onPiece?: (joined: string) => void;
  onTick?: () => void;
  /** Each received chunk (re-arms the silence limit). */
  onChunk?: () => void;
}

/** One event's JSON (its `data:` line), or null when it has none or does not parse. */
function eventData(block: string): unknown {
  for (const line of block.split('\n')) {
    if (!line.startsWith('data:')) continue;
    try {
      return JSON.parse(line.slice(5).trim()) as unknown;
    } catch {
      return null;
    }
  }
  return null;
}

/** Folds events into the answer: `d` pieces appended, `p` ticks, `done` the final answer. */
export class StreamFolder {
  private buffer = '';
  private text = '';
  private done: TurnAnswer | null = null;
  constructor(private readonly hooks: StreamHooks = {}) {}

  push(chunk: string): void {
    this.buffer += chunk.replace(/\r\n/g, '\n');
    let at: number;
    while ((at = this.buffer.indexOf('\n\n')) >= 0) {
      this.take(this.buffer.slice(0, at));
      this.buffer = this.buffer.slice(at + 2);
    }
  }

  private take(block: string): void {
    const data = eventData(block);
    if (!data || typeof data !== 'object') return;
    const ev = data as { d?: unknown; p?: unknown; done?: unknown };
    if (typeof ev.d === 'string') {
      this.text += ev.d;
      this.hooks.onPiece?.(this.text);
    } else if (typeof ev.p === 'number') {
      this.hooks.onTick?.();
    } else if (ev.done && typeof ev.done === 'object') {
      this.done = ev.done as TurnAnswer;
    }
  }

  /** The `done` object; without one the joined text, else a network failure. */
  finish(): TurnAnswer {
    if (this.buffer.trim()) this.take(this.buffer);
    this.buffer = '';
    if (this.done) return this.done;
    if (this.text.trim()) return { ok: true, reply: this.text };
    return { error: 'network' };
  }
}

export function canStream(): boolean {
  return typeof ReadableStream !== 'undefined' && typeof TextDecoder !== 'undefined';
}

export interface PostOptions {
  stream?: boolean;
  pro?: boolean;
  hooks?: StreamHooks;
  /** Aborts the call from outside (the Mirror closing). */
  signal?: AbortSignal;
}

/** POSTs `body` (after `token`) and answers the parsed answer or `{error}`. */
export async function postMirror(body: Record<string, unknown>, o: PostOptions = {}): Promise<TurnAnswer> {
  const base = settings.SUPABASE_URL;
  const key = settings.SUPABASE_ANON_KEY;
  if (!base || !key) return { error: 'config' };
  const token = await mirrorToken();
  if (!token) return { error: 'auth_required' };
  const limits = limitsFor(!!o.pro);
  const abort = new AbortController();
  let timer = setTimeout(() => abort.abort(), limits.startMs);
  const rearm = () => {
    clearTimeout(timer);
    timer = setTimeout(() => abort.abort(), limits.silenceMs);
  };
  const outer = () => abort.abort();
  o.signal?.addEventListener('abort', outer);
  try {
    const res = await fetch(joinUrl(base, '/functions/v1/oraculo-chat'), {
      method: 'POST',
      headers: commonHeaders(key),
      body: JSON.stringify({ token, ...body, ...(o.stream ? { stream: true } : {}) }),
      signal: abort.signal,
    });
    const type = res.headers.get('content-type') ?? '';
    if (type.includes('text/event-stream')) {
      const folder = new StreamFolder(o.stream ? o.hooks : {});
      if (o.stream && res.body && canStream()) {
        const reader = res.body.getReader();
        const decoder = new TextDecoder();
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          rearm();
          o.hooks?.onChunk?.();
          folder.push(decoder.decode(value, { stream: true }));
        }
        folder.push(decoder.decode());
      } else {
        folder.push(await res.text());
      }
      return folder.finish();
    }
    const text = await res.text();
    try {
      const parsed = JSON.parse(text) as unknown;
      return parsed && typeof parsed === 'object' ? (parsed as TurnAnswer) : { error: 'parse' };
    } catch {
      return { error: 'parse' };
    }
  } catch {
    return { error: abort.signal.aborted && !o.signal?.aborted ? 'timeout' : 'network' };
  } finally {
    clearTimeout(timer);
    o.signal?.removeEventListener('abort', outer);
  }
}
