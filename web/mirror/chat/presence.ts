// Presence mode's reading of a reply: the text cut into pages, and the offer question at its end
// that becomes a call to action (an open question brings the member back to the composer; a
// closed one is answered "yes" with one press).

const RULE = /^[-–—=_*·•~\s]+$/;

/** Paragraphs → pieces (long ones split by lines, else sentences) → pages. */
export function pagesOf(text: string, wide: boolean): string[] {
  const maxPiece = wide ? 840 : 420;
  const closeAt = wide ? 480 : 240;
  const hardMax = wide ? 1120 : 560;
  const pieces: string[] = [];
  for (const raw of text.split(/\n\s*\n/)) {
    const para = raw.trim();
    if (!para || RULE.test(para)) continue;
    if (para.length <= maxPiece) {
      pieces.push(para);
      continue;
    }
    const parts = para.includes('\n')
      ? para.split('\n')
      : (para.match(/[^.!?…]+[.!?…]+\s*|[^.!?…]+$/g) ?? [para]);
    let packed = '';
    for (const part of parts) {
      const joined = packed ? `${packed}${para.includes('\n') ? '\n' : ''}${part}` : part;
      if (packed && joined.length > maxPiece) {
        pieces.push(packed.trim());
        packed = part;
      } else {
        packed = joined;
      }
    }
    if (packed.trim()) pieces.push(packed.trim());
  }
  const pages: string[] = [];
  let page = '';
  for (const piece of pieces) {
    page = page ? `${page}\n\n${piece}` : piece;
    const heading = piece.startsWith('#');
    const colon = piece.endsWith(':');
    const shortLine = piece.length < 90 && !/[.!?…»"”)]$/.test(piece);
    if ((page.length >= closeAt && !heading && !colon && !shortLine) || page.length > hardMax) {
      pages.push(page);
      page = '';
    }
  }
  if (page) pages.push(page);
  return pages;
}

const OFFER =
  /quieres|deseas|te gustar[íi]a|quisieras|explor[ae]|profundi|veamos|hacemos|entramos|seguimos|continuamos|te muestro|abrimos|miramos|revisamos|vemos c[óo]mo|want me|would you like|shall (i|we)|like me to|go deeper|dive deeper/i;
const IDIOMS =
  /^(qu[ée] te parece|qu[ée] tal|qu[ée] dices|qu[ée] opinas|c[óo]mo ves|c[óo]mo lo ves|por qu[ée] no|what if|what about|how about|why don't|why not)/i;
const QUESTION_WORD =
  /^(?:(?:de|en|con|a|para|por|hacia|desde|sobre|hasta)\s+)?(qu[ée]|cu[áa]l|cu[áa]les|c[óo]mo|d[óo]nde|ad[óo]nde|cu[áa]ndo|qui[ée]n|qui[ée]nes|cu[áa]nto|cu[áa]nta|cu[áa]ntos|cu[áa]ntas|what|which|how|where|when|who|whom|why)(?![\p{L}])/iu;

export interface CallToAction {
  question: string;
  open: boolean;
  /** Where the question starts in the text. */
  at: number;
}

/** The last offer question in the reply's second half, or null. */
export function callToAction(text: string): CallToAction | null {
  if (text.length < 60) return null;
  const found: Array<{ q: string; at: number }> = [];
  for (const m of text.matchAll(/¿[^¿?]{6,238}\?/g)) found.push({ q: m[0], at: m.index! });
  if (!found.length)
    for (const m of text.matchAll(/[^.!?…\n]{8,240}\?/g)) {
      const q = m[0].replace(/^\s+/, '');
      found.push({ q, at: m.index! + (m[0].length - q.length) });
    }
  for (let i = found.length - 1; i >= 0; i--) {
    const { q, at } = found[i]!;
    if (at < text.length / 2) continue;
    if (!OFFER.test(q)) continue;
    let question = q.replace(/^[\s\-–—•*]+/, '').replace(/\*\*/g, '');
    if (question.length > 170) question = `${question.slice(0, 167)}…`;
    const bare = question.replace(/^[¿¡"'«“]\s*/, '');
    return { question, open: !IDIOMS.test(bare) && QUESTION_WORD.test(bare), at };
  }
  return null;
}
