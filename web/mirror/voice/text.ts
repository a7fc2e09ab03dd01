// What a reply becomes before it is spoken: the cleaned text, its parts (the split the voice
// service makes too, so each part is asked for on its own) and the hashes that name it in the
// audio cache and in the heard list.

/** Voice tags stay in the spoken text: they direct the voice, they are not read. */
const VOICE_TAGS = new Set([
  'excited',
  'emphasis',
  'whispering',
  'sad',
  'angry',
  'happy',
  'calm',
  'serious',
  'curious',
  'warm',
]);

export function cleanForSpeech(raw: string): string {
  let s = raw;
  s = s.replace(/[\u200B-\u200D\u2060\uFEFF\u00AD]/g, '');
  s = s.replace(/⟦IMG⟧[\s\S]*?⟦\/IMG⟧/g, ' ').replace(/⟦GEN:[^⟧]*⟧/g, ' ');
  s = s.replace(/\[([^\]\n]{1,120})\]\(https?:[^)\s]*\)/g, '$1');
  s = s.replace(/^ {0,3}#{1,6} /gm, '');
  s = s.replace(/^[ \t]*([-*])(?:[ \t]*\1){2,}[ \t]*$/gm, '');
  s = s.replace(/\*\*([^*]+)\*\*/g, '$1').replace(/\*([^*\n]+)\*/g, '$1');
  s = s.replace(/^[ \t]*[-*·•▪●◦‣][ \t]+/gm, '').replace(/\*/g, '');
  s = s.replace(/[ \t]*[→←⇒⇐↔⟶][ \t]*/g, ', ');
  s = s.replace(/:[ \t]*\n{2,}(?=\S)/g, '. ');
  s = s.replace(/^([^\n]{1,79}):[ \t]*$/gm, '$1.');
  s = s.replace(/(^|[ (])~(?=\d)/gm, '$1alrededor de ');
  s = s.replace(/\b(\d+)[ \t]*[-–—][ \t]*(\d+)\b/g, '$1 a $2');
  s = s.replace(/[ \t]+[–—][ \t]+/g, ', ').replace(/[–—]/g, ', ');
  s = s.replace(/[«»"']/g, '');
  s = s.replace(/\[([^\]\n]{0,40})\]/g, (whole, word: string) =>
    VOICE_TAGS.has(word.toLowerCase()) ? whole : '',
  );
  s = s
    .replace(/[ \t]+/g, ' ')
    .replace(/ ,/g, ',')
    .replace(/,(?:[ \t]*,)+/g, ',')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
  return s === '' ? raw : s;
}

export const PART_MAX = 700;

const isSpace = (c: string | undefined) => c === ' ' || c === '\t' || c === '\n' || c === '\r';
const endsSentence = (c: string | undefined) => c === '.' || c === '!' || c === '?' || c === '…';

function trimmed(s: string): string {
  return s.replace(/^[ \t\n\r]+|[ \t\n\r]+$/g, '');
}

function sentences(text: string): string[] {
  const runs: string[] = [];
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    if (!endsSentence(text[i])) continue;
    let j = i + 1;
    while (j < text.length && endsSentence(text[j])) j++;
    if (j < text.length && !isSpace(text[j])) continue;
    while (j < text.length && isSpace(text[j])) j++;
    runs.push(text.slice(start, j));
    start = j;
    i = j - 1;
  }
  if (start < text.length) runs.push(text.slice(start));
  const out: string[] = [];
  for (let run of runs) {
    while (run.length > PART_MAX) {
      const space = run.lastIndexOf(' ', PART_MAX - 1);
      const cut = space <= 0 ? PART_MAX : space + 1;
      out.push(run.slice(0, cut));
      run = run.slice(cut);
    }
    if (run !== '') out.push(run);
  }
  return out;
}

/**
 * Parts of at most 700 characters: paragraphs packed in order and joined by a blank line; a
 * longer paragraph cut into sentences packed as they stand; a longer sentence cut at a space.
 */
export function splitParts(text: string): string[] {
  const whole = trimmed(text);
  if (whole.length <= PART_MAX) return [whole];
  const parts: string[] = [];
  let current = '';
  const pack = (piece: string, joiner: string) => {
    if (current === '') current = piece;
    else if (current.length + joiner.length + piece.length <= PART_MAX) current += joiner + piece;
    else {
      parts.push(trimmed(current));
      current = piece;
    }
  };
  const paragraphs = whole
    .split(/\n[ \t\r]*\n[ \t\n\r]*/)
    .map(trimmed)
    .filter((p) => p !== '');
  for (const paragraph of paragraphs) {
    if (paragraph.length <= PART_MAX) {
      pack(paragraph, '\n\n');
      continue;
    }
    sentences(paragraph).forEach((s, i) => pack(s, i === 0 ? '\n\n' : ''));
  }
  if (trimmed(current) !== '') parts.push(trimmed(current));
  return parts;
}

/** The 32-bit hash of the trimmed text, over its UTF-16 code units. */
export function textHash(text: string): number {
  const t = text.trim();
  let h = 2166136261;
  for (let i = 0; i < t.length; i++) {
    h ^= t.charCodeAt(i);
    h = (h + (h << 1) + (h << 4) + (h << 7) + (h << 8) + (h << 24)) >>> 0;
  }
  return h >>> 0;
}

/** The audio cache's key of one part of the whole cleaned text. */
export function audioKey(text: string, lang: string, voiceId: string | null, part: number): string {
  return `g2.${textHash(text).toString(36)}.${text.length}.${lang}.${voiceId || 'def'}.p${part}`;
}

/** A reply's name in the heard list. */
export function heardId(text: string): string {
  return `${textHash(text).toString(36)}.${text.length}`;
}
