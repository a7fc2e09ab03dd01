// Escape closes the topmost open overlay only. Overlays register while open; the newest
// registration gets the key.
import { useEffect, useRef } from 'preact/hooks';

const stack: Array<{ current: () => void }> = [];
let listening = false;

function onKey(ev: KeyboardEvent): void {
  if (ev.isComposing || (ev.key !== 'Escape' && ev.key !== 'Esc')) return;
  const top = stack[stack.length - 1];
  if (!top) return;
  ev.stopPropagation();
  try {
    top.current();
  } catch (err) {
    console.error('[HCY] escape handler', err);
  }
}

export function useEscape(handler: (() => void) | undefined, active = true): void {
  const ref = useRef(handler ?? (() => {}));
  ref.current = handler ?? (() => {});
  useEffect(() => {
    if (!active || !handler) return;
    const entry = { get current() { return ref.current; } };
    stack.push(entry);
    if (!listening) {
      listening = true;
      window.addEventListener('keydown', onKey);
    }
    return () => {
      const i = stack.indexOf(entry);
      if (i >= 0) stack.splice(i, 1);
    };
  }, [active, !handler]);
}
