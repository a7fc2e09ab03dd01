// The Mirror's text rules: cleaning a reply while it streams, taking its illustration markers
// out, where its pictures go, the key that finds a reply's annotations again, and the lines a
// reply is drawn with.

const IMG_BLOCK = /⟦IMG⟧[\s\S]*?⟦\/IMG⟧/g;
const GEN_MARK = /⟦GEN:([\s\S]*?)⟧/g;

/** The text shown while a reply streams in. */
export function cleanInFlight(raw: string): string {
  let s = raw.replace(/<think>[\s\S]*?<\/think>/gi, '');
  const open = s.search(/<think>/i);
  if (open >= 0) s = s.slice(0, open);
  s = s.replace(GEN_MARK, '');
  const bracket = s.lastIndexOf('⟦');
  if (bracket >= 0 && s.indexOf('⟧', bracket) < 0) s = s.slice(0, bracket);
  return s.replace(/\n{3,}/g, '\n\n').replace(/^\s+/, '');
}

export interface Scenes {
  text: string;
  scenes: string[];
  /** Where the first marker stood in the reply as received; null without one. */
  genCut: number | null;
}

/** Takes every ⟦GEN:…⟧ marker out, keeping at most 3 scenes. */
export function takeScenes(reply: string): Scenes {
  const first = reply.indexOf('⟦GEN:');
  const scenes: string[] = [];
  const text = reply
    .replace(GEN_MARK, (_m, scene: string) => {
      const s = scene.trim();
      if (s && scenes.length < 3) scenes.push(s);
      return '';
    })
    .replace(/\n{3,}/g, '\n\n');
  return { text, scenes, genCut: first >= 0 ? first : null };
}

/** The reply split where its pictures go: before them, and after (empty when they follow it). */
export function splitAtCut(
  text: string,
  genCut: number | null | undefined,
  hasPictures: boolean,
): [string, string] {
  if (!hasPictures || genCut == null || genCut < 60 || genCut > text.length - 12) return [text, ''];
  const blank = text.lastIndexOf('\n\n', genCut);
  const at = blank > 60 ? blank : genCut;
  return [text.slice(0, at), text.slice(at)];
}

/** Whitespace runs to one space, trimmed, the first 160 characters. */
export function contentKey(text: string): string {
  return text.replace(/\s+/g, ' ').trim().slice(0, 160);
}

/** A member's text without its picture block. */
export function withoutImageBlock(text: string): string {
  return text.replace(IMG_BLOCK, '').trim();
}

export function marksImage(text: string): boolean {
  return text.includes('⟦IMG⟧');
}

export interface Span {
  text: string;
  bold: boolean;
}

/** A reply's lines: headings bold without their hashes, `**x**` and `*x*` bold, markers gone. */
export function replyLines(text: string): Span[][] {
  return text
    .replace(GEN_MARK, '')
    .replace(/⟦GEN:[^⟧]*$/, '')
    .split('\n')
    .map((line) => {
      const heading = /^#{1,6} (.*)$/.exec(line);
      if (heading) return [{ text: heading[1]!, bold: true }];
      const spans: Span[] = [];
      const re = /\*\*([^*\n]+)\*\*|\*([^*\n]+)\*/g;
      let last = 0;
      for (let m = re.exec(line); m; m = re.exec(line)) {
        if (m.index > last) spans.push({ text: line.slice(last, m.index), bold: false });
        spans.push({ text: (m[1] ?? m[2])!, bold: true });
        last = m.index + m[0].length;
      }
      if (last < line.length) spans.push({ text: line.slice(last), bold: false });
      return spans;
    });
}

/** Whether a newly shown stretch holds a sentence end (for the reveal's light pulse). */
export function endsSentence(stretch: string): boolean {
  return /[.!?…]\s/.test(stretch);
}
