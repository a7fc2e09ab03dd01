// Automatic listening: while a reply streams, up to two early chunks are cut at a paragraph or
// sentence end and spoken; when the reply is complete the rest follows. Chunks play in order;
// one failure ends the queue (a limit answer shows its card).
import type { SpeakResult } from './engine';
import { cleanForSpeech } from './text';

/** Where to cut `text` after `from`: a paragraph break or sentence end between min and max characters on. */
export function cutPoint(text: string, from: number, min: number, max: number): number | null {
  const re = /\n\n|[.!?…](?=\s)/g;
  re.lastIndex = from + min;
  for (let m = re.exec(text); m && m.index <= from + max; m = re.exec(text)) return m.index + m[0].length;
  if (text.length <= from + max) return null;
  const space = Math.max(text.lastIndexOf(' ', from + max), text.lastIndexOf('\n', from + max));
  return space > from ? space : from + max;
}

/** What is left to speak of the final text after the streamed text was cut at `cut`. */
export function restAfter(streamed: string, cut: number, final: string): string {
  let rest: string;
  if (final.startsWith(streamed.slice(0, cut))) rest = final.slice(cut);
  else {
    const anchor = streamed.slice(Math.max(0, cut - 60), cut);
    const at = anchor === '' ? -1 : final.indexOf(anchor);
    rest = at < 0 ? '' : final.slice(at + anchor.length);
  }
  return rest.trim().length < 3 ? '' : rest;
}

const EARLY = [
  [180, 430],
  [420, 820],
] as const;

export interface QueueDeps {
  speak: (text: string, onEnd: () => void) => Promise<SpeakResult>;
  prefetch: (text: string) => void;
  onLimit: (r: SpeakResult) => void;
  /** Every chunk was heard. */
  onDone: () => void;
}

export class SpeechQueue {
  private raw = '';
  private cut = 0;
  private emitted = 0;
  private chunks: string[] = [];
  private playing = false;
  private closed = false;
  private dead = false;

  constructor(private readonly deps: QueueDeps) {}

  /** The reply's text so far. */
  offer(raw: string): void {
    if (this.dead || this.closed) return;
    this.raw = raw;
    while (this.emitted < EARLY.length) {
      const [min, max] = EARLY[this.emitted]!;
      const at = cutPoint(raw, this.cut, min, max);
      if (at === null) return;
      this.push(raw.slice(this.cut, at));
      this.cut = at;
      this.emitted++;
    }
  }

  /** The reply is complete. */
  complete(final: string): void {
    if (this.dead || this.closed) return;
    const rest = this.emitted === 0 ? final : restAfter(this.raw, this.cut, final);
    if (rest.trim() !== '') this.push(rest);
    this.closed = true;
    this.next();
  }

  kill(): void {
    this.dead = true;
    this.chunks = [];
  }

  private push(chunk: string): void {
    const spoken = cleanForSpeech(chunk);
    this.chunks.push(spoken);
    this.deps.prefetch(spoken);
    this.next();
  }

  private next(): void {
    if (this.dead || this.playing) return;
    const chunk = this.chunks.shift();
    if (chunk === undefined) {
      if (this.closed) this.deps.onDone();
      return;
    }
    this.playing = true;
    void this.deps
      .speak(chunk, () => {
        this.playing = false;
        this.next();
      })
      .then((r) => {
        if (r.estado === 'ok') return;
        this.kill();
        if (r.limite) this.deps.onLimit(r);
      });
  }
}
