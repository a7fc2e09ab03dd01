// The member's affirmations for today: tap one to mark it said, or say them aloud while the
// microphone listens (only where speech recognition exists); confirming seals the ritual.
import { useEffect, useRef, useState } from 'preact/hooks';
import { localeTag, useT } from '../../core/i18n';
import { feedback, vibrate } from '../../core/sensory';
import { phraseSaid } from '../../core/speech/phrase';
import { listen, recognitionAvailable } from '../../core/speech/recognition';
import { AFFIRMATIONS, affirmationMark, affirmationSet, isSealed } from './model';
import { tapPoint, type Point } from './burst';
import { RitualSheet } from './RitualSheet';
import type { RitualStore } from './store';

/** After the last affirmation is heard the ritual is sealed this much later. */
export const SEAL_AFTER_HEARD_MS = 950;

export interface AffirmationsSheetProps {
  store: RitualStore;
  sealed: boolean;
  points: number;
  onClose: () => void;
  onEdit: () => void;
  /** Seals or un-seals the ritual; a confirming tap brings its point and vibration. */
  onToggle: (tap?: { at: Point; ms: number }) => void | Promise<void>;
}

export function AffirmationsSheet({
  store,
  sealed,
  points,
  onClose,
  onEdit,
  onToggle,
}: AffirmationsSheetProps) {
  const t = useT();
  const set = affirmationSet(store.affirmations.value);
  const said = new Set(store.said.value);
  const unsaid = set.filter((a) => !said.has(affirmationMark(a)));
  const [listening, setListening] = useState(false);
  const [blocked, setBlocked] = useState<string | null>(null);
  const stopRef = useRef<(() => void) | null>(null);
  const sealTimer = useRef(0);
  const canListen = recognitionAvailable();

  const stop = () => {
    stopRef.current?.();
    stopRef.current = null;
    setListening(false);
  };
  useEffect(
    () => () => {
      stopRef.current?.();
      clearTimeout(sealTimer.current);
    },
    [],
  );

  const heard = (text: string) => {
    for (const a of affirmationSet(store.affirmations.value)) {
      const mark = affirmationMark(a);
      if (store.said.value.includes(mark) || !phraseSaid(text, a.texto)) continue;
      store.markSaid(mark);
      vibrate(14);
      feedback('avance');
      document.querySelector(`[data-af-said="false"]`)?.scrollIntoView?.({ block: 'nearest' });
    }
    const left = affirmationSet(store.affirmations.value).filter(
      (a) => !store.said.value.includes(affirmationMark(a)),
    );
    if (left.length === 0) {
      stop();
      // One seal however many results the recogniser still sends; a confirming tap meanwhile
      // sealed already, and this must not un-seal.
      clearTimeout(sealTimer.current);
      sealTimer.current = window.setTimeout(() => {
        if (!isSealed(store.day.value, AFFIRMATIONS)) void onToggle();
      }, SEAL_AFTER_HEARD_MS);
    }
  };

  const toggleListening = () => {
    if (listening) return stop();
    vibrate(10);
    feedback('toque');
    setBlocked(null);
    if (unsaid.length === 0) store.clearSaid();
    const stopper = listen({
      lang: localeTag(),
      onTranscript: heard,
      onEnd: (error) => {
        stopRef.current = null;
        setListening(false);
        if (error === 'not-allowed' || error === 'service-not-allowed')
          setBlocked(t('sendero.afirm.micBloqueado'));
        else if (error && error !== 'aborted' && error !== 'no-speech') setBlocked(error);
      },
    });
    if (!stopper) return;
    stopRef.current = stopper;
    setListening(true);
  };

  return (
    <RitualSheet label={t('sendero.afirm.titulo')} onClose={onClose}>
      <header class="rt-sheet__head">
        <h2>{t('sendero.afirm.titulo')}</h2>
        <button type="button" class="hcy-btn hcy-btn--ghost" onClick={onEdit}>
          {t('sendero.afirm.editar')}
        </button>
      </header>
      {set.length === 0 ? (
        <div class="rt-empty">
          <p>{t('sendero.afirm.vacio')}</p>
          <button type="button" class="hcy-btn hcy-btn--primary" onClick={onEdit}>
            {t('sendero.afirm.elegir')}
          </button>
        </div>
      ) : (
        <>
          {!sealed &&
            (canListen ? (
              <button
                type="button"
                class={`rt-listen${listening ? ' is-on' : ''}`}
                aria-pressed={listening}
                onClick={toggleListening}
              >
                <strong>{t(listening ? 'sendero.afirm.escuchando' : 'sendero.afirm.escuchar')}</strong>
                <small>
                  {listening
                    ? unsaid.length === 1
                      ? t('sendero.afirm.escuchandoPista_uno')
                      : t('sendero.afirm.escuchandoPista', { n: unsaid.length })
                    : t('sendero.afirm.escucharPista')}
                </small>
              </button>
            ) : (
              <p class="rt-hint" data-testid="sendero-sin-voz">
                {t('sendero.afirm.sinVoz')}
              </p>
            ))}
          {blocked && (
            <p class="rt-error" role="alert">
              {blocked}
            </p>
          )}
          <ul class="rt-affirmations">
            {set.map((a) => {
              const isSaid = sealed || said.has(affirmationMark(a));
              return (
                <li key={affirmationMark(a)}>
                  <button
                    type="button"
                    class={`rt-affirmation${isSaid ? ' is-said' : ''}`}
                    data-af-said={isSaid ? 'true' : 'false'}
                    aria-pressed={isSaid}
                    aria-label={t('sendero.afirm.marcarAria', { texto: a.texto })}
                    disabled={sealed}
                    onClick={() => {
                      vibrate(10);
                      store.markSaid(affirmationMark(a));
                    }}
                  >
                    {a.texto}
                  </button>
                </li>
              );
            })}
          </ul>
          {sealed ? (
            <div class="rt-sheet__actions">
              <p class="rt-done">{t('sendero.afirm.confirmadasHoy')}</p>
              <button
                type="button"
                class="hcy-btn hcy-btn--ghost"
                onClick={() => {
                  store.clearSaid();
                  void onToggle();
                }}
              >
                {t('sendero.afirm.deshacer')}
              </button>
            </div>
          ) : (
            <div class="rt-sheet__actions">
              <button
                type="button"
                class="hcy-btn hcy-btn--primary"
                onClick={(e) => {
                  stop();
                  clearTimeout(sealTimer.current);
                  void onToggle({ at: tapPoint(e), ms: 24 });
                }}
              >
                {t('sendero.afirm.confirmar', { n: points })}
              </button>
            </div>
          )}
        </>
      )}
    </RitualSheet>
  );
}
