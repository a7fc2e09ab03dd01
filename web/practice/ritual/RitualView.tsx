// The Path of Light: counters, the path, the day's ritual cards and their sheets (gratitude
// note, affirmations, settings). Seals show at once and are undone when the server does not
// take them; completing the path celebrates and asks the server for the day's bonus.
import './ritual.css';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { currentUserId } from '../../core/auth/service';
import { emit, on } from '../../core/events';
import { localeTag, useT } from '../../core/i18n';
import { feedback, haptic } from '../../core/sensory';
import { AffirmationsSheet } from './AffirmationsSheet';
import { useOverlayAnnounce } from './announce';
import {
  AFFIRMATIONS,
  affirmationSet,
  isSealed,
  NOTE_MAX,
  totalShown,
  visibleRituals,
  type CatalogEntry,
} from './model';
import { Path } from './Path';
import { RitualSheet } from './RitualSheet';
import { SettingsSheet } from './SettingsSheet';
import { createRitualStore, type RitualStore } from './store';

/** After a seal the path is brought into view this much later. */
export const PATH_SCROLL_MS = 340;
export const CELEBRATION_MS = 4200;
/** How long a failed seal's note stays. */
const ERROR_MS = 2800;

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
  const pathRef = useRef<HTMLDivElement>(null);
  const timers = useRef<number[]>([]);
  const later = (ms: number, fn: () => void) => timers.current.push(window.setTimeout(fn, ms));

  useEffect(() => {
    void store.load();
    void store.loadAffirmations();
    const off = on('hcy-sendero-refresh', () => void store.load());
    return () => {
      off();
      timers.current.forEach((id) => clearTimeout(id));
    };
  }, [store]);

  useOverlayAnnounce(sheet !== null);

  const complete = async () => {
    setBurst((n) => n + 1);
    haptic('medium');
    setCelebrating(true);
    later(CELEBRATION_MS, () => setCelebrating(false));
    const answer = await store.grantBonus();
    if (answer?.granted) {
      setBonus(answer.fotones);
      emit('hcy-check-medals');
    }
  };

  /** Seals or un-seals `entry`; a note goes with a ritual that needs one. */
  const toggle = async (entry: CatalogEntry, note?: string) => {
    const key = entry.activity_key;
    if (store.sending.value.has(key)) return;
    const sealing = !isSealed(store.day.value, key);
    if (sealing) {
      haptic('light');
      feedback('logro');
      setPulse((n) => n + 1);
    } else {
      haptic('light');
    }
    const answer = await store.toggle(key, note);
    if (!answer) {
      setFailed(true);
      later(ERROR_MS, () => setFailed(false));
      return;
    }
    if (!answer.checked) return;
    const now = store.day.value;
    const shown = visibleRituals(now, store.routines.value, affirmationCount);
    if (shown.length > 0 && shown.every((e) => isSealed(now, e.activity_key))) void complete();
    emit('hcy-check-medals');
    emit('hcy-home-refresh');
    later(PATH_SCROLL_MS, () => pathRef.current?.scrollIntoView?.({ behavior: 'smooth', block: 'center' }));
  };

  const tapCard = (entry: CatalogEntry) => {
    if (entry.activity_key === AFFIRMATIONS) return setSheet('affirmations');
    if (entry.requires_text && !isSealed(day, entry.activity_key)) return setSheet('gratitude');
    void toggle(entry);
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
          <Path count={count} done={loading ? 0 : done} loading={loading} memberId={memberId} burst={burst} />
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
          <ul class="rt-cards" aria-busy={loading}>
            {visible.map((e) => {
              const sealed = isSealed(day, e.activity_key);
              const note = day.today.find((s) => s.activity_key === e.activity_key)?.note;
              let sub = t('sendero.puntosFotones', { n: e.points });
              if (e.requires_text && !sealed) sub += ` · ${t('sendero.ritual.escribeAgradecimiento')}`;
              if (e.activity_key === AFFIRMATIONS)
                sub += ` · ${t(sealed ? 'sendero.afirm.completadasHoy' : set.length > 0 ? 'sendero.afirm.leelas' : 'sendero.afirm.eligeTuyas')}`;
              return (
                <li key={e.activity_key}>
                  <button
                    type="button"
                    class={`rt-card${sealed ? ' is-sealed' : ''}`}
                    data-ritual={e.activity_key}
                    aria-pressed={sealed}
                    aria-label={t(sealed ? 'sendero.ritual.quitarAria' : 'sendero.ritual.sellarAria', {
                      ritual: e.label,
                    })}
                    disabled={store.sending.value.has(e.activity_key)}
                    onClick={() => tapCard(e)}
                  >
                    <span class="rt-card__check" aria-hidden="true" />
                    <span class="rt-card__text">
                      <strong>{e.label}</strong>
                      <small>{sub}</small>
                      {sealed && note && <q class="rt-card__note">{note}</q>}
                    </span>
                  </button>
                </li>
              );
            })}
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
          onSeal={(text) => {
            setSheet(null);
            void toggle(gratitude, text);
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
          onToggle={() => affirmationsEntry && toggle(affirmationsEntry)}
        />
      )}
      {(sheet === 'settings' || sheet === 'settings-affirmations') && (
        <SettingsSheet
          store={store}
          startInAffirmations={sheet === 'settings-affirmations'}
          onClose={() => setSheet(null)}
        />
      )}
    </div>
  );
}

function GratitudeSheet({ onClose, onSeal }: { onClose: () => void; onSeal: (text: string) => void }) {
  const t = useT();
  const [text, setText] = useState('');
  return (
    <RitualSheet label={t('sendero.agradecimiento.sellar')} onClose={onClose}>
      <textarea
        class="rt-note"
        placeholder={t('sendero.agradecimiento.placeholder')}
        maxLength={NOTE_MAX}
        value={text}
        onInput={(e) => setText((e.target as HTMLTextAreaElement).value)}
        autoFocus
      />
      <div class="rt-sheet__actions">
        <button type="button" class="hcy-btn hcy-btn--ghost" onClick={onClose}>
          {t('sendero.agradecimiento.cerrarAria')}
        </button>
        <button
          type="button"
          class="hcy-btn hcy-btn--primary"
          disabled={!text.trim()}
          onClick={() => {
            feedback('logro');
            onSeal(text.trim());
          }}
        >
          {t('sendero.agradecimiento.sellar')}
        </button>
      </div>
    </RitualSheet>
  );
}
