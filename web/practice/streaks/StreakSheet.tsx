// The sheet that creates a counter or edits one: its name, its start (five date wheels
// that never allow a moment after now) and, when editing, its runs chart and actions.
import { useEffect, useRef, useState } from 'preact/hooks';
import { localeTag, useT } from '../../core/i18n';
import { feedback } from '../../core/sensory';
import { CloseGlyph, Sheet } from '../../core/ui';
import type { WriteResult } from './api';
import { DateWheels } from './DateWheels';
import { startStamp } from './display';
import { clampTitle, isoMs, isPaused, TITLE_MAX, type Streak } from './model';
import { RunsChart } from './RunsChart';
import { clampPick, firstYear, pickFromDate, samePick, startFromPick, type WheelPick } from './wheels';

export type SheetAsk = 'pausar' | 'reset' | 'delete';

export interface StreakSheetProps {
  /** The counter being edited; absent when creating. */
  racha: Streak | null;
  now: number;
  onClose(): void;
  onCreate(title: string, startedIso: string): Promise<WriteResult>;
  onUpdate(title: string, startedIso?: string): Promise<WriteResult>;
  onAsk(kind: SheetAsk): void;
  onResume(): void;
}

export function StreakSheet({ racha, now, onClose, onCreate, onUpdate, onAsk, onResume }: StreakSheetProps) {
  const t = useT();
  const editing = racha !== null;
  const [title, setTitle] = useState(racha?.title ?? '');
  const [wheelsOpen, setWheelsOpen] = useState(!editing);
  const [pick, setPick] = useState<WheelPick>(() => pickFromDate(new Date(now), new Date(now)));
  // Where the wheels stood when an edit opened them: left there, the start stays as it is.
  const [opened, setOpened] = useState<WheelPick | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  // Limits follow the real clock, not the 30 s display tick.
  const nowDate = new Date(Math.max(now, Date.now()));
  const fromYear = firstYear(nowDate, racha ? new Date(isoMs(racha.started_at)) : undefined);

  useEffect(() => {
    if (!editing) input.current?.focus();
  }, []);
  // The clock moving on can lower the limits of the wheels.
  useEffect(() => setPick((p) => clampPick(p, new Date(now), fromYear)), [now]);

  const openWheels = (): void => {
    if (racha) {
      const at = pickFromDate(new Date(isoMs(racha.started_at)), new Date());
      setPick(at);
      setOpened(at);
    }
    setWheelsOpen(true);
  };

  const name = title.trim();
  const canConfirm = name !== '' && !busy;

  const confirm = async (): Promise<void> => {
    if (!canConfirm) return;
    setBusy(true);
    setError(false);
    const moved = wheelsOpen && !(opened && samePick(pick, opened));
    const startIso = moved ? startFromPick(pick, new Date()).toISOString() : undefined;
    const result = editing ? await onUpdate(name, startIso) : await onCreate(name, startIso ?? new Date().toISOString());
    setBusy(false);
    if (!result.ok) {
      setError(true);
      return;
    }
    feedback(editing ? 'toque' : 'revelacion');
    onClose();
  };

  const paused = racha ? isPaused(racha) : false;
  const headingId = 'rch-sheet-heading';

  return (
    <Sheet onClose={onClose} label={t(editing ? 'rachas.sheet.tituloEditar' : 'rachas.sheet.tituloNuevo')}>
      <form
        class="rch-sheet"
        data-testid="rachas-sheet"
        aria-labelledby={headingId}
        onSubmit={(e) => {
          e.preventDefault();
          void confirm();
        }}
      >
        <header class="rch-sheet__head">
          <h2 id={headingId} class="rch-sheet__title">
            {t(editing ? 'rachas.sheet.tituloEditar' : 'rachas.sheet.tituloNuevo')}
          </h2>
          <button type="button" class="hcy-btn hcy-btn--ghost hcy-icon-btn" aria-label={t('rachas.sheet.cerrarAria')} onClick={onClose}>
            <CloseGlyph />
          </button>
        </header>

        <label class="rch-field">
          <span class="rch-field__label">{t('rachas.sheet.nombreLabel')}</span>
          <span class="rch-field__box">
            <input
              ref={input}
              class="rch-field__input"
              type="text"
              name="titulo"
              value={title}
              placeholder={t('rachas.sheet.nombrePh')}
              autocomplete="off"
              onInput={(e) => {
                const el = e.currentTarget;
                const next = clampTitle(el.value);
                if (next !== el.value) el.value = next;
                setTitle(next);
                setError(false);
              }}
            />
            <span class="rch-field__count hcy-num" aria-hidden="true">
              {Array.from(title).length}/{TITLE_MAX}
            </span>
          </span>
        </label>

        {racha && (
          <>
            <RunsChart racha={racha} now={now} />
            <div class="rch-actions">
              <button
                type="button"
                class={`rch-action${paused ? ' is-resume' : ''}`}
                data-testid={paused ? 'rachas-reanudar' : 'rachas-pausar'}
                onClick={() => (paused ? onResume() : onAsk('pausar'))}
              >
                <span class="rch-action__icon" aria-hidden="true">
                  {paused ? (
                    <svg width="16" height="16" viewBox="0 0 16 16"><path d="M5 3.5v9l7-4.5z" fill="currentColor" /></svg>
                  ) : (
                    <svg width="16" height="16" viewBox="0 0 16 16"><path d="M5 3.5v9M11 3.5v9" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" /></svg>
                  )}
                </span>
                <span class="rch-action__text">
                  <span class="rch-action__cta">{t(paused ? 'rachas.reanudar.cta' : 'rachas.pausar.cta')}</span>
                  <span class="rch-action__sub">{t(paused ? 'rachas.reanudar.sub' : 'rachas.pausar.sub')}</span>
                </span>
              </button>
              <button type="button" class="rch-action" data-testid="rachas-reiniciar" onClick={() => onAsk('reset')}>
                <span class="rch-action__icon" aria-hidden="true">
                  <svg width="16" height="16" viewBox="0 0 16 16">
                    <path d="M3.2 8a4.8 4.8 0 1 0 1.5-3.5M3.2 2.6v2.6h2.6" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round" />
                  </svg>
                </span>
                <span class="rch-action__text">
                  <span class="rch-action__cta">{t('rachas.reset.cta')}</span>
                </span>
              </button>
              <button type="button" class="rch-action is-danger" data-testid="rachas-eliminar" onClick={() => onAsk('delete')}>
                <span class="rch-action__icon" aria-hidden="true">
                  <svg width="16" height="16" viewBox="0 0 18 18">
                    <path d="M3.5 5h11M7 5V3.6h4V5M5 5l.8 9.4h6.4L13 5" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linecap="round" stroke-linejoin="round" />
                  </svg>
                </span>
                <span class="rch-action__text">
                  <span class="rch-action__cta">{t('rachas.delete.cta')}</span>
                </span>
              </button>
            </div>
          </>
        )}

        {racha && !wheelsOpen && (
          <button type="button" class="rch-adjust" data-testid="rachas-ajustar" onClick={openWheels}>
            <span class="rch-adjust__label">{t('rachas.sheet.ajustar')}</span>
            <span class="rch-adjust__value hcy-num">{startStamp(isoMs(racha.started_at), localeTag(), true)}</span>
            <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
              <path d="M5 3l4 4-4 4" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linecap="round" stroke-linejoin="round" />
            </svg>
          </button>
        )}

        {wheelsOpen && (
          <section class="rch-start">
            <span class="rch-field__label">{t(editing ? 'rachas.sheet.ajustar' : 'rachas.sheet.inicioLabel')}</span>
            <DateWheels pick={pick} now={nowDate} fromYear={fromYear} onChange={setPick} />
          </section>
        )}

        {error && (
          <p class="rch-sheet__error" role="alert">
            {t('rachas.error')}
          </p>
        )}

        <button type="submit" class="hcy-btn hcy-btn--primary rch-sheet__confirm" data-testid="rachas-confirmar" disabled={!canConfirm}>
          {t(editing ? 'rachas.sheet.guardar' : 'rachas.sheet.sellar')}
        </button>
      </form>
    </Sheet>
  );
}
