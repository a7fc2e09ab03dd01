// The Path of Light: counters, the path, the day's ritual cards and their sheets (gratitude
// note, affirmations, settings). Seals show at once and are undone when the server does not
// take them; completing the path celebrates and asks the server for the day's bonus.
import './ritual.css';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { currentUserId } from '../../core/auth/service';
import { emit, on } from '../../core/events';
import { localeTag, useT } from '../../core/i18n';
import { feedback, vibrate } from '../../core/sensory';
import { useDictation } from '../../core/speech/dictation';
import { useToday } from '../useClock';
import { AffirmationsSheet } from './AffirmationsSheet';
import { useOverlayAnnounce } from './announce';
import { tapPoint, useBursts, type Point } from './burst';
import {
  AFFIRMATIONS,
  affirmationSet,
  entriesOf,
  isSealed,
  NOTE_MAX,
  reorderedConfig,
  totalShown,
  visibleRituals,
  type CatalogEntry,
} from './model';
import { Path } from './Path';
import { RitualCard } from './RitualCard';
import { RitualSheet } from './RitualSheet';
import { SettingsSheet } from './SettingsSheet';
import { createRitualStore, type RitualStore } from './store';

/** After a seal the path is brought into view this much later. */
export const PATH_SCROLL_MS = 340;
/** On narrow screens the path keeps its values from before a seal until it is in view, at most this long. */
export const PATH_HOLD_MS = 2600;
export const CELEBRATION_MS = 4200;
/** How long a failed seal's note stays. */
const ERROR_MS = 2800;
/** Where the path is stacked above the cards rather than beside them (as in ritual.css). */
const STACKED = '(max-width: 900px)';
const stacked = () => typeof matchMedia === 'function' && matchMedia(STACKED).matches;

/** Vibrations, in ms. */
const SEAL_MS = 20;
const UNSEAL_MS = 8;
const COMPLETE_MS = 30;

interface Seal {
  note?: string;
  /** The tap that sealed, where its burst of light shows. */
  at?: Point;
  /** The sealing vibration, when not the usual one. */
  ms?: number;
}

export interface RitualViewProps {
  onBack?: () => void;
  /** Tests hand in their own store. */
  store?: RitualStore;
}

type Sheet = null | 'gratitude' | 'affirmations' | 'settings' | 'settings-affirmations';

export function RitualView({ onBack, store: given }: RitualViewProps) {
  const t = useT();
  const locale = localeTag();
  const memberId = useMemo(() => currentUserId(), []);
  const store = useMemo(() => given ?? createRitualStore({ memberId }), [given]);
  const day = store.day.value;
  const routines = store.routines.value;
  const set = affirmationSet(store.affirmations.value);
  const affirmationCount = store.affirmations.value ? set.length : day.afirmaciones_chosen;
  const visible = visibleRituals(day, routines, affirmationCount);
  const loading = !store.loaded.value;
  const count = loading ? store.storedCount() : visible.length;
  const done = visible.filter((e) => isSealed(day, e.activity_key)).length;
  const [sheet, setSheet] = useState<Sheet>(null);
  const [burst, setBurst] = useState(0);
  const [celebrating, setCelebrating] = useState(false);
  const [bonus, setBonus] = useState<number | null>(null);
  const [failed, setFailed] = useState(false);
  const [pulse, setPulse] = useState(0);
  const [held, setHeld] = useState<{ count: number; done: number } | null>(null);
  const [drag, setDragState] = useState<{ key: string; order: string[] } | null>(null);
  const dragRef = useRef(drag);
  const setDrag = (d: typeof drag) => {
    dragRef.current = d;
    setDragState(d);
  };
  const { burst: burstAt, bursts } = useBursts();
  const pathRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const timers = useRef<number[]>([]);
  const later = (ms: number, fn: () => void) => timers.current.push(window.setTimeout(fn, ms));
  const shown = drag ? drag.order.flatMap((k) => visible.filter((e) => e.activity_key === k)) : visible;

  useEffect(() => {
    void store.load();
    void store.loadAffirmations();
    const off = on('hcy-sendero-refresh', () => void store.load());
    return () => {
      off();
      timers.current.forEach((id) => clearTimeout(id));
    };
  }, [store]);

  // Left open past midnight, the path reads the new day.
  const today = useToday(store.today);
  const shownToday = useRef(today);
  useEffect(() => {
    if (shownToday.current === today) return;
    shownToday.current = today;
    void store.load();
  }, [today]);

  useOverlayAnnounce(sheet !== null);

  const complete = async () => {
    setBurst((n) => n + 1);
    vibrate(COMPLETE_MS);
    setCelebrating(true);
    later(CELEBRATION_MS, () => setCelebrating(false));
    const answer = await store.grantBonus();
    if (answer?.granted) {
      setBonus(answer.fotones);
      emit('hcy-check-medals');
    }
  };

  /** Brings the path into view; on narrow screens it shows its values from before the seal until it is there. */
  const showPath = () => {
    const path = pathRef.current;
    path?.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
    if (!path || typeof IntersectionObserver !== 'function') return;
    const seen = new IntersectionObserver(
      (entries) => {
        if (!entries.some((e) => e.isIntersecting)) return;
        seen.disconnect();
        setHeld(null);
      },
      { threshold: 0.75 },
    );
    seen.observe(path);
    later(PATH_HOLD_MS, () => seen.disconnect());
  };

  /** Seals or un-seals `entry`; a note goes with a ritual that needs one. */
  const toggle = async (entry: CatalogEntry, o: Seal = {}) => {
    const key = entry.activity_key;
    if (store.sending.value.has(key)) return;
    const sealing = !isSealed(store.day.value, key);
    if (sealing) {
      vibrate(o.ms ?? SEAL_MS);
      feedback('logro', { haptic: false });
      if (o.at) burstAt(o.at);
      setPulse((n) => n + 1);
      if (stacked()) {
        setHeld({ count, done });
        later(PATH_HOLD_MS, () => setHeld(null));
      }
    } else {
      vibrate(UNSEAL_MS);
    }
    const answer = await store.toggle(key, o.note);
    if (!answer || !answer.checked) setHeld(null);
    if (!answer) {
      setFailed(true);
      later(ERROR_MS, () => setFailed(false));
      return;
    }
    if (!answer.checked) return;
    const now = store.day.value;
    const all = visibleRituals(now, store.routines.value, affirmationCount);
    if (all.length > 0 && all.every((e) => isSealed(now, e.activity_key))) void complete();
    emit('hcy-check-medals');
    emit('hcy-home-refresh');
    later(PATH_SCROLL_MS, showPath);
  };

  const tapCard = (entry: CatalogEntry, at: Point) => {
    if (entry.activity_key === AFFIRMATIONS) return setSheet('affirmations');
    if (entry.requires_text && !isSealed(day, entry.activity_key)) return setSheet('gratitude');
    void toggle(entry, { at });
  };

  // Dragging a card by its grip: the order follows the pointer, and on release a changed order
  // numbers the visible rituals (position + 1) × 10 and sends the configuration.
  const lift = (key: string) => setDrag({ key, order: visible.map((e) => e.activity_key) });
  const dragTo = (key: string, y: number) => {
    const rows = [...(listRef.current?.querySelectorAll<HTMLElement>('[data-ritual-row]') ?? [])];
    const above = rows.filter((r) => {
      if (r.dataset.ritualRow === key) return false;
      const box = r.getBoundingClientRect();
      return box.top + box.height / 2 < y;
    }).length;
    const d = dragRef.current;
    if (d) setDrag({ ...d, order: moveTo(d.order, key, above) });
  };
  const drop = (cancelled: boolean) => {
    const d = dragRef.current;
    setDrag(null);
    if (d && !cancelled) placeInOrder(d.order);
  };
  const placeInOrder = (keys: string[]) => {
    if (keys.join() === visible.map((e) => e.activity_key).join()) return;
    void store.setConfig(reorderedConfig(entriesOf(day, routines), day.config, keys));
  };
  const nudge = (key: string, by: number) => {
    const keys = visible.map((e) => e.activity_key);
    const at = keys.indexOf(key) + by;
    if (at >= 0 && at < keys.length) placeInOrder(moveTo(keys, key, at));
  };

  const number = (n: number) => n.toLocaleString(locale);
  const onlyAffirmations = visible.every((e) => e.activity_key === AFFIRMATIONS);
  const gratitude = visible.find((e) => e.requires_text) ?? day.catalog.find((e) => e.requires_text);
  const affirmationsEntry = visible.find((e) => e.activity_key === AFFIRMATIONS);

  const openSettings = () => {
    if (!memberId) return emit('hcy-request-auth-gate');
    setSheet('settings');
  };

  return (
    <div class="rt-view" data-hcy-ritual="">
      <header class="rt-head">
        {onBack && (
          <button
            type="button"
            class="hcy-btn hcy-btn--ghost hcy-icon-btn"
            aria-label={t('sendero.volverAria')}
            onClick={onBack}
          >
            <svg width="18" height="18" viewBox="0 0 24 24" aria-hidden="true">
              <path
                d="M15 5l-7 7 7 7"
                fill="none"
                stroke="currentColor"
                stroke-width="1.6"
                stroke-linecap="round"
              />
            </svg>
          </button>
        )}
        <div class="rt-head__text">
          <h1>{t('sendero.titulo')}</h1>
          <p>{t('sendero.subtitulo')}</p>
        </div>
        <button
          type="button"
          class="hcy-btn hcy-btn--ghost hcy-icon-btn"
          aria-label={t('sendero.config.gearAria')}
          onClick={openSettings}
        >
          <svg
            width="18"
            height="18"
            viewBox="0 0 24 24"
            aria-hidden="true"
            fill="none"
            stroke="currentColor"
            stroke-width="1.5"
          >
            <circle cx="12" cy="12" r="3" />
            <path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1" />
          </svg>
        </button>
      </header>

      <div class="rt-metrics">
        <div class="rt-metric">
          <span>{t('sendero.metrica.hoy')}</span>
          <strong key={pulse} class="rt-metric__pulse" data-testid="sendero-hoy">
            +{number(day.today_fotones)}
          </strong>
          <small>{t('sendero.metrica.fotones')}</small>
        </div>
        <div class={`rt-metric${day.streak === 0 ? ' is-dim' : ''}`}>
          <span>{t('sendero.metrica.racha')}</span>
          <strong data-testid="sendero-racha">{number(day.streak)}</strong>
          <small>{t(day.streak === 1 ? 'sendero.metrica.dia' : 'sendero.metrica.dias')}</small>
        </div>
        <div class="rt-metric">
          <span>{t('sendero.metrica.total')}</span>
          <strong data-testid="sendero-total">{number(totalShown(day))}</strong>
          <small>{t('sendero.metrica.fotones')}</small>
        </div>
      </div>

      <div class="rt-main">
        <div ref={pathRef} class="rt-main__path">
          <Path
            count={held?.count ?? count}
            done={held?.done ?? (loading ? 0 : done)}
            loading={loading}
            memberId={memberId}
            burst={burst}
          />
          {celebrating && (
            <p class="rt-celebration" role="status">
              {t('sendero.celebracion')}
            </p>
          )}
          {bonus !== null && (
            <p class="rt-bonus" role="status">
              {t('sendero.bono', { n: bonus })}
            </p>
          )}
        </div>

        <div class="rt-main__list">
          {!loading && onlyAffirmations && (
            <button type="button" class="rt-cta" onClick={openSettings}>
              <strong>{t('sendero.cta.titulo')}</strong>
              <span>{t('sendero.cta.sub')}</span>
            </button>
          )}
          <ul ref={listRef} class={`rt-cards${drag ? ' is-ordering' : ''}`} aria-busy={loading}>
            {shown.map((e) => (
              <RitualCard
                key={e.activity_key}
                entry={e}
                day={day}
                affirmations={set.length}
                sending={store.sending.value.has(e.activity_key)}
                lifted={drag?.key === e.activity_key}
                onTap={(at) => tapCard(e, at)}
                onLift={() => lift(e.activity_key)}
                onDragTo={(y) => dragTo(e.activity_key, y)}
                onDrop={drop}
                onNudge={(by) => nudge(e.activity_key, by)}
              />
            ))}
          </ul>
          {failed && (
            <p class="rt-error" role="alert">
              {t('sendero.ritual.errorSello')}
            </p>
          )}
          <footer class="rt-foot">
            <p>{t('sendero.pie.suma')}</p>
            <p>{t('sendero.pie.diario')}</p>
            <p>{t('sendero.pie.racha')}</p>
          </footer>
        </div>
      </div>

      {sheet === 'gratitude' && gratitude && (
        <GratitudeSheet
          onClose={() => setSheet(null)}
          onSeal={(note, at) => {
            setSheet(null);
            void toggle(gratitude, { note, at });
          }}
        />
      )}
      {sheet === 'affirmations' && (
        <AffirmationsSheet
          store={store}
          sealed={isSealed(day, AFFIRMATIONS)}
          points={affirmationsEntry?.points ?? 10}
          onClose={() => setSheet(null)}
          onEdit={() => setSheet('settings-affirmations')}
          onToggle={(tap) => affirmationsEntry && toggle(affirmationsEntry, tap ?? {})}
        />
      )}
      {(sheet === 'settings' || sheet === 'settings-affirmations') && (
        <SettingsSheet
          store={store}
          startInAffirmations={sheet === 'settings-affirmations'}
          onClose={() => setSheet(null)}
        />
      )}
      {bursts}
    </div>
  );
}

/** `keys` with `key` moved to `index`. */
export function moveTo(keys: readonly string[], key: string, index: number): string[] {
  const rest = keys.filter((k) => k !== key);
  rest.splice(Math.max(0, Math.min(index, rest.length)), 0, key);
  return rest;
}

function GratitudeSheet({ onClose, onSeal }: { onClose: () => void; onSeal: (text: string, at: Point) => void }) {
  const t = useT();
  const [text, setText] = useState('');
  const keep = (next: string) => setText(next.slice(0, NOTE_MAX));
  const dictation = useDictation(localeTag(), keep);
  const close = () => {
    dictation.stop();
    onClose();
  };
  return (
    <RitualSheet label={t('sendero.agradecimiento.sellar')} onClose={close}>
      <div class="rt-note-box">
        <textarea
          class="rt-note"
          placeholder={t('sendero.agradecimiento.placeholder')}
          maxLength={NOTE_MAX}
          value={text}
          onInput={(e) => keep((e.target as HTMLTextAreaElement).value)}
          autoFocus
        />
        {dictation.available && (
          <button
            type="button"
            class={`rt-dictate${dictation.listening ? ' is-on' : ''}`}
            aria-pressed={dictation.listening}
            aria-label={t(dictation.listening ? 'sendero.agradecimiento.detenerAria' : 'sendero.agradecimiento.dictarAria')}
            onClick={() => (dictation.listening ? dictation.stop() : dictation.start(text))}
          >
            <svg width="18" height="18" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round">
              <rect x="9" y="3" width="6" height="11" rx="3" />
              <path d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21" />
            </svg>
          </button>
        )}
      </div>
      <div class="rt-sheet__actions">
        <button type="button" class="hcy-btn hcy-btn--ghost" onClick={close}>
          {t('sendero.agradecimiento.cerrarAria')}
        </button>
        <button
          type="button"
          class="hcy-btn hcy-btn--primary"
          disabled={!text.trim()}
          onClick={(e) => {
            dictation.stop();
            onSeal(text.trim(), tapPoint(e));
          }}
        >
          {t('sendero.agradecimiento.sellar')}
        </button>
      </div>
    </RitualSheet>
  );
}
