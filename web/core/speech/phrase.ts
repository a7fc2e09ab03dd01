// Spoken phrases against written ones: the text normaliser and word comparison that the
// ritual's affirmations and the voice commands share, and the scoring of a transcript against
// one phrase. Pure, so both can test it as a table.

/** Lower case, accents dropped, anything but a–z, 0–9 and white space a space, spaces collapsed. */
export function normalizeSpeech(text: string): string {
  return text
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9\s]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

export function speechWords(text: string): string[] {
  const n = normalizeSpeech(text);
  return n ? n.split(' ') : [];
}

export const STOP_WORDS: ReadonlySet<string> = new Set(
  (
    'de del la el los las un una unos unas mi mis tu tus su sus me te se lo le que es en por para ' +
    'con sin como mas muy ya no si al y o a e u ni yo soy esta este esto ese esa eso hay son ser ' +
    'todo toda todos todas the of my is in that to and for with am it this are be i a an all as ' +
    'at from on or so was what who not no me'
  ).split(' '),
);

/** The words a phrase is recognised by: long words first, then shorter ones, then all of them. */
export function keywords(phrase: string): string[] {
  const words = speechWords(phrase);
  const content = (min: number) => words.filter((w) => w.length >= min && !STOP_WORDS.has(w));
  const long = content(4);
  const chosen = long.length >= 2 ? long : content(3).length >= 1 ? content(3) : words;
  return [...new Set(chosen)];
}

/** Equal words, or two of 5+ letters sharing the shorter one's length (less one when both have 6+). */
export function wordsMatch(a: string, b: string): boolean {
  if (a === b) return true;
  if (a.length < 5 || b.length < 5) return false;
  const shorter = Math.min(a.length, b.length);
  const n = a.length >= 6 && b.length >= 6 ? shorter - 1 : shorter;
  return a.slice(0, n) === b.slice(0, n);
}

const TAIL_WORDS = 90;
export const SAID_SCORE = 0.66;

/** The best share of the phrase's keywords found in one window of the transcript's last words. */
export function phraseScore(transcript: string, phrase: string): number {
  const keys = keywords(phrase);
  if (keys.length === 0) return 0;
  const words = speechWords(transcript).slice(-TAIL_WORDS);
  const size = Math.max(6, Math.ceil(keys.length * 2.4) + 4);
  let best = 0;
  const last = Math.max(0, words.length - size);
  for (let start = 0; start <= last; start++) {
    const window = words.slice(start, start + size);
    const found = keys.filter((k) => window.some((w) => wordsMatch(k, w))).length;
    best = Math.max(best, found);
  }
  return best / keys.length;
}

export function phraseSaid(transcript: string, phrase: string): boolean {
  return phraseScore(transcript, phrase) >= SAID_SCORE;
}
