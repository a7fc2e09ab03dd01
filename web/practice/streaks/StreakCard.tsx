// One counter: title, the big number with its unit, the detail line, the pause mark and
// the record line. Tap opens it; a long press or the swipe's button asks to delete it.
import { feedback } from '../../core/sensory';
import { useT } from '../../core/i18n';
import { bigDisplay, shortDisplay } from './display';
import { usePressGesture } from '../pressGesture';
import { CARD_RULES } from './gestures';
import { elapsedSeconds, isPaused, showsRecord, type Streak } from './model';

export interface StreakCardProps {
  racha: Streak;
  now: number;
  open: boolean;
  index: number;
  onOpenChange(open: boolean): void;
  onEdit(): void;
  onAskDelete(): void;
}

export function StreakCard({ racha, now, open, index, onOpenChange, onEdit, onAskDelete }: StreakCardProps) {
  const t = useT();
  const elapsed = elapsedSeconds(racha, now);
  const paused = isPaused(racha);
  const big = bigDisplay(elapsed, t);
  const record = showsRecord(racha, elapsed);
  const progress = racha.best_seconds > 0 ? Math.min(1, elapsed / racha.best_seconds) : 1;

  const gesture = usePressGesture({
    rules: CARD_RULES,
    open,
    onOpenChange,
    onTap: onEdit,
    onHold: () => {
      feedback('toque');
      onAskDelete();
    },
  });

  return (
    <li class={`rch-card-slot${open ? ' is-open' : ''}`} style={{ '--rch-i': String(index) }} data-testid="racha-card" data-racha-id={String(racha.id)}>
      <button
        type="button"
        class="rch-card__delete"
        data-no-gesture=""
        tabIndex={open ? 0 : -1}
        aria-hidden={open ? undefined : 'true'}
        aria-label={t('rachas.eliminarAria', { titulo: racha.title })}
        onClick={onAskDelete}
      >
        <svg width="18" height="18" viewBox="0 0 18 18" aria-hidden="true">
          <path d="M3.5 5h11M7 5V3.6h4V5M5 5l.8 9.4h6.4L13 5" fill="none" stroke="currentColor" stroke-width="1.2" stroke-linecap="round" stroke-linejoin="round" />
        </svg>
        <span>{t('rachas.delete.cta')}</span>
      </button>
      <div
        class={`rch-card${paused ? ' is-paused' : ''}${gesture.swiping ? ' is-dragging' : ''}`}
        style={{ transform: `translateX(${gesture.offset}px)` }}
        role="button"
        tabIndex={0}
        aria-label={t('rachas.cardAria', { titulo: racha.title })}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            onEdit();
          } else if (e.key === 'Delete' || e.key === 'Backspace') {
            e.preventDefault();
            onAskDelete();
          }
        }}
        {...gesture.handlers}
      >
        <div class="rch-card__top">
          <h3 class="rch-card__title">{racha.title}</h3>
          <span class={`rch-card__state${paused ? ' is-paused' : ''}`} aria-hidden="true" />
        </div>
        <div class="rch-card__count">
          <span class="rch-card__value hcy-num" data-testid="racha-valor">
            {big.value}
          </span>{' '}
          <span class="rch-card__unit" data-testid="racha-unidad">
            {big.unit}
          </span>
        </div>
        <div class="rch-card__detail">
          {big.detail && <span data-testid="racha-detalle">{big.detail}</span>}
          {paused && <span class="rch-card__paused">{t('rachas.enPausa')}</span>}
        </div>
        <div class="rch-card__foot">
          {record ? (
            <>
              <span class="rch-card__bar" aria-hidden="true">
                <span style={{ transform: `scaleX(${progress})` }} />
              </span>
              <span class="rch-card__record" data-testid="racha-record">
                {t('rachas.record')} · {shortDisplay(racha.best_seconds, t)}
              </span>
            </>
          ) : (
            <span class="rch-card__bar is-full" aria-hidden="true">
              <span style={{ transform: `scaleX(${paused ? 0 : 1})` }} />
            </span>
          )}
        </div>
      </div>
    </li>
  );
}
