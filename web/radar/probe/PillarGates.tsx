// What opening a pillar shows instead of its probe: the rest between cycles, or the card of
// a pillar already sealed in this cycle.
import { useEffect, useState } from 'preact/hooks';
import { useT } from '../../core/i18n';
import { cooldownRemainingMs } from '../cycle';
import { twoDigitParts } from '../countdown';
import { CheckGlyph, PillarIcon } from '../icons';
import { PILLARS, type Pillar, type PillarId } from '../pillars';

export function CooldownView({
  pillar,
  lastCycleTs,
  onBack,
}: {
  pillar: Pillar;
  lastCycleTs: number | null;
  onBack: () => void;
}) {
  const t = useT();
  const [now, setNow] = useState(Date.now());
  const remaining = cooldownRemainingMs(lastCycleTs, now);

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  useEffect(() => {
    if (remaining <= 0) onBack();
  }, [remaining <= 0]);

  const [d, h, m] = twoDigitParts(remaining);
  return (
    <section class="rd-gate rd-gate--cooldown" data-testid="rd-cooldown" data-pillar={pillar.id}>
      <span class="rd-gate__icon">
        <PillarIcon id={pillar.id} size={34} />
      </span>
      <h2 class="rd-gate__title">{t(pillar.labelKey)}</h2>
      <p class="rd-gate__lead">
        {t('radar.cooldown.integrarL1')}
        <br />
        {t('radar.cooldown.integrarL2')}
      </p>
      <div class="rd-clock" role="timer">
        {(
          [
            [d, 'radar.cooldown.dias'],
            [h, 'radar.cooldown.horas'],
            [m, 'radar.cooldown.min'],
          ] as const
        ).map(([value, unit]) => (
          <div key={unit} class="rd-clock__cell">
            <span class="rd-clock__num">{value}</span>
            <span class="rd-clock__unit">{t(unit)}</span>
          </div>
        ))}
      </div>
      <button type="button" class="rd-btn rd-btn--primary" onClick={onBack}>
        {t('radar.cooldown.volverRadar')}
      </button>
    </section>
  );
}

export function SealedCard({
  pillar,
  scanned,
  onBack,
}: {
  pillar: Pillar;
  scanned: readonly PillarId[];
  onBack: () => void;
}) {
  const t = useT();
  const missing = PILLARS.length - scanned.length;
  return (
    <section class="rd-gate rd-gate--sealed" data-testid="rd-sealed-card" data-pillar={pillar.id}>
      <span class="rd-gate__icon is-sealed">
        <PillarIcon id={pillar.id} size={34} />
        <span class="rd-gate__check">
          <CheckGlyph size={14} />
        </span>
      </span>
      <span class="rd-eyebrow">{t(pillar.shortKey)}</span>
      <h2 class="rd-gate__title">{t('radar.sellado.titulo')}</h2>
      <p class="rd-gate__lead">
        {missing === 1 ? t('radar.sellado.faltan1') : t('radar.sellado.faltanN', { n: missing })}
      </p>
      <div class="rd-dots" aria-hidden="true">
        {PILLARS.map((p) => (
          <span
            key={p.id}
            class={`rd-dots__dot${scanned.includes(p.id) ? ' is-sealed' : ''}${p.id === pillar.id ? ' is-this' : ''}`}
          />
        ))}
      </div>
      <button type="button" class="rd-btn rd-btn--ghost" onClick={onBack}>
        {t('common.volver')}
      </button>
    </section>
  );
}
