// Merging two members' versions of a long note: `npx vitest bench --run --config
// web/vite.config.ts web/practice/journal/merge.bench.ts`. Figures, never tests.
import { bench } from 'vitest';
import { mergeBody } from './merge';

const note = (n: number): string[] =>
  Array.from({ length: n }, (_, i) => `<p>Párrafo ${i} de la travesía compartida</p>`);

// Mine edits every 50th block, theirs every 70th and appends ten.
const BLOCKS = 2000;
const blocks = note(BLOCKS);
const base = blocks.join('');
const mine = blocks.map((b, i) => (i % 50 === 0 ? `<p>mío ${i}</p>` : b)).join('');
const theirs =
  blocks.map((b, i) => (i % 70 === 0 ? `<p>suyo ${i}</p>` : b)).join('') +
  Array.from({ length: 10 }, (_, i) => `<p>nuevo ${i}</p>`).join('');

bench(`merge of a ${BLOCKS}-block note edited all over`, () => {
  mergeBody(base, mine, theirs);
});

// The usual save: each side changed one place (mine near the top, theirs near the end).
const LONG = 5000;
const long = note(LONG);
const longBase = long.join('');
const longMine = long.map((b, i) => (i === 40 ? '<p>mío</p>' : b)).join('');
const longTheirs = [...long.slice(0, LONG - 30), '<p>suyo</p>', ...long.slice(LONG - 30)].join('');

bench(`merge of a ${LONG}-block note edited in one place on each side`, () => {
  mergeBody(longBase, longMine, longTheirs);
});
