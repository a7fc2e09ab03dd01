// One note in the list: title, two lines of preview, date, marks and folder chip. Dragging it
// left past 39 px (or flicking faster than 320 px/s) reveals its delete button.
import { useRef, useState } from 'preact/hooks';
import { useT } from '../../core/i18n';
import { Avatar, LineIcon } from '../../core/ui';
import { cardDate, folderColour, othersOf, type Note } from './model';

export const SWIPE_OPEN_PX = -39;
export const SWIPE_FLICK_PX_PER_MS = -0.32;
const REVEAL_PX = -88;

/** Whether a drag that ended at `dx` px, moving at `velocity` px/ms, opens the delete button. */
export function swipeOpens(dx: number, velocity: number): boolean {
  return dx < SWIPE_OPEN_PX || velocity < SWIPE_FLICK_PX_PER_MS;
}

export interface NoteCardProps {
  note: Note;
  preview: string;
  selected: boolean;
  open: boolean;
  onOpenChange(open: boolean): void;
  onSelect(): void;
  onAskDelete(): void;
}

export function NoteCard({
  note,
  preview,
  selected,
  open,
  onOpenChange,
  onSelect,
  onAskDelete,
}: NoteCardProps) {
  const t = useT();
  const drag = useRef<{ x: number; t: number; lastX: number; lastT: number; moved: boolean } | null>(null);
  const [dx, setDx] = useState<number | null>(null);
  const title = note.title.trim() || t('bitacora.sinTitulo');
  const offset = dx ?? (open ? REVEAL_PX : 0);

  return (
    <li
      class={`jr-card-slot${open ? ' is-open' : ''}${dx !== null ? ' is-swiping' : ''}`}
      data-testid="nota-card"
      data-nota-id={note.id}
    >
      <button
        type="button"
        class="jr-card__delete"
        tabIndex={open ? 0 : -1}
        aria-hidden={open ? undefined : 'true'}
        aria-label={t('bitacora.eliminarAria', { titulo: title })}
        onClick={onAskDelete}
      >
        {t('bitacora.editor.eliminar')}
      </button>
      <div
        class={`jr-card${selected ? ' is-selected' : ''}${dx !== null ? ' is-dragging' : ''}`}
        style={{ transform: `translateX(${offset}px)` }}
        role="button"
        tabIndex={0}
        aria-current={selected ? 'true' : undefined}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            onSelect();
          }
        }}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          drag.current = { x: e.clientX, t: e.timeStamp, lastX: e.clientX, lastT: e.timeStamp, moved: false };
        }}
        onPointerMove={(e) => {
          const d = drag.current;
          if (!d) return;
          const moved = e.clientX - d.x;
          if (!d.moved && Math.abs(moved) < 6) return;
          if (!d.moved) (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
          d.moved = true;
          d.lastX = e.clientX;
          d.lastT = e.timeStamp;
          setDx(Math.max(REVEAL_PX * 1.4, Math.min(0, moved + (open ? REVEAL_PX : 0))));
        }}
        onPointerUp={(e) => {
          const d = drag.current;
          drag.current = null;
          setDx(null);
          if (!d) return;
          if (!d.moved) {
            if (open) onOpenChange(false);
            else onSelect();
            return;
          }
          const span = Math.max(1, e.timeStamp - d.t);
          const total = e.clientX - d.x + (open ? REVEAL_PX : 0);
          onOpenChange(swipeOpens(total, (e.clientX - d.x) / span));
        }}
        onPointerCancel={() => {
          drag.current = null;
          setDx(null);
        }}
      >
        <div class="jr-card__top">
          <span class="jr-card__title">{title}</span>
          <span class="jr-card__marks">
            {note.favorite && (
              <span class="jr-mark jr-mark--fav" role="img" aria-label={t('bitacora.favoritaAria')}>
                ★
              </span>
            )}
            {note.pinned && (
              <span class="jr-mark" role="img" aria-label={t('bitacora.fijadaAria')}>
                <LineIcon size={12} strokeWidth={2}>
                  <path d="M8 3h8M9.6 3v6.4L6 13.6h12l-3.6-4.2V3M12 13.6v7.4" />
                </LineIcon>
              </span>
            )}
          </span>
        </div>
        <p class="jr-card__preview">{preview}</p>
        <div class="jr-card__foot">
          <span class="jr-card__date">{cardDate(note)}</span>
          {note.tag && <span class={`jr-chip jr-chip--mini jr-c-${folderColour(note.tag)}`}>{note.tag}</span>}
          {note.shared && (
            <span class="jr-card__faces">
              {othersOf(note)
                .slice(0, 3)
                .map((m) => (
                  <Avatar key={m.id} name={m.alias ?? t('bitacora.alguien')} picture={m.avatar} size={18} />
                ))}
            </span>
          )}
          {note.shared && (
            <span class="jr-card__shared">
              {note.is_owner
                ? t('bitacora.compartida')
                : t('bitacora.de', { alias: note.owner_alias || t('bitacora.alguien') })}
            </span>
          )}
        </div>
      </div>
    </li>
  );
}
