// The Zero Node's key: Cmd/Ctrl + Shift + 0 on the Radar opens the transmission, whose code
// loads only then. Elsewhere the key does nothing: a layer opened under another tab would be
// unseen and take the next Escape.
import { useEffect, useState } from 'preact/hooks';
import { lazy, LazyLayer } from '../../core/loader';

const ZERO_NODE = lazy('nodo-cero', () => import('./ZeroNode').then((m) => m.ZeroNode));

export function isZeroNodeKey(
  e: Pick<KeyboardEvent, 'metaKey' | 'ctrlKey' | 'shiftKey' | 'code' | 'key'>,
): boolean {
  return (e.metaKey || e.ctrlKey) && e.shiftKey && (e.code === 'Digit0' || e.key === '0' || e.key === ')');
}

/**
 * `covered` is asked at each key press rather than drawn into `enabled`: a key pressed right
 * after a tab switch arrives before the Radar has re-rendered for it.
 */
export function ZeroNodeHost({ enabled, covered }: { enabled: boolean; covered: () => boolean }) {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (!enabled) return;
    const onKey = (e: KeyboardEvent) => {
      if (!isZeroNodeKey(e) || covered()) return;
      e.preventDefault();
      setOpen(true);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [enabled]);
  return open ? <LazyLayer of={ZERO_NODE} onClose={() => setOpen(false)} /> : null;
}
