// The "p" shortcut for the app-wide audiobook. The player registers its controls here
// when it is created, so the shell needs nothing from the player's own module.

export interface AudiobookControl {
  /** True while a book is loaded in the player. */
  loaded(): boolean;
  togglePlay(): void;
}

let control: AudiobookControl | null = null;

/** The audiobook player announces itself; the returned function withdraws it. */
export function registerAudiobookControl(next: AudiobookControl): () => void {
  control = next;
  return () => {
    if (control === next) control = null;
  };
}

export function audiobookControl(): AudiobookControl | null {
  return control;
}

const NON_TEXT_INPUTS = new Set(['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'color', 'file', 'image']);

/** Text fields, select boxes and editable elements keep their keys. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== 'string') return false;
  const el = target as HTMLElement;
  const tag = el.tagName.toUpperCase();
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') return !NON_TEXT_INPUTS.has(((el as HTMLInputElement).type || 'text').toLowerCase());
  if (el.isContentEditable) return true;
  const editable = el.closest?.('[contenteditable]');
  return !!editable && editable.getAttribute('contenteditable') !== 'false';
}

type KeyLike = Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'altKey' | 'target'>;

/** Whether a key press is the audiobook's play/pause shortcut. */
export function isPlayPauseKey(e: KeyLike): boolean {
  if (e.key !== 'p' && e.key !== 'P') return false;
  if (e.metaKey || e.ctrlKey || e.altKey) return false;
  return !isTypingTarget(e.target);
}

/** Handles a key press; answers true when it toggled the audiobook. */
export function handlePlayPauseKey(e: KeyboardEvent, audioBarOff: boolean): boolean {
  if (audioBarOff || !isPlayPauseKey(e)) return false;
  const c = control;
  if (!c) return false;
  try {
    if (!c.loaded()) return false;
    e.preventDefault();
    c.togglePlay();
    return true;
  } catch {
    return false;
  }
}
