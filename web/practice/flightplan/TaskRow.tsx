// One mission of the selected day: its tag colour, title, seal control and edit action; a swipe
// to the right seals it, one to the left shows its let-go button, a hold lifts it to drag.
import { useT } from '../../core/i18n';
import { usePressGesture } from '../pressGesture';
import { LET_GO_PX, ROW_RULES, SEAL_SWIPE_PX } from './gestures';
import { isSealed, type DayTask } from './model';
import { tagStyle } from './tags';

export interface TaskRowProps {
  task: DayTask;
  open: boolean;
  leaving: boolean;
  lifted: boolean;
  /** A key that changes each time this row was just sealed: it plays the gold burst. */
  burst: number;
  onOpenChange(open: boolean): void;
  onToggle(): void;
  onEdit(): void;
  onLetGo(): void;
  onLift(): void;
  onDragMove(x: number, y: number): void;
  onDrop(x: number, y: number): void;
  onDragCancel(): void;
}

export function TaskRow(p: TaskRowProps) {
  const t = useT();
  const sealed = isSealed(p.task);
  const g = usePressGesture({
    rules: ROW_RULES,
    open: p.open,
    onOpenChange: p.onOpenChange,
    onSwipeSeal: () => {
      if (!sealed) p.onToggle();
    },
    onHold: p.onLift,
    onHeldMove: p.onDragMove,
    onHeldEnd: (x, y, cancelled) => (cancelled ? p.onDragCancel() : p.onDrop(x, y)),
  });
  const reach = Math.max(0, Math.min(1, g.offset / SEAL_SWIPE_PX));
  const cls = [
    'pv-row',
    sealed && 'is-sealed',
    p.leaving && 'is-leaving',
    p.lifted && 'is-lifted',
    g.swiping && 'is-swiping',
    g.offset !== 0 && !p.lifted && 'is-moved',
    p.task.pilar && 'has-tag',
  ]
    .filter(Boolean)
    .join(' ');

  return (
    <li
      class={cls}
      data-pv-row={p.task.id}
      data-testid="pv-row"
      data-sealed={sealed ? '1' : '0'}
      data-dragging={p.lifted ? '1' : '0'}
      style={p.task.pilar ? tagStyle(p.task.pilar) : undefined}
    >
      <div class="pv-row__under" aria-hidden={!p.open}>
        <span class="pv-row__seal-hint" style={{ opacity: reach }} />
        <button
          type="button"
          class="pv-row__letgo"
          style={{ width: `${LET_GO_PX}px` }}
          tabIndex={p.open ? 0 : -1}
          onClick={p.onLetGo}
          data-testid="pv-soltar"
        >
          {t('planvuelo.eliminar')}
        </button>
      </div>
      <div
        class="pv-row__card"
        style={{ transform: `translate3d(${g.offset}px,0,0)` }}
        onPointerDown={g.handlers.onPointerDown}
        onPointerMove={g.handlers.onPointerMove}
        onPointerUp={g.handlers.onPointerUp}
        onPointerCancel={g.handlers.onPointerCancel}
        onContextMenu={g.handlers.onContextMenu}
      >
        <span class="pv-row__tag" aria-hidden="true" />
        <button
          type="button"
          class="pv-seal"
          aria-pressed={sealed}
          aria-label={t(sealed ? 'planvuelo.quitarSelloAria' : 'planvuelo.sellarAria', {
            titulo: p.task.title,
          })}
          onClick={p.onToggle}
          data-testid="pv-sellar"
        >
          <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
            <path
              d="M3 7.4l2.6 2.6L11 4.4"
              fill="none"
              stroke="currentColor"
              stroke-width="1.6"
              stroke-linecap="round"
              stroke-linejoin="round"
            />
          </svg>
          {p.burst > 0 && <span key={p.burst} class="pv-seal__burst" aria-hidden="true" />}
        </button>
        <span class="pv-row__title" data-testid="pv-row-title">
          {p.task.title}
        </span>
        <button
          type="button"
          class="pv-row__edit"
          aria-label={t('planvuelo.editarAria', { titulo: p.task.title })}
          onClick={p.onEdit}
          data-testid="pv-editar"
        >
          <svg width="15" height="15" viewBox="0 0 16 16" aria-hidden="true">
            <path
              d="M10.8 2.7l2.5 2.5-7.6 7.6-3 .5.5-3z"
              fill="none"
              stroke="currentColor"
              stroke-width="1.2"
              stroke-linejoin="round"
            />
          </svg>
        </button>
      </div>
    </li>
  );
}
