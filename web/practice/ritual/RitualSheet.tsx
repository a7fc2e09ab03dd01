// A sheet of the ritual over a dimmed page, drawn at the page's top level so it sits above the
// tab bar; a click outside closes it.
import type { ComponentChildren } from 'preact';
import { BodyPortal } from '../../core/ui';

export function RitualSheet(props: {
  label: string;
  tall?: boolean;
  onClose: () => void;
  children: ComponentChildren;
}) {
  return (
    <BodyPortal>
      <div class="rt-sheet-wrap">
        <div class="hcy-scrim" onClick={props.onClose} />
        <section
          class={`rt-sheet${props.tall ? ' rt-sheet--tall' : ''} hcy-panel`}
          role="dialog"
          aria-modal="true"
          aria-label={props.label}
        >
          {props.children}
        </section>
      </div>
    </BodyPortal>
  );
}
