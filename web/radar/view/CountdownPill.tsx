// Above the hexagon: the time left before the next scan while the cycle rests, or the
// field-ready band once it has rested.
import { useT } from '../../core/i18n';
import { formatPill } from '../countdown';

export function CountdownPill({ remainingMs }: { remainingMs: number }) {
  const t = useT();
  const units = { d: t('esc.cooldown.dias'), h: t('esc.cooldown.horas'), m: t('esc.cooldown.minutos') };
  return (
    <div class="rd-pill" role="status" data-testid="rd-countdown">
      <span class="rd-pill__dot" aria-hidden="true" />
      <span class="rd-pill__label">{t('radar.insights.proximoEscaneo')}</span>
      <span class="rd-pill__time">{formatPill(remainingMs, units)}</span>
    </div>
  );
}

export function FieldReadyBand() {
  const t = useT();
  return (
    <div class="rd-ready" role="status" data-testid="rd-field-ready">
      <span class="rd-ready__title">{t('radar.listo.franja')}</span>
      <span class="rd-ready__sub">{t('radar.listo.franjaSub')}</span>
    </div>
  );
}
