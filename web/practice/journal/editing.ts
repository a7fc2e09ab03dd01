// The rich-text editor's rules on the editable body: formats at the caret, the slash menu,
// the rule shortcut, links, task boxes and palette colours. The browser's editing commands
// do the edits; these functions decide what to apply and where.
import type { TextKey } from '../../core/i18n';
import type { Colour } from './sanitize';

export type BlockFormat = 'h1' | 'h2' | 'div' | 'ul' | 'ol' | 'tasks' | 'quote';
export type InlineFormat = 'bold' | 'italic' | 'underline' | 'strike';
export type Format = BlockFormat | InlineFormat | 'link';

const INLINE_COMMANDS: Record<InlineFormat, string> = {
  bold: 'bold',
  italic: 'italic',
  underline: 'underline',
  strike: 'strikeThrough',
};

const INLINE_TAGS: Record<InlineFormat, readonly string[]> = {
  bold: ['B', 'STRONG'],
  italic: ['I', 'EM'],
  underline: ['U'],
  strike: ['S', 'STRIKE'],
};

export const SLASH_ITEMS: ReadonlyArray<{ format: BlockFormat; label: TextKey }> = [
  { format: 'h1', label: 'bitacora.fmt.titulo' },
  { format: 'h2', label: 'bitacora.fmt.subtitulo' },
  { format: 'div', label: 'bitacora.fmt.normal' },
  { format: 'ul', label: 'bitacora.fmt.vinetas' },
  { format: 'ol', label: 'bitacora.fmt.numerada' },
  { format: 'tasks', label: 'bitacora.fmt.tareas' },
  { format: 'quote', label: 'bitacora.fmt.cita' },
];

const fold = (s: string): string => s.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();

/** The slash items whose label holds the typed letters, compared without case or accents. */
export function filterSlash<T extends { label: TextKey }>(
  items: readonly T[],
  query: string,
  label: (key: TextKey) => string,
): T[] {
  const q = fold(query);
  return items.filter((i) => fold(label(i.label)).includes(q));
}

/** The letters after a "/" that starts the word before the caret, or null when there is none. */
export function slashQuery(textBeforeCaret: string): string | null {
  const m = /(?:^|\s)\/([^\s/]*)$/.exec(textBeforeCaret);
  return m ? m[1]! : null;
}

/** A typed address made into a link: trimmed, https:// when it has no scheme; null when refused. */
export function normalizeLink(raw: string): string | null {
  const text = raw.trim();
  if (!text) return null;
  const url = /^(https?:\/\/|mailto:)/i.test(text) ? text : `https://${text}`;
  return /^(https?:\/\/|mailto:)\S+$/i.test(url) ? url : null;
}

/** The top-level line of the body holding `node` (a block element or a bare text node). */
export function lineOf(root: HTMLElement, node: Node | null): Node | null {
  let n = node;
  while (n && n.parentNode !== root) n = n.parentNode;
  return n;
}

function inside(root: HTMLElement, node: Node | null, tags: readonly string[]): HTMLElement | null {
  let n: Node | null = node;
  while (n && n !== root) {
    if (n.nodeType === 1 && tags.includes((n as Element).tagName)) return n as HTMLElement;
    n = n.parentNode;
  }
  return null;
}

/** A collapsed caret at (node, offset). */
export function placeCaret(node: Node, offset = 0): void {
  const sel = window.getSelection();
  if (!sel) return;
  const range = document.createRange();
  range.setStart(node, offset);
  range.collapse(true);
  sel.removeAllRanges();
  sel.addRange(range);
}

/**
 * Enter on a line made only of three or more "-", "*" or "_" (outside lists and quotes) turns
 * it into a rule followed by a new empty line. Answers whether it did.
 */
export function ruleShortcut(root: HTMLElement, caret: Node | null): boolean {
  if (!caret || !root.contains(caret) || inside(root, caret, ['LI', 'BLOCKQUOTE'])) return false;
  const line = lineOf(root, caret);
  if (!line || !/^(?:-{3,}|\*{3,}|_{3,})$/.test((line.textContent ?? '').trim())) return false;
  const hr = document.createElement('hr');
  const next = document.createElement('div');
  next.appendChild(document.createElement('br'));
  root.replaceChild(hr, line);
  hr.after(next);
  placeCaret(next);
  return true;
}

function caretNode(root: HTMLElement): Node | null {
  const sel = window.getSelection();
  const node = sel && sel.rangeCount > 0 ? sel.getRangeAt(0).startContainer : null;
  return node && root.contains(node) ? node : null;
}

/** The formats that apply where the caret is. */
export function formatsAt(root: HTMLElement): Set<Format> {
  const on = new Set<Format>();
  const node = caretNode(root);
  if (!node) return on;
  // The marks around the caret, and the browser's pending typing style (bold pressed, nothing typed yet).
  for (const [format, command] of Object.entries(INLINE_COMMANDS) as [InlineFormat, string][]) {
    if (inside(root, node, INLINE_TAGS[format])) on.add(format);
    try {
      if (document.queryCommandState(command)) on.add(format);
    } catch {
      /* no editing commands here */
    }
  }
  const block = inside(root, node, ['H1', 'H2', 'BLOCKQUOTE', 'UL', 'OL']);
  if (block?.tagName === 'H1') on.add('h1');
  else if (block?.tagName === 'H2') on.add('h2');
  else if (block?.tagName === 'BLOCKQUOTE') on.add('quote');
  else if (block?.tagName === 'OL') on.add('ol');
  else if (block?.tagName === 'UL') on.add(block.hasAttribute('data-tasklist') ? 'tasks' : 'ul');
  else on.add('div');
  if (inside(root, node, ['A'])) on.add('link');
  return on;
}

function exec(command: string, value?: string): void {
  try {
    document.execCommand(command, false, value);
  } catch {
    /* the command is not offered: nothing changes */
  }
}

/** Applies a format to the selection (a block format to its lines); the same list format again lifts the list. */
export function applyFormat(root: HTMLElement, format: BlockFormat | InlineFormat): void {
  if (format in INLINE_COMMANDS) return exec(INLINE_COMMANDS[format as InlineFormat]);
  const current = formatsAt(root);
  const node = caretNode(root);
  switch (format) {
    case 'h1':
    case 'h2':
    case 'div':
      return exec('formatBlock', current.has(format) ? 'div' : format);
    case 'quote':
      return exec('formatBlock', current.has('quote') ? 'div' : 'blockquote');
    case 'ol':
      return exec('insertOrderedList');
    case 'ul':
    case 'tasks': {
      const list = node ? inside(root, node, ['UL', 'OL']) : null;
      const isTasks = !!list?.hasAttribute('data-tasklist');
      if (list?.tagName === 'UL' && isTasks !== (format === 'tasks'))
        return markTasks(list, format === 'tasks');
      exec('insertUnorderedList');
      if (format === 'tasks') {
        const made = inside(root, caretNode(root), ['UL']);
        if (made) markTasks(made, true);
      }
      return;
    }
  }
}

function markTasks(list: HTMLElement, on: boolean): void {
  if (on) {
    list.setAttribute('data-tasklist', 'true');
    for (const li of Array.from(list.children))
      if (!li.hasAttribute('data-checked')) li.setAttribute('data-checked', 'false');
  } else {
    list.removeAttribute('data-tasklist');
    for (const li of Array.from(list.children)) li.removeAttribute('data-checked');
  }
}

/** A click on a task item's box (its leading 28 px) ticks or unticks it. Answers whether it did. */
export function toggleTaskAt(root: HTMLElement, target: EventTarget | null, offsetX: number): boolean {
  const li = target instanceof HTMLElement && target.tagName === 'LI' ? target : null;
  if (!li || !root.contains(li) || !li.parentElement?.hasAttribute('data-tasklist') || offsetX > 28)
    return false;
  li.setAttribute('data-checked', li.getAttribute('data-checked') === 'true' ? 'false' : 'true');
  return true;
}

/** The link element at the caret, if any. */
export function linkAt(root: HTMLElement): HTMLAnchorElement | null {
  return inside(root, caretNode(root), ['A']) as HTMLAnchorElement | null;
}

/** Changes the link at the caret, links the selected text, or inserts the address linked and a space. */
export function applyLink(root: HTMLElement, url: string, range: Range | null): void {
  const sel = window.getSelection();
  if (range && sel) {
    sel.removeAllRanges();
    sel.addRange(range);
  }
  const existing = linkAt(root);
  if (existing) {
    existing.setAttribute('href', url);
    return;
  }
  if (range && !range.collapsed) return exec('createLink', url);
  const a = document.createElement('a');
  a.href = url;
  a.textContent = url;
  exec('insertHTML', `${a.outerHTML}&nbsp;`);
}

export function removeLink(root: HTMLElement): void {
  const a = linkAt(root);
  if (a) a.replaceWith(...Array.from(a.childNodes));
}

/** Colours (or highlights) the selected text with a palette colour; null removes it. */
export function applyColour(root: HTMLElement, kind: 'color' | 'hl', colour: Colour | null): void {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || sel.isCollapsed || !root.contains(sel.anchorNode)) return;
  const box = document.createElement('div');
  box.appendChild(sel.getRangeAt(0).cloneContents());
  const attr = kind === 'color' ? 'data-color' : 'data-hl';
  box.querySelectorAll(`span[${attr}]`).forEach((s) => {
    s.removeAttribute(attr);
    if (!s.hasAttribute('data-color') && !s.hasAttribute('data-hl'))
      s.replaceWith(...Array.from(s.childNodes));
  });
  exec('insertHTML', colour ? `<span ${attr}="${colour}">${box.innerHTML}</span>` : box.innerHTML);
}
