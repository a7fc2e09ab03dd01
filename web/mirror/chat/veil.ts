// Send and listen: once its reply is on screen the listening veil reads it aloud. The reply is
// found among the messages by its first 64 characters, 380 ms after the answer and again every
// 600 ms, ten times at most (a typed-in reply lands a moment after its answer).
import type { ChatMessage } from './messages';

const FIRST_LOOK_MS = 380;
const RETRY_MS = 600;
const RETRIES = 10;

/** The newest reply whose trimmed text starts as `reply` does. */
export function findReply(messages: readonly ChatMessage[], reply: string): ChatMessage | null {
  const head = reply.trim().slice(0, 64);
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i]!;
    if (m.role === 'assistant' && m.content.trim().startsWith(head)) return m;
  }
  return null;
}

/** Calls `found` with the first thing `find` finds on its schedule; answers the cancel. */
export function lookFor<T>(find: () => T | null, found: (hit: T) => void): () => void {
  let tries = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const look = () => {
    timer = null;
    const hit = find();
    if (hit !== null) found(hit);
    else if (tries++ < RETRIES) timer = setTimeout(look, RETRY_MS);
  };
  timer = setTimeout(look, FIRST_LOOK_MS);
  return () => {
    if (timer) clearTimeout(timer);
    timer = null;
  };
}
