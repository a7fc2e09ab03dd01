// Hands-free presence: a continue word heard at the end of what the member said turns the page.
// Only the last 44 characters count (folded, cut at a word start), so a word said long ago does
// not turn it again, and turns are at least 1.5 s apart.

const WINDOW = 44;
export const ADVANCE_GAP_MS = 1500;
const CONTINUE =
  /(?<![a-z0-9])(continuar|continua|continue|continuemos|sigue|sigamos|siguiente|adelante|avanza|prosigue|dale|next|go on|keep going)(?![a-z0-9])/;

function fold(text: string): string {
  return text
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '');
}

/** Whether the last 44 characters of `heard` hold a continue word. */
export function saysContinue(heard: string): boolean {
  const all = fold(heard);
  let tail = all.slice(-WINDOW);
  // A window that starts inside a word starts at the next word instead.
  if (all.length > WINDOW && /[a-z0-9]/.test(all[all.length - WINDOW - 1]!))
    tail = tail.replace(/^[a-z0-9]+/, '');
  return CONTINUE.test(tail);
}

/** Decides the turns: what was heard before the last turn no longer counts. */
export class ContinueGate {
  private lastAt = -Infinity;
  private used = '';

  constructor(private readonly now: () => number = Date.now) {}

  /** The merged transcript so far; true when the page should turn now. */
  heard(merged: string): boolean {
    const fresh = this.used && merged.startsWith(this.used) ? merged.slice(this.used.length) : merged;
    const at = this.now();
    if (at - this.lastAt < ADVANCE_GAP_MS || !saysContinue(fresh)) return false;
    this.lastAt = at;
    this.used = merged;
    return true;
  }
}

const HEARD_SHOWN = 54;

/** The heard line's text after "espejo.pres.oyendo: ". */
export function heardTail(heard: string): string {
  const text = heard.trim();
  return text.length > HEARD_SHOWN ? `…${text.slice(-HEARD_SHOWN)}` : text;
}
