// What tools/bench/journal.mjs measures in the browser: the journal's list filter and its
// sanitiser, exactly as the layer calls them.
import { ALL, filterNotes, parseNote, sortNotes, type Note } from '../../web/practice/journal/model';
import { sanitizeBody } from '../../web/practice/journal/sanitize';
import { plainText } from '../../web/practice/journal/text';

const WORDS = ['luz', 'agua', 'sueño', 'faro', 'respirar', 'camino', 'silencio', 'raíz', 'viento', 'semilla'];

function body(i: number, words: number): string {
  const w = (k: number) => WORDS[(i * 7 + k) % WORDS.length];
  const text = Array.from({ length: words }, (_, k) => w(k)).join(' ');
  return `<h2>Día ${i}</h2><p>${text} <b>${w(3)}</b> <span data-color="gold">${w(5)}</span></p><ul data-tasklist="true"><li data-checked="true">${w(1)}</li><li data-checked="false">${w(2)}</li></ul>`;
}

function time(runs: number, fn: () => void): { median: number; max: number } {
  const ms: number[] = [];
  for (let r = 0; r < runs; r++) {
    const t0 = performance.now();
    fn();
    ms.push(performance.now() - t0);
  }
  ms.sort((a, b) => a - b);
  return { median: ms[Math.floor(ms.length / 2)]!, max: ms[ms.length - 1]! };
}

export function run(): Record<string, unknown> {
  const notes: Note[] = Array.from({ length: 2000 }, (_, i) =>
    parseNote({
      id: `n${i}`,
      title: `Nota ${i}`,
      body: body(i, 60),
      tag: i % 5 ? 'Sueños' : '',
      version: 1,
      updated_at: new Date(i * 60_000).toISOString(),
    })!,
  );
  // The layer computes each body's plain text once, then filters on every keystroke.
  const t0 = performance.now();
  const plain = new Map(notes.map((n) => [n.id, plainText(n.body)]));
  const plainOnce = performance.now() - t0;
  const sorted = sortNotes(notes);
  const typed = 'silencio raíz';
  const perKey = time(20, () => {
    for (let k = 1; k <= typed.length; k++)
      filterNotes(sorted, ALL, typed.slice(0, k), (n) => plain.get(n.id)!);
  });
  const big = Array.from(
    { length: 400 },
    (_, i) => body(i, 60) + `<p onclick="x">${i}<script>y</script></p>`,
  ).join('');
  const sanitise = time(10, () => sanitizeBody(big));
  return {
    notes: notes.length,
    plainTextOfAllNotesMs: +plainOnce.toFixed(1),
    filterPerKeystrokeMs: {
      median: +(perKey.median / typed.length).toFixed(3),
      max: +(perKey.max / typed.length).toFixed(3),
    },
    sanitisedKB: Math.round(big.length / 1024),
    sanitiseMs: { median: +sanitise.median.toFixed(1), max: +sanitise.max.toFixed(1) },
  };
}
