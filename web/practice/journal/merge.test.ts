import { describe, expect, it } from 'vitest';
import {
  caretTarget,
  lcsMatches,
  mergeBody,
  mergeTitle,
  recordCaret,
  restoreCaret,
  splitBlocks,
} from './merge';

const p = (...xs: string[]): string => xs.map((x) => `<p>${x}</p>`).join('');

describe('the block split', () => {
  it.each([
    [
      'top-level blocks, each its outer HTML',
      '<h1>T</h1><p>a <b>b</b></p><ul><li>x</li></ul><hr>',
      ['<h1>T</h1>', '<p>a <b>b</b></p>', '<ul><li>x</li></ul>', '<hr>'],
    ],
    [
      'the content between blocks as one block',
      '<p>a</p>bare <b>bold</b> &lt;x&gt;<div>d</div>',
      ['<p>a</p>', 'bare <b>bold</b> &lt;x&gt;', '<div>d</div>'],
    ],
    ['blank content between blocks dropped', '<p>a</p>\n  <p>b</p>', ['<p>a</p>', '<p>b</p>']],
    ['plain text as one block', 'solo texto', ['solo texto']],
    ['an empty body as none', '', []],
  ])('%s', (_name, html, blocks) => {
    expect(splitBlocks(html)).toEqual(blocks);
  });
});

describe('the three-way merge of a body', () => {
  it.each([
    [
      'mine changed a block, theirs appended one',
      p('A', 'B', 'C'),
      p('A', 'X', 'C'),
      p('A', 'B', 'C', 'Y'),
      p('A', 'X', 'C', 'Y'),
    ],
    [
      'both changed the same block: theirs, then mine',
      p('A', 'B', 'C'),
      p('A', 'X', 'C'),
      p('A', 'Z', 'C'),
      p('A', 'Z', 'X', 'C'),
    ],
    ['a block deleted on one side', p('A', 'B', 'C'), p('A', 'C'), p('A', 'B', 'C', 'D'), p('A', 'C', 'D')],
    [
      'a block deleted on the other side',
      p('A', 'B', 'C'),
      p('A', 'B', 'C', 'M'),
      p('A', 'C'),
      p('A', 'C', 'M'),
    ],
    ['both appending', p('A'), p('A', 'M'), p('A', 'T'), p('A', 'T', 'M')],
    ['both appending the same block', p('A'), p('A', 'S'), p('A', 'S'), p('A', 'S')],
    ['an empty base', '', p('M'), p('T'), p('T', 'M')],
    ['an empty base and the same text on both sides', '', p('S'), p('S'), p('S')],
    [
      'bare text between blocks edited on one side',
      '<p>A</p>uno<p>B</p>',
      '<p>A</p>dos<p>B</p>',
      '<p>A</p>uno<p>B</p><p>C</p>',
      '<p>A</p>dos<p>B</p><p>C</p>',
    ],
    [
      'edits in paragraphs apart',
      p('A', 'm', 'B'),
      p('A mía', 'm', 'B'),
      p('A', 'm', 'B suya'),
      p('A mía', 'm', 'B suya'),
    ],
    [
      'edits in neighbouring paragraphs: one stretch, theirs first',
      p('A', 'B'),
      p('A mía', 'B'),
      p('A', 'B suya'),
      p('A', 'B suya', 'A mía', 'B'),
    ],
    ['nothing changed on either side', p('A', 'B'), p('A', 'B'), p('A', 'B'), p('A', 'B')],
    [
      'the same edit on both sides, with a no-break space in bare text kept as written',
      'hola&nbsp; mundo<div>dos</div>',
      'hola&nbsp; mundo<div>dos mío</div>',
      'hola&nbsp; mundo<div>dos mío</div>',
      'hola&nbsp; mundo<div>dos mío</div>',
    ],
  ])('%s', (_name, base, mine, theirs, merged) => {
    expect(mergeBody(base, mine, theirs)).toBe(merged);
  });
});

describe('the matching of blocks', () => {
  // The whole table traced from the start, as the merge defines it.
  function wholeTable(base: readonly string[], other: readonly string[]): number[] {
    const n = base.length;
    const m = other.length;
    const L = Array.from({ length: n + 1 }, () => new Array<number>(m + 1).fill(0));
    for (let i = n - 1; i >= 0; i--)
      for (let j = m - 1; j >= 0; j--)
        L[i]![j] = base[i] === other[j] ? L[i + 1]![j + 1]! + 1 : Math.max(L[i + 1]![j]!, L[i]![j + 1]!);
    const match = new Array<number>(n).fill(-1);
    for (let i = 0, j = 0; i < n && j < m;)
      if (base[i] === other[j]) match[i++] = j++;
      else if (L[i + 1]![j]! >= L[i]![j + 1]!) i++;
      else j++;
    return match;
  }

  it('matches as the whole table does, repeated blocks at either end included', () => {
    // Short runs over three letters: repeats everywhere, common heads and tails of every length.
    let seed = 7;
    const next = (k: number): number => ((seed = (seed * 48271) % 2147483647), seed % k);
    const run = (): string[] => Array.from({ length: next(8) }, () => 'abc'[next(3)]!);
    for (let c = 0; c < 3000; c++) {
      const base = run();
      const other = next(2) ? run() : [...run(), ...base.slice(next(base.length + 1)), ...run()];
      expect(Array.from(lcsMatches(base, other)), `${base.join('')} / ${other.join('')}`).toEqual(
        wholeTable(base, other),
      );
    }
  });
});

describe('the title', () => {
  it.each([
    ['theirs when mine is the base', 'Base', 'Base', 'Suyo', 'Suyo'],
    ['mine when I changed it, even if they did too', 'Base', 'Mío', 'Suyo', 'Mío'],
    ['mine when only I changed it', 'Base', 'Mío', 'Base', 'Mío'],
  ])('%s', (_name, base, mine, theirs, merged) => {
    expect(mergeTitle(base, mine, theirs)).toBe(merged);
  });
});

describe('the caret across a replacement', () => {
  it.each([
    [
      'the identical block nearest the old index',
      { text: 'b', index: 3, offset: 1, total: 9 },
      ['b', 'x', 'y', 'z', 'b'],
      { index: 4, offset: 1 },
    ],
    [
      'the block that moved down',
      { text: 'mío', index: 1, offset: 2, total: 5 },
      ['a', 'suyo', 'mío'],
      { index: 2, offset: 2 },
    ],
    [
      'the overall offset when the block is gone',
      { text: 'old', index: 0, offset: 2, total: 2 },
      ['new'],
      { total: 2 },
    ],
    [
      'the overall offset when it was in no block',
      { text: null, index: 0, offset: 0, total: 4 },
      [''],
      { total: 4 },
    ],
  ])('%s', (_name, caret, texts, target) => {
    expect(caretTarget(caret, texts)).toEqual(target);
  });

  it('stays in its paragraph when the other side adds one above', () => {
    const root = document.createElement('div');
    root.contentEditable = 'true';
    document.body.replaceChildren(root);
    root.innerHTML = p('uno', 'dos mío');
    const sel = window.getSelection()!;
    const range = document.createRange();
    range.setStart(root.childNodes[1]!.firstChild!, 3);
    sel.removeAllRanges();
    sel.addRange(range);

    const caret = recordCaret(root)!;
    expect(caret).toEqual({ text: 'dos mío', index: 1, offset: 3, total: 6 });
    root.innerHTML = mergeBody(p('uno', 'dos'), p('uno', 'dos mío'), p('cero', 'uno', 'dos'));
    restoreCaret(root, caret);
    const after = window.getSelection()!;
    expect(after.anchorNode).toBe(root.childNodes[2]!.firstChild);
    expect(after.anchorOffset).toBe(3);
  });
});
