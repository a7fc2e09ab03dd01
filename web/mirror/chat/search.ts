// Search inside the open conversation: case and the accented vowels folded on both sides, one
// character for one, so a match's place in the folded text is its place in the shown text.

const FOLD: Record<string, string> = {};
for (const [plain, marked] of [
  ['a', 'áàäâã'],
  ['e', 'éèëê'],
  ['i', 'íìïî'],
  ['o', 'óòöôõ'],
  ['u', 'úùüû'],
] as const)
  for (const c of marked) FOLD[c] = plain;

export function fold(text: string): string {
  let out = '';
  for (const c of text.toLowerCase()) out += FOLD[c] ?? c;
  return out;
}

export const MAX_MATCHES = 500;

/** Where `query` occurs in `text` ([start, end) pairs), at most 500; none under 2 characters. */
export function findAll(text: string, query: string): Array<[number, number]> {
  const q = fold(query);
  if (q.length < 2) return [];
  const hay = fold(text);
  const out: Array<[number, number]> = [];
  for (let at = hay.indexOf(q); at >= 0 && out.length < MAX_MATCHES; at = hay.indexOf(q, at + q.length))
    out.push([at, at + q.length]);
  return out;
}

/** The drawer's title filter: lower case, NFD without combining marks, substring. */
export function titleMatches(title: string, query: string): boolean {
  const plain = (s: string) =>
    s
      .toLowerCase()
      .normalize('NFD')
      .replace(/[\u0300-\u036f]/g, '');
  return plain(title).includes(plain(query));
}
