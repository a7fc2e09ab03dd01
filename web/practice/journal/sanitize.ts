// Every journal body passes through here before the page shows, copies, merges or sends it:
// bodies come from the server and, once a note is shared, from other members. HTML keeps
// only the journal's subset; a legacy plain-text body is shown as escaped lines.
import DOMPurify, { type DOMPurify as Purifier } from 'dompurify';

export const COLOURS = ['cyan', 'gold', 'violet', 'pink', 'green', 'coral'] as const;
export type Colour = (typeof COLOURS)[number];

const TAGS = [
  'p',
  'div',
  'h1',
  'h2',
  'ul',
  'ol',
  'li',
  'blockquote',
  'hr',
  'br',
  'span',
  'a',
  'strong',
  'b',
  'em',
  'i',
  'u',
  's',
  'strike',
];
// Removed with everything inside them; any other unknown element gives way to its children.
const DROPPED = ['script', 'style', 'iframe', 'object', 'embed', 'link', 'meta'];
const COLOUR_VALUES = new Set<string>([...COLOURS, 'default']);
const HIGHLIGHT_VALUES = new Set<string>([...COLOURS, 'none']);
const LINK = /^(https?:\/\/|mailto:)/i;

/** Which attributes each kept element may carry, and the value it keeps (null: drop). */
function keptValue(tag: string, name: string, value: string): string | null {
  if (tag === 'span' && name === 'data-color') return COLOUR_VALUES.has(value) ? value : null;
  if (tag === 'span' && name === 'data-hl') return HIGHLIGHT_VALUES.has(value) ? value : null;
  if (tag === 'a' && name === 'href') return LINK.test(value) ? value : null;
  if (tag === 'ul' && name === 'data-tasklist') return 'true';
  if (tag === 'li' && name === 'data-checked') return value === 'true' ? 'true' : 'false';
  return null;
}

let purifier: Purifier | null = null;

function instance(): Purifier {
  if (purifier) return purifier;
  const p = DOMPurify(window);
  p.addHook('uponSanitizeAttribute', (node, data) => {
    const kept = keptValue(node.nodeName.toLowerCase(), data.attrName, data.attrValue);
    if (kept === null) data.keepAttr = false;
    else data.attrValue = kept;
  });
  purifier = p;
  return p;
}

function unwrap(el: Element): void {
  el.replaceWith(...Array.from(el.childNodes));
}

/** The body reduced to the journal's HTML subset. */
export function sanitizeBody(html: string): string {
  const root = instance().sanitize(html, {
    ALLOWED_TAGS: TAGS,
    ALLOWED_ATTR: ['data-color', 'data-hl', 'href', 'data-tasklist', 'data-checked'],
    ALLOW_DATA_ATTR: false,
    FORBID_CONTENTS: DROPPED,
    KEEP_CONTENT: true,
    RETURN_DOM: true,
  }) as HTMLElement;
  // A span with no colour left, or a link with no address left, is only its text.
  root.querySelectorAll('span:not([data-color]):not([data-hl])').forEach(unwrap);
  root.querySelectorAll('a:not([href])').forEach(unwrap);
  return root.innerHTML;
}

const HTML_TAG = /<\/?(?:p|div|h[1-6]|ul|ol|li|br|hr|strong|em|u|s|b|i|blockquote|span|a)(?=[\s>/])/i;

/** Text with none of the journal's tags is a legacy plain-text body. */
export function isPlainText(body: string): boolean {
  return !HTML_TAG.test(body);
}

function escape(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/** A plain-text body as the editor shows it: one DIV per line, an empty line as DIV with BR. */
export function plainToHtml(text: string): string {
  if (text === '') return '';
  return text
    .split(/\r?\n/)
    .map((line) => (line === '' ? '<div><br></div>' : `<div>${escape(line)}</div>`))
    .join('');
}

/** What the page may show of any body. */
export function safeHtml(body: string): string {
  return isPlainText(body) ? plainToHtml(body) : sanitizeBody(body);
}
