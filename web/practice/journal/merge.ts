// Joining two members' edits of one note: a three-way merge of the body block by block against
// the version both started from, the title rule, and the caret kept across the replacement.
import { placeCaret } from './editing';

const BLOCK_TAGS = new Set([
  'DIV',
  'P',
  'H1',
  'H2',
  'H3',
  'H4',
  'H5',
  'H6',
  'UL',
  'OL',
  'LI',
  'BLOCKQUOTE',
  'HR',
  'PRE',
  'TABLE',
]);

// As the HTML serialiser writes text, so a merge that changes nothing gives the body back as it was.
const escapeText = (s: string): string =>
  s.replace(/&/g, '&amp;').replace(/\u00a0/g, '&nbsp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

/**
 * A body's blocks: each top-level block element's outer HTML; the content between them (other
 * elements' outer HTML and escaped text) as one block when not blank.
 */
export function splitBlocks(html: string): string[] {
  const box = document.createElement('template');
  box.innerHTML = html;
  const blocks: string[] = [];
  let loose = '';
  const endLoose = (): void => {
    if (loose.trim() !== '') blocks.push(loose);
    loose = '';
  };
  for (const node of Array.from(box.content.childNodes)) {
    if (node.nodeType === Node.ELEMENT_NODE && BLOCK_TAGS.has((node as Element).tagName)) {
      endLoose();
      blocks.push((node as Element).outerHTML);
    } else if (node.nodeType === Node.ELEMENT_NODE) loose += (node as Element).outerHTML;
    else if (node.nodeType === Node.TEXT_NODE) loose += escapeText(node.textContent ?? '');
  }
  endLoose();
  return blocks;
}

/**
 * For each block of `base`, the index of the block of `other` it is matched with in a longest
 * common subsequence (-1 when unmatched); on equal scores the trace advances in `base`.
 */
export function lcsMatches(base: readonly string[], other: readonly string[]): Int32Array {
  // Blocks compared as numbers: each distinct text gets one.
  const ids = new Map<string, number>();
  const idOf = (x: string): number => {
    let id = ids.get(x);
    if (id === undefined) ids.set(x, (id = ids.size));
    return id;
  };
  const a = Int32Array.from(base, idOf);
  const b = Int32Array.from(other, idOf);
  const n = a.length;
  const m = b.length;
  // A save usually changes one stretch of a long note: the common head and tail need no table.
  // The trace matches the head as it meets it, and the scores that reach into the tail are known
  // (see `score`), so the matches are those of the whole table.
  let head = 0;
  while (head < n && head < m && a[head] === b[head]) head++;
  let tail = 0;
  while (tail < n - head && tail < m - head && a[n - 1 - tail] === b[m - 1 - tail]) tail++;
  const n1 = n - tail;
  const m1 = m - tail;
  const w = m1 - head + 1;
  // suffix[(i - head) * w + (j - head)]: the LCS length of base[i..n1) and other[j..m1).
  const suffix = new Int32Array((n1 - head + 1) * w);
  for (let i = n1 - 1; i >= head; i--) {
    const row = (i - head) * w;
    const next = row + w;
    const ai = a[i]!;
    for (let j = m1 - 1; j >= head; j--) {
      const x = j - head;
      const down = suffix[next + x]!;
      const right = suffix[row + x + 1]!;
      suffix[row + x] = ai === b[j] ? suffix[next + x + 1]! + 1 : down >= right ? down : right;
    }
  }
  // The LCS length of base[i..] and other[j..]: the table's plus the common tail; past the start
  // of the tail on either side, what is left of the tail on that side (it is in the other).
  const score = (i: number, j: number): number =>
    i < n1 && j < m1 ? suffix[(i - head) * w + (j - head)]! + tail : tail - Math.max(i - n1, j - m1);
  const match = new Int32Array(n).fill(-1);
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (a[i] === b[j]) match[i++] = j++;
    else if (score(i + 1, j) >= score(i, j + 1)) i++;
    else j++;
  }
  return match;
}

const same = (a: readonly string[], b: readonly string[]): boolean =>
  a.length === b.length && a.every((x, i) => x === b[i]);

/** One stretch between anchors: whichever side changed it, both when both did (theirs first). */
function mergeStretch(b: readonly string[], m: readonly string[], t: readonly string[]): string[] {
  if (same(m, b)) return [...t];
  if (same(t, b) || same(m, t)) return [...m];
  const theirs = new Set(t);
  return [...t, ...m.filter((x) => !theirs.has(x))];
}

/** The three-way merge of a body: base = the version both edited, mine = the editor's, theirs = the server's. */
export function mergeBody(base: string, mine: string, theirs: string): string {
  const B = splitBlocks(base);
  const M = splitBlocks(mine);
  const T = splitBlocks(theirs);
  const inMine = lcsMatches(B, M);
  const inTheirs = lcsMatches(B, T);
  const out: string[] = [];
  let pb = 0;
  let pm = 0;
  let pt = 0;
  const stretch = (b: number, m: number, t: number): void => {
    out.push(...mergeStretch(B.slice(pb, b), M.slice(pm, m), T.slice(pt, t)));
  };
  for (let b = 0; b < B.length; b++) {
    const m = inMine[b]!;
    const t = inTheirs[b]!;
    if (m < 0 || t < 0) continue;
    stretch(b, m, t);
    out.push(B[b]!);
    pb = b + 1;
    pm = m + 1;
    pt = t + 1;
  }
  stretch(B.length, M.length, T.length);
  return out.join('');
}

/** Mine when I changed the title, else theirs. */
export const mergeTitle = (base: string, mine: string, theirs: string): string =>
  mine !== base ? mine : theirs;

/** Where the caret was: its top-level block's text and index, the offset in it and in the whole text. */
export interface Caret {
  /** Null when the caret sat in no block. */
  text: string | null;
  index: number;
  offset: number;
  total: number;
}

/** Where the caret goes among the new blocks' texts: the same offset in the identical block nearest the old index, else the same overall offset. */
export function caretTarget(
  caret: Caret,
  texts: readonly string[],
): { index: number; offset: number } | { total: number } {
  let best = -1;
  texts.forEach((text, i) => {
    if (
      caret.text !== null &&
      text === caret.text &&
      (best < 0 || Math.abs(i - caret.index) < Math.abs(best - caret.index))
    )
      best = i;
  });
  return best >= 0 ? { index: best, offset: caret.offset } : { total: caret.total };
}

/** The text offset of (node, offset) inside `root`. */
function textOffset(root: Node, node: Node, offset: number): number {
  const range = document.createRange();
  range.selectNodeContents(root);
  range.setEnd(node, offset);
  return range.toString().length;
}

/** The caret inside `root`, or null when the selection is elsewhere. */
export function recordCaret(root: HTMLElement): Caret | null {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || !root.contains(sel.anchorNode)) return null;
  const node = sel.anchorNode!;
  let top: Node = node;
  while (top.parentNode && top.parentNode !== root) top = top.parentNode;
  if (top === root)
    return { text: null, index: 0, offset: 0, total: textOffset(root, node, sel.anchorOffset) };
  return {
    text: top.textContent ?? '',
    index: Array.prototype.indexOf.call(root.childNodes, top),
    offset: textOffset(top, node, sel.anchorOffset),
    total: textOffset(root, node, sel.anchorOffset),
  };
}

/** The text position `offset` characters into `root` (clamped to its end). */
function positionAt(root: Node, offset: number): [Node, number] {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let left = offset;
  let last: Text | null = null;
  for (let n = walker.nextNode() as Text | null; n; n = walker.nextNode() as Text | null) {
    if (left <= n.length) return [n, left];
    left -= n.length;
    last = n;
  }
  return last ? [last, last.length] : [root, root.childNodes.length];
}

/** Puts the caret back into `root` after its content was replaced. */
export function restoreCaret(root: HTMLElement, caret: Caret): void {
  const tops = Array.from(root.childNodes);
  const target = caretTarget(
    caret,
    tops.map((n) => n.textContent ?? ''),
  );
  placeCaret(
    ...('index' in target ? positionAt(tops[target.index]!, target.offset) : positionAt(root, target.total)),
  );
}
