// One ritual of the day: a tap seals it (or opens its note or the affirmations), and its grip
// drags it to another place in the list, or moves it one place with the arrow keys.
import { useT, type TextKey } from '../../core/i18n';
import { usePressGesture, type PressRules } from '../pressGesture';
import { tapPoint, type Point } from './burst';
import { AFFIRMATIONS, BUILT_IN_CATALOG, isSealed, type CatalogEntry, type DayState } from './model';

/** A ritual's name: the server's, or for the built-in catalogue shown until it answers, ours. */
export function entryLabel(t: (key: TextKey) => string, e: CatalogEntry): string {
  return BUILT_IN_CATALOG.includes(e) ? t(`sendero.ritual.${e.activity_key}` as TextKey) : e.label;
}

/** The grip lifts its card at once; it never swipes. */
const GRIP_RULES: PressRules = {
  holdMs: 0,
  holdSlopX: 0,
  holdSlopY: 0,
  openAt: 0,
  revealPx: 0,
  flickPxS: 0,
  maxOffset: 0,
  stretch: 0,
};

export interface RitualCardProps {
  entry: CatalogEntry;
  day: DayState;
  /** How many affirmations the member's set holds. */
  affirmations: number;
  sending: boolean;
  lifted: boolean;
  onTap(at: Point): void;
  onLift(): void;
  onDragTo(y: number): void;
  onDrop(cancelled: boolean): void;
  onNudge(by: number): void;
}

export function RitualCard(p: RitualCardProps) {
  const t = useT();
  const e = p.entry;
  const label = entryLabel(t, e);
  const sealed = isSealed(p.day, e.activity_key);
  const note = p.day.today.find((s) => s.activity_key === e.activity_key)?.note;
  const grip = usePressGesture({
    rules: GRIP_RULES,
    open: false,
    onOpenChange: () => {},
    onHold: p.onLift,
    onHeldMove: (_x, y) => p.onDragTo(y),
    onHeldEnd: (_x, _y, cancelled) => p.onDrop(cancelled),
  });
  let sub = t('sendero.puntosFotones', { n: e.points });
  if (e.requires_text && !sealed) sub += ` · ${t('sendero.ritual.escribeAgradecimiento')}`;
  if (e.activity_key === AFFIRMATIONS)
    sub += ` · ${t(sealed ? 'sendero.afirm.completadasHoy' : p.affirmations > 0 ? 'sendero.afirm.leelas' : 'sendero.afirm.eligeTuyas')}`;
  return (
    <li class={`rt-slot${p.lifted ? ' is-lifted' : ''}`} data-ritual-row={e.activity_key}>
      <button
        type="button"
        class={`rt-card${sealed ? ' is-sealed' : ''}`}
        data-ritual={e.activity_key}
        aria-pressed={sealed}
        aria-label={t(sealed ? 'sendero.ritual.quitarAria' : 'sendero.ritual.sellarAria', { ritual: label })}
        disabled={p.sending}
        onClick={(ev) => p.onTap(tapPoint(ev))}
      >
        <span class="rt-card__check" aria-hidden="true" />
        <span class="rt-card__text">
          <strong>{label}</strong>
          <small>{sub}</small>
          {sealed && note && <q class="rt-card__note">{note}</q>}
        </span>
      </button>
      <button
        type="button"
        class="rt-grip"
        aria-label={t('sendero.ritual.arrastrarAria', { ritual: label })}
        onKeyDown={(ev) => {
          if (ev.key !== 'ArrowUp' && ev.key !== 'ArrowDown') return;
          ev.preventDefault();
          p.onNudge(ev.key === 'ArrowUp' ? -1 : 1);
        }}
        {...grip.handlers}
      >
        <svg width="14" height="18" viewBox="0 0 14 18" aria-hidden="true" fill="currentColor">
          <circle cx="4" cy="4" r="1.4" />
          <circle cx="10" cy="4" r="1.4" />
          <circle cx="4" cy="9" r="1.4" />
          <circle cx="10" cy="9" r="1.4" />
          <circle cx="4" cy="14" r="1.4" />
          <circle cx="10" cy="14" r="1.4" />
        </svg>
      </button>
    </li>
  );
}
