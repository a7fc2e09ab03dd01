// The update pill on the Radar: while the page holds an update record it offers to update
// (installing if needed, then restarting) or to be dismissed until the next check.
import { useEffect, useState } from 'preact/hooks';
import { isDesktop } from '../../core/desktop';
import { on } from '../../core/events';
import { useT } from '../../core/i18n';
import { feedback } from '../../core/sensory';
import { currentUpdate, forgetUpdate, installAndRestart, type UpdateRecord } from '../../core/update';
import './update.css';

export function UpdatePill() {
  const t = useT();
  const [record, setRecord] = useState<UpdateRecord | null>(() => currentUpdate());
  const [busy, setBusy] = useState(false);
  const [percent, setPercent] = useState<number | null>(null);

  useEffect(() => {
    const stop = on('hcy-desktop-update-listo', () => setRecord(currentUpdate()));
    // A notice sent between the first render and this subscription must not be missed.
    setRecord(currentUpdate());
    return stop;
  }, []);

  if (!isDesktop() || !record) return null;

  const apply = (): void => {
    feedback('toque');
    setBusy(true);
    setPercent(null);
    installAndRestart((fraction) => setPercent(Math.round(fraction * 100))).catch(() => {
      setBusy(false);
      setPercent(null);
    });
  };

  const dismiss = (): void => {
    feedback('retroceso');
    forgetUpdate();
    setRecord(null);
  };

  const text = busy ? t('esc.upd.aplicando') + (percent === null ? '' : ` ${percent}%`) : t('esc.upd.hay');
  return (
    <div class="hcy-upd-pill" role="status" data-busy={busy ? 'true' : 'false'} data-testid="hcy-update-pill">
      <span class="hcy-upd-pill__dot" aria-hidden="true" />
      <span class="hcy-upd-pill__text">{text}</span>
      {!busy && (
        <>
          <button type="button" class="hcy-upd-pill__action" onClick={apply}>
            {t('esc.upd.reiniciar')}
          </button>
          <button
            type="button"
            class="hcy-upd-pill__close"
            aria-label={t('esc.upd.cerrar')}
            title={t('esc.upd.cerrar')}
            onClick={dismiss}
          >
            <span aria-hidden="true">×</span>
          </button>
        </>
      )}
    </div>
  );
}

export default UpdatePill;
