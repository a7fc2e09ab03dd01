import type { ComponentChildren } from 'preact';
import { useEscape } from './escape';

export interface SheetProps {
  onClose: () => void;
  label?: string;
  children?: ComponentChildren;
}

/** A panel that rises from the bottom over a dimmed page; a click outside closes it. */
export function Sheet({ onClose, label, children }: SheetProps) {
  useEscape(onClose);
  return (
    <div class="hcy-sheet-wrap">
      <div class="hcy-scrim" onClick={onClose} />
      <section class="hcy-sheet hcy-panel" role="dialog" aria-modal="true" aria-label={label}>
        <div class="hcy-sheet__grip" />
        {children}
      </section>
    </div>
  );
}
