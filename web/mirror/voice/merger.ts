// Joins a recogniser's partial results into one text: a partial that starts a new utterance
// commits the previous one; a partial that corrects the current one replaces it.
import { normalizeSpeech } from '../../core/speech/phrase';

// Letters and digits only: "¿Qué tal?" and "que tal" are the same utterance.
function normal(s: string): string {
  return normalizeSpeech(s).replace(/ /g, '');
}

function commonPrefix(a: string, b: string): number {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  return i;
}

function commonSuffix(a: string, b: string): number {
  let i = 0;
  while (i < a.length && i < b.length && a[a.length - 1 - i] === b[b.length - 1 - i]) i++;
  return i;
}

export class TranscriptMerger {
  private committed = '';
  private current = '';
  private lastAt = 0;

  constructor(private readonly now: () => number = Date.now) {}

  text(): string {
    return `${this.committed} ${this.current}`.trim();
  }

  seed(text: string): void {
    this.committed = text;
    this.current = '';
  }

  partial(text: string): void {
    if (text.trim() === '' || text === this.current) return;
    const at = this.now();
    const waited = at - this.lastAt >= 500;
    this.lastAt = at;
    if (this.isNewUtterance(this.current, text, waited)) this.commit();
    this.current = text;
  }

  private isNewUtterance(before: string, after: string, waited: boolean): boolean {
    const o = normal(before);
    const n = normal(after);
    if (n.startsWith(o) || o.length < 2) return false;
    // A shortened prefix is the recogniser taking words back, unless it paused first.
    if (o.startsWith(n)) return waited;
    const p = commonPrefix(o, n);
    const s = commonSuffix(o, n);
    const m = Math.min(o.length, n.length);
    const correction = (p >= 8 && s >= 6 && p + s >= 0.7 * m) || (m >= 40 && p >= 0.8 * m);
    if (correction) return false;
    return n.length < o.length || waited || (p >= 6 && s < 4 && p < 0.8 * m);
  }

  private commit(): void {
    if (this.current.trim() === '') return;
    const joiner = this.committed === '' || this.committed.endsWith(' ') ? '' : ' ';
    this.committed = `${this.committed}${joiner}${this.current}`;
    this.current = '';
  }
}
