// The reading highlight: the cleaned text the voice reads is aligned to the text on screen,
// and the phrase around the spoken character is the one lit.

export interface Alignment {
  /** For each cleaned character, its index in the displayed text. */
  map: number[];
  /** Whether enough characters matched to trust the map (at least 90 %). */
  ok: boolean;
}

export function align(cleaned: string, shown: string): Alignment {
  const map: number[] = new Array(cleaned.length);
  let p = 0;
  let equal = 0;
  const near = (run: string, within: number, len: number) => {
    if (run.length < len) return -1;
    const hit = shown.indexOf(run, p);
    return hit !== -1 && hit - p <= within ? hit : -1;
  };
  const land = (i: number, at: number) => {
    p = at;
    map[i] = p;
    if (shown[p] === cleaned[i]) equal++;
    p++;
  };
  outer: for (let i = 0; i < cleaned.length; i++) {
    if (p < shown.length && shown[p] === cleaned[i]) {
      land(i, p);
      continue;
    }
    const ahead = near(cleaned.slice(i, i + 6), 24, 6);
    if (ahead !== -1) {
      land(i, ahead);
      continue;
    }
    if (near(cleaned.slice(i + 1, i + 7), 24, 6) !== -1) {
      map[i] = p; // a character the display does not have: it stays where the display is
      continue;
    }
    for (const len of [16, 8]) {
      const hit = near(cleaned.slice(i, i + len), 400, len);
      if (hit !== -1) {
        land(i, hit);
        continue outer;
      }
    }
    map[i] = Math.min(p, Math.max(0, shown.length - 1));
  }
  return { map, ok: cleaned.length > 0 && equal / cleaned.length >= 0.9 };
}

const PHRASE_END = new Set(['.', ';', ':', '!', '?', '¡', '¿', '…', '\n']);
const MIN = 90;
const MAX = 190;

function phraseAt(text: string, at: number): [number, number] {
  let start = at;
  while (start > 0 && !PHRASE_END.has(text[start - 1]!)) start--;
  let end = at;
  while (end < text.length && !PHRASE_END.has(text[end]!)) end++;
  if (end < text.length) end++; // the closing mark
  while (start < end && /\s/.test(text[start]!)) start++;
  return [start, end];
}

// A window edge moved to just after a comma or dash within 27 characters, else to a word boundary.
function snap(text: string, pos: number, lo: number, hi: number, isEnd: boolean): number {
  for (let d = 0; d <= 27; d++) {
    for (const at of [pos - d, pos + d]) if (at > lo && at < hi && /[,\-–—]/.test(text[at - 1]!)) return at;
  }
  let at = pos;
  if (isEnd) while (at > lo && !/\s/.test(text[at]!)) at--;
  else while (at < hi && !/\s/.test(text[at - 1] ?? ' ')) at++;
  return at;
}

/** The range to light around the displayed character `at`. */
export function phraseAround(text: string, at: number): [number, number] {
  if (text === '') return [0, 0];
  const i = Math.min(Math.max(0, at), text.length - 1);
  const [start, first] = phraseAt(text, i);
  let end = first;
  if (end - start > MAX) {
    let a = Math.max(start, i - MAX / 2);
    let b = Math.min(end, a + MAX);
    a = Math.max(start, b - MAX);
    a = snap(text, a, start, end, false);
    b = snap(text, b, start, end, true);
    while (a < b && /\s/.test(text[a]!)) a++;
    return [a, Math.max(a, b)];
  }
  while (end - start < MIN && end < text.length) {
    const [, next] = phraseAt(text, end);
    if (next - start > MAX || next <= end) break;
    end = next;
  }
  return [start, end];
}
