// Lights the phrase being read in the reply on screen (range highlight `hcy-voz`), moving
// forward only; nothing is lit when the texts do not align or the part counts disagree.
import * as engine from './engine';
import { align, phraseAround } from './highlight';
import { splitParts } from './text';

const NAME = 'hcy-voz';

interface HighlightRegistry {
  set(name: string, h: unknown): void;
  delete(name: string): void;
}
type HighlightCtor = new (...ranges: Range[]) => unknown;

function registry(): { highlights: HighlightRegistry; Highlight: HighlightCtor } | null {
  const css = (globalThis as { CSS?: { highlights?: HighlightRegistry } }).CSS;
  const Highlight = (globalThis as { Highlight?: HighlightCtor }).Highlight;
  return css?.highlights && Highlight ? { highlights: css.highlights, Highlight } : null;
}

function textNodes(root: Node): Text[] {
  const out: Text[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) out.push(n as Text);
  return out;
}

/** Where each part the voice reads starts in the whole cleaned text. */
export function partStarts(spoken: string): number[] {
  let from = 0;
  return splitParts(spoken).map((part) => {
    const at = spoken.indexOf(part, from);
    if (at >= 0) from = at + part.length;
    return Math.max(0, at);
  });
}

/** The character of the whole cleaned text the voice is reading now. */
export function spokenAt(starts: readonly number[], spoken: string, pos: engine.VoicePosition): number {
  return Math.min(spoken.length - 1, (starts[pos.parte] ?? 0) + pos.caracter);
}

/** Follows the reading of `spoken` (the cleaned reply) inside `el`; answers the stop function. */
export function followReading(el: HTMLElement, spoken: string): () => void {
  const reg = registry();
  if (!reg) return () => undefined;
  const nodes = textNodes(el);
  const shown = nodes.map((n) => n.data).join('');
  const alignment = align(spoken, shown);
  if (!alignment.ok) return () => undefined;
  const starts = partStarts(spoken);
  const rangeOf = (a: number, b: number): Range => {
    const range = document.createRange();
    let offset = 0;
    for (const n of nodes) {
      const end = offset + n.data.length;
      if (a >= offset && a <= end) range.setStart(n, a - offset);
      if (b >= offset && b <= end) {
        range.setEnd(n, b - offset);
        break;
      }
      offset = end;
    }
    return range;
  };
  let furthest = -1;
  let lit = false;
  const tick = () => {
    const pos = engine.position();
    if (pos.buscando) return;
    if (!pos.activa || !pos.segsOk || pos.firma !== spoken.slice(0, 64)) {
      if (lit) reg.highlights.delete(NAME);
      lit = false;
      return;
    }
    const at = spokenAt(starts, spoken, pos);
    furthest = Math.max(furthest, alignment.map[at] ?? 0);
    const [a, b] = phraseAround(shown, furthest);
    reg.highlights.set(NAME, new reg.Highlight(rangeOf(a, b)));
    lit = true;
  };
  let frame = 0;
  const loop = () => {
    tick();
    frame = requestAnimationFrame(loop);
  };
  frame = requestAnimationFrame(loop);
  // Frames stop in a hidden window; the timer keeps the place.
  const timer = setInterval(tick, 250);
  return () => {
    cancelAnimationFrame(frame);
    clearInterval(timer);
    if (lit) reg.highlights.delete(NAME);
  };
}
