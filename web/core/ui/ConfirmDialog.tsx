import { useEffect, useRef } from 'preact/hooks';
import { useT } from '../i18n';
import { useEscape } from './escape';

export interface ConfirmDialogProps {
  title: string;
  message?: string;
  confirmLabel: string;
  cancelLabel?: string;
  danger?: boolean;
  busy?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

/** A question with two answers. Escape and the backdrop both mean "cancel". */
export function ConfirmDialog(p: ConfirmDialogProps) {
  const t = useT();
  const cancelRef = useRef<HTMLButtonElement>(null);
  useEscape(p.onCancel);
  useEffect(() => cancelRef.current?.focus(), []);
  return (
    <div class="hcy-confirm-wrap">
      <div class="hcy-scrim" onClick={p.onCancel} />
      <div class="hcy-confirm hcy-panel" role="alertdialog" aria-modal="true" aria-label={p.title}>
        <h2 class="hcy-heading">{p.title}</h2>
        {p.message && <p>{p.message}</p>}
        <div class="hcy-confirm__actions">
          <button ref={cancelRef} type="button" class="hcy-btn" onClick={p.onCancel} disabled={p.busy}>
            {p.cancelLabel ?? t('common.cancelar')}
          </button>
          <button
            type="button"
            class={`hcy-btn ${p.danger ? 'hcy-btn--danger' : 'hcy-btn--primary'}`}
            onClick={p.onConfirm}
            disabled={p.busy}
          >
            {p.confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
