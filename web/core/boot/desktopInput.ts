// Desktop-only input rules. Text entry is made literal (no autocorrect, spelling or
// writing suggestions replacing a member's words), and Escape's default action (leaving
// full screen, stopping a load) is suppressed so that overlays own the key.

const LITERAL_TYPES = new Set(['text', 'search', 'email', 'url', 'tel', 'password', '']);
const LITERAL_ATTRS: ReadonlyArray<[string, string]> = [
  ['autocorrect', 'off'],
  ['spellcheck', 'false'],
  ['writingsuggestions', 'false'],
];

function isTextEntry(el: Element | null): el is HTMLElement {
  if (!el || !(el instanceof HTMLElement)) return false;
  if (el instanceof HTMLTextAreaElement) return true;
  if (el instanceof HTMLInputElement) return LITERAL_TYPES.has((el.getAttribute('type') ?? '').toLowerCase());
  return el.isContentEditable || el.getAttribute('contenteditable') === 'true' || el.getAttribute('contenteditable') === '';
}

export function makeLiteral(el: Element | null): void {
  if (!isTextEntry(el)) return;
  for (const [name, value] of LITERAL_ATTRS) if (!el.hasAttribute(name)) el.setAttribute(name, value);
}

let literalInstalled = false;

export function installLiteralTextEntry(doc: Document = document): void {
  if (literalInstalled) return;
  literalInstalled = true;
  try {
    doc.addEventListener('focusin', (ev) => makeLiteral(ev.target as Element | null), true);
    makeLiteral(doc.activeElement);
  } catch {
    /* ignored */
  }
}

let escapeInstalled = false;

export function installEscapeGuard(win: Window = window): void {
  if (escapeInstalled) return;
  escapeInstalled = true;
  try {
    win.addEventListener(
      'keydown',
      (ev: KeyboardEvent) => {
        if ((ev.key === 'Escape' || ev.key === 'Esc') && !ev.isComposing) ev.preventDefault();
      },
      true,
    );
  } catch {
    /* ignored */
  }
}
