// The insight panel beside the hexagon: the running light index, one bar per pillar, the
// time to the next scan and the next step.
import { useT } from '../../core/i18n';
import { formatInsight } from '../countdown';
import { PILLARS, pillarById } from '../pillars';
import { INSIGHT_GOLD, BAND_TEXT_LOW, band, scoredCount, weakestPillar, type Scores } from '../scores';

export interface InsightPanelProps {
  scores: Scores;
  runningIndex: number | null;
  cooldownMs: number;
}

/** Bar colour: the band colour, with the brighter variants bars use. */
export function barColor(v: number): string {
  const b = band(v);
  if (b === 'low') return `var(--rd-low-bar, ${BAND_TEXT_LOW})`;
  if (b === 'high') return `var(--rd-high-bar, ${INSIGHT_GOLD})`;
  return 'var(--rd-middle, #00E5FF)';
}

export function InsightPanel({ scores, runningIndex, cooldownMs }: InsightPanelProps) {
  const t = useT();
  const n = scoredCount(scores);
  const status = n === 6 ? t('radar.chip.cicloCompleto') : n > 0 ? t('radar.hint.pilares', { n }) : t('radar.chip.escanea');
  const weakest = weakestPillar(scores);
  const units = { d: t('esc.cooldown.dias'), h: t('esc.cooldown.horas'), m: t('esc.cooldown.minutos') };
  const indexColor = runningIndex === null ? undefined : `var(--rd-${band(runningIndex)})`;

  return (
    <aside class="rd-insights" aria-label={t('radar.chip.global.label')}>
      <section class="rd-chip" data-testid="rd-chip">
        <span class="rd-eyebrow">{t('radar.chip.global.label')}</span>
        <div class="rd-chip__row">
          <span class={`rd-chip__num${runningIndex === null ? ' is-empty' : ''}`} style={{ color: indexColor }} data-testid="rd-running-index">
            {runningIndex ?? '—'}
          </span>
          <span class="rd-chip__of">/ 100</span>
        </div>
        <span class={`rd-chip__status${n === 6 ? ' is-complete' : ''}`}>{status}</span>
        <div class="rd-chip__meter" aria-hidden="true">
          <span style={{ width: `${runningIndex ?? 0}%`, background: indexColor }} />
        </div>
      </section>

      <section class="rd-insights__block">
        <span class="rd-eyebrow">{t('radar.insights.pilares')}</span>
        <ul class="rd-bars">
          {PILLARS.map((p) => {
            const v = scores[p.id];
            return (
              <li key={p.id} class="rd-bars__row" data-pillar={p.id}>
                <span class="rd-bars__label">{t(p.shortKey)}</span>
                <span class="rd-bars__track">
                  {v !== null && <span class="rd-bars__fill" style={{ width: `${Math.max(2, v)}%`, background: barColor(v) }} />}
                </span>
                <span class="rd-bars__value">{v ?? '—'}</span>
              </li>
            );
          })}
        </ul>
      </section>

      <div class="rd-insights__pair">
        <section class="rd-insights__block">
          <span class="rd-eyebrow">{t('radar.insights.proximoEscaneo')}</span>
          <span class={`rd-insights__value${cooldownMs > 0 ? '' : ' is-now'}`} data-testid="rd-next-scan">
            {cooldownMs > 0 ? formatInsight(cooldownMs, units) : t('radar.insights.disponible')}
          </span>
        </section>
        <section class="rd-insights__block">
          <span class="rd-eyebrow">{t('radar.insights.siguientePaso')}</span>
          <span class="rd-insights__value">{weakest ? t(pillarById(weakest).labelKey) : t('radar.insights.comienza')}</span>
        </section>
      </div>
    </aside>
  );
}
