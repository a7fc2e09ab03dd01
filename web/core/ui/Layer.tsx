import type { ComponentChildren } from 'preact';
import { useEffect } from 'preact/hooks';
import { emit } from '../events';
import { useT } from '../i18n';
import { useEscape } from './escape';

export interface LayerProps {
  onClose?: () => void;
  /** Accessible name of the layer. */
  label?: string;
  showClose?: boolean;
  class?: string;
  children?: ComponentChildren;
}

/**
 * A full-screen layer. It announces itself with hcy-overlay-open / hcy-overlay-close so
 * floating controls can step aside while it is up.
 */
export function Layer({ onClose, label, showClose = true, class: cls, children }: LayerProps) {
  const t = useT();
  useEffect(() => {
    emit('hcy-overlay-open');
    return () => emit('hcy-overlay-close');
  }, []);
  useEscape(onClose);
  return (
    <div class={`hcy-layer${cls ? ` ${cls}` : ''}`} role="dialog" aria-modal="true" aria-label={label}>
      {showClose && onClose && (
        <button
          type="button"
          class="hcy-btn hcy-btn--ghost hcy-icon-btn hcy-layer__close"
          aria-label={t('common.cerrar')}
          onClick={onClose}
        >
          <CloseGlyph />
        </button>
      )}
      {children}
    </div>
  );
}

export function CloseGlyph() {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
      <path d="M3 3l10 10M13 3L3 13" stroke="currentColor" stroke-width="1.2" stroke-linecap="round" />
    </svg>
  );
}

/** The chevron of a layer's back button. */
export function BackGlyph() {
  return (
    <svg width="18" height="18" viewBox="0 0 18 18" aria-hidden="true">
      <path
        d="M11 3.5L5.5 9l5.5 5.5"
        fill="none"
        stroke="currentColor"
        stroke-width="1.4"
        stroke-linecap="round"
        stroke-linejoin="round"
      />
    </svg>
  );
}
