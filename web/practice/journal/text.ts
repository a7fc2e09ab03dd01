// The two texts a body gives: its plain text (search and card previews) and its export text
// (what copying puts on the clipboard).
import { isPlainText, sanitizeBody } from './sanitize';

const ENTITIES: Record<string, string> = {
  '&nbsp;': ' ',
  '&amp;': '&',
  '&lt;': '<',
  '&gt;': '>',
  '&#39;': "'",
  '&apos;': "'",
  '&quot;': '"',
};

// Text only, never shown as HTML: the elements the sanitiser drops with their content are cut
// here by pattern, which is far cheaper than a sanitiser pass over every note of the list.
const DROPPED_WITH_CONTENT = /<!--[\s\S]*?-->|<(script|style|iframe|object|embed)\b[^>]*>[\s\S]*?<\/\1\s*>/gi;

function plainOfHtml(html: string): string {
  return html
    .replace(DROPPED_WITH_CONTENT, '')
    .replace(/<(?:br\s*\/?|\/p|\/div|\/li|\/h[1-6]|\/blockquote)\s*>/gi, ' ')
    .replace(/<[^>]*>/g, '')
    .replace(/&(?:nbsp|amp|lt|gt|#39|apos|quot);/g, (e) => ENTITIES[e]!);
}

function plainOfText(text: string): string {
  return text
    .replace(/^[ \t]*#+[ \t]*/gm, '')
    .replace(/\*\*([^*]+)\*\*/g, '$1')
    .replace(/^[ \t]*[-*] /gm, '• ')
    .replace(/`([^`]*)`/g, '$1');
}

/** One line of text for search and previews. */
export function plainText(body: string): string {
  const raw = isPlainText(body) ? plainOfText(body) : plainOfHtml(body);
  return raw.replace(/\s+/g, ' ').trim();
}

const BLOCKS = new Set(['P', 'DIV', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'BLOCKQUOTE', 'UL', 'OL']);

function walk(node: Node, out: string[]): void {
  if (node.nodeType === 3) {
    out.push(node.textContent ?? '');
    return;
  }
  if (node.nodeType !== 1) return;
  const el = node as Element;
  const tag = el.tagName;
  if (tag === 'BR') return void out.push('\n');
  if (tag === 'HR') return void out.push('\n────────\n');
  if (tag === 'LI') {
    const list = el.parentElement;
    if (list?.tagName === 'OL') out.push(`${Array.prototype.indexOf.call(list.children, el) + 1}. `);
    else if (list?.hasAttribute('data-tasklist'))
      out.push(el.getAttribute('data-checked') === 'true' ? '☑ ' : '☐ ');
    else out.push('• ');
  }
  el.childNodes.forEach((c) => walk(c, out));
  if (tag === 'LI' || BLOCKS.has(tag)) out.push('\n');
}

/** The body as text with its lists, rules and line breaks kept. */
export function exportText(body: string): string {
  if (isPlainText(body)) return body.replace(/\r\n/g, '\n').trim();
  const box = document.createElement('div');
  box.innerHTML = sanitizeBody(body);
  const out: string[] = [];
  box.childNodes.forEach((c) => walk(c, out));
  return out
    .join('')
    .replace(/\u00a0/g, ' ')
    .replace(/[ \t]+/g, ' ')
    .replace(/ *\n */g, '\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}
