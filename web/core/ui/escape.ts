// Escape closes the topmost open overlay only. "Topmost" is the overlay rendered last:
// an overlay opened inside another renders after it (children render after parents, but
// their effects run first, so registration order alone would pick the wrong one).
import { useLayoutEffect, useRef, useState } from 'preact/hooks';

interface Entry {
  order: number;
  handler: { current: () => void };
}

const open = new Set<Entry>();
let counter = 0;
let listening = false;

function onKey(ev: KeyboardEvent): void {
  if (ev.isComposing || (ev.key !== 'Escape' && ev.key !== 'Esc')) return;
  let top: Entry | null = null;
  for (const e of open) if (!top || e.order > top.order) top = e;
  if (!top) return;
  ev.stopPropagation();
  try {
    top.handler.current();
  } catch (err) {
    console.error('[HCY] escape handler', err);
  }
}

export function useEscape(handler: (() => void) | undefined, active = true): void {
  const [order] = useState(() => ++counter);
  const ref = useRef<() => void>(() => {});
  ref.current = handler ?? (() => {});
  const enabled = active && handler !== undefined;
  // Registered at commit, not after the next frame: a key pressed the moment an overlay
  // appears must already reach it.
  useLayoutEffect(() => {
    if (!enabled) return;
    const entry: Entry = { order, handler: ref };
    open.add(entry);
    if (!listening) {
      listening = true;
      window.addEventListener('keydown', onKey);
    }
    return () => {
      open.delete(entry);
    };
  }, [enabled, order]);
}
