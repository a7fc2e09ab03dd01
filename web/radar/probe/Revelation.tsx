// The revelation of a sealed probe's score: the number counts up beside its tier numeral,
// in its band's colour, then the view fades and hands back to the Radar.
import { useEffect, useState } from 'preact/hooks';
import { emit } from '../../core/events';
import { useT } from '../../core/i18n';
import { cue, prefersReducedMotion } from '../feedback';
import { bandCssColor, tier, tierNumeral } from '../scores';
import { useSchedule, useTween } from './anim';

export const REVEAL_TIMINGS = {
  normal: { delay: 500, count: 1900, burst: 3100, fade: 6350, done: 6800 },
  reduced: { delay: 150, count: 1200, burst: 1600, fade: 3950, done: 4400 },
} as const;

export function Revelation({ score, label, onComplete }: { score: number; label: string; onComplete: () => void }) {
  const t = useT();
  const times = prefersReducedMotion() ? REVEAL_TIMINGS.reduced : REVEAL_TIMINGS.normal;
  const [burst, setBurst] = useState(false);
  const [fading, setFading] = useState(false);
  const shown = useTween(0, score, times.count, times.delay);
  const low = score < 40;

  useEffect(() => {
    emit('hcy-immersive-on');
    return () => emit('hcy-immersive-off');
  }, []);

  useSchedule([
    [times.delay, () => cue('revelacion')],
    [
      times.burst,
      () => {
        setBurst(true);
        cue(low ? 'friccion' : 'logro');
      },
    ],
    [times.fade, () => setFading(true)],
    [times.done, onComplete],
  ]);

  const color = bandCssColor(score);
  return (
    <div
      class={`rd-reveal${burst ? ' is-burst' : ''}${fading ? ' is-fading' : ''}${low && burst ? ' is-tension' : ''}`}
      style={{ '--rd-reveal-color': color }}
      data-testid="rd-reveal"
      data-score={score}
    >
      <div class="rd-reveal__veil" aria-hidden="true" />
      <span class="rd-eyebrow">{label}</span>
      <div class="rd-reveal__row">
        <span class="rd-reveal__num" aria-live="polite">
          {Math.round(shown)}
        </span>
        <span class="rd-reveal__tier" aria-label={t('radar.reveal.nivelAria', { n: tier(score) })}>
          {tierNumeral(score)}
        </span>
        <span class="rd-reveal__burst" aria-hidden="true" />
      </div>
      <p class="rd-reveal__caption">{t('radar.reveal.frecuenciaAnclada')}</p>
      <p class="rd-reveal__sub">{t('radar.reveal.telemetriaRegistrada')}</p>
    </div>
  );
}
