// The still-open panel: tasks of past days left unsealed, each to bring to today, reschedule
// (tomorrow and the five days after it) or let go; all at once below, letting all go only on a
// second tap within 3.2 s.
import { useEffect, useState } from 'preact/hooks';
import { localeTag, useT } from '../../core/i18n';
import { useEscape } from '../../core/ui';
import { dayNumber, overdueAge, shortWeekday } from './display';
import { rescheduleDays, type DayTask } from './model';
import { tagStyle } from './tags';

export const LET_ALL_GO_CONFIRM_MS = 3200;

export interface RolloverPanelProps {
  overdue: readonly DayTask[];
  today: string;
  /** The task whose day is being chosen (also opened by the voice node). */
  picking: string | null;
  onPick(id: string | null): void;
  onMove(ids: string[], day: string): void;
  onLetGo(ids: string[]): void;
  onClose(): void;
}

export function RolloverPanel(p: RolloverPanelProps) {
  const t = useT();
  const locale = localeTag();
  const [confirming, setConfirming] = useState(false);
  const ids = p.overdue.map((task) => task.id);
  const picked = p.picking ? p.overdue.find((task) => task.id === p.picking) : undefined;

  useEffect(() => {
    if (!confirming) return;
    const timer = setTimeout(() => setConfirming(false), LET_ALL_GO_CONFIRM_MS);
    return () => clearTimeout(timer);
  }, [confirming]);
  useEscape(() => (picked ? p.onPick(null) : p.onClose()));

  return (
    <div class="pv-rollover-wrap">
      <div class="hcy-scrim" onClick={p.onClose} />
      <section
        class="pv-rollover hcy-panel"
        role="dialog"
        aria-modal="true"
        aria-label={t('planvuelo.rollover.titulo')}
        data-testid="pv-rollover"
      >
        {picked ? (
          <>
            <h2 class="pv-rollover__title">{t('planvuelo.repro.titulo')}</h2>
            <p class="pv-rollover__intro">{picked.title}</p>
            <div class="pv-repro" data-testid="pv-repro">
              {rescheduleDays(p.today).map((day, i) => (
                <button
                  key={day}
                  type="button"
                  class="pv-repro__day"
                  onClick={() => p.onMove([picked.id], day)}
                >
                  <span>{i === 0 ? t('planvuelo.dia.manana') : shortWeekday(day, locale)}</span>
                  <strong>{dayNumber(day)}</strong>
                </button>
              ))}
            </div>
            <button
              type="button"
              class="hcy-btn hcy-btn--ghost pv-rollover__later"
              onClick={() => p.onPick(null)}
            >
              {t('common.cancelar')}
            </button>
          </>
        ) : (
          <>
            <h2 class="pv-rollover__title">{t('planvuelo.rollover.titulo')}</h2>
            <p class="pv-rollover__intro">{t('planvuelo.rollover.intro')}</p>
            <ul class="pv-rollover__list">
              {p.overdue.map((task) => (
                <li
                  key={task.id}
                  class={`pv-rollover__item${task.pilar ? ' has-tag' : ''}`}
                  style={task.pilar ? tagStyle(task.pilar) : undefined}
                  data-testid="pv-rollover-item"
                >
                  <div class="pv-rollover__text">
                    <span class="pv-rollover__name">{task.title}</span>
                    <span class="pv-rollover__age">{overdueAge(task.task_date, p.today, t)}</span>
                  </div>
                  <div class="pv-rollover__actions">
                    <button
                      type="button"
                      class="pv-mini pv-mini--accent"
                      onClick={() => p.onMove([task.id], p.today)}
                      data-testid="pv-rollover-hoy"
                    >
                      {t('planvuelo.rollover.moverHoy')}
                    </button>
                    <button type="button" class="pv-mini" onClick={() => p.onPick(task.id)}>
                      {t('planvuelo.rollover.reprogramar')}
                    </button>
                    <button type="button" class="pv-mini pv-mini--quiet" onClick={() => p.onLetGo([task.id])}>
                      {t('planvuelo.rollover.soltar')}
                    </button>
                  </div>
                </li>
              ))}
            </ul>
            <div class="pv-rollover__all">
              <button type="button" class="hcy-btn hcy-btn--primary" onClick={() => p.onMove(ids, p.today)}>
                {t('planvuelo.rollover.moverTodas', { n: ids.length })}
              </button>
              <button
                type="button"
                class={`hcy-btn ${confirming ? 'hcy-btn--danger' : 'hcy-btn--ghost'}`}
                data-testid="pv-soltar-todas"
                onClick={() => {
                  if (!confirming) return setConfirming(true);
                  setConfirming(false);
                  p.onLetGo(ids);
                }}
              >
                {confirming
                  ? t('planvuelo.rollover.soltarTodasConfirm', { n: ids.length })
                  : t('planvuelo.rollover.soltarTodas')}
              </button>
              <button type="button" class="hcy-btn hcy-btn--ghost pv-rollover__later" onClick={p.onClose}>
                {t('planvuelo.rollover.despues')}
              </button>
            </div>
          </>
        )}
      </section>
    </div>
  );
}
