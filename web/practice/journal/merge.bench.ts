// Merging two members' versions of a 2,000-block note: `npx vitest bench --run --config
// web/vite.config.ts web/practice/journal/merge.bench.ts`. A figure, never a test.
import { bench } from 'vitest';
import { mergeBody } from './merge';

const BLOCKS = 2000;
const blocks = Array.from({ length: BLOCKS }, (_, i) => `<p>Párrafo ${i} de la travesía compartida</p>`);
const base = blocks.join('');
// Mine edits every 50th block, theirs every 70th and appends ten.
const mine = blocks.map((b, i) => (i % 50 === 0 ? `<p>mío ${i}</p>` : b)).join('');
const theirs =
  blocks.map((b, i) => (i % 70 === 0 ? `<p>suyo ${i}</p>` : b)).join('') +
  Array.from({ length: 10 }, (_, i) => `<p>nuevo ${i}</p>`).join('');

bench(`merge of a ${BLOCKS}-block note`, () => {
  mergeBody(base, mine, theirs);
});
