// The arrival seal: the wordmark over a heart-beat line, shown once when the program
// starts and again when it comes back after more than two hours away.
import { useEffect, useRef, useState } from 'preact/hooks';
import { record } from '../../core/blackbox';
import { emit } from '../../core/events';
import { useT } from '../../core/i18n';
import { lsGet } from '../../core/storage';
import { feedback, startCue } from '../../core/sensory';
import { SealController, isLongAbsence, type SealPhase } from './sealController';

let shownAtStart = false;

/** For tests: forget that this page already showed its start seal. */
export function resetArrivalSealForTests(): void {
  shownAtStart = false;
}

function termsAccepted(): boolean {
  return lsGet('hcy_terms_accepted') === '1';
}

function documentVisible(): boolean {
  try {
    return document.visibilityState !== 'hidden';
  } catch {
    return true;
  }
}

function prefersReducedMotion(): boolean {
  try {
    return window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  } catch {
    return false;
  }
}

/** The "sello" cue as a sound that can be stopped early, with its haptic pattern. */
function playSello(): () => void {
  const sound = startCue('sello');
  // Without a running audio context yet, the ordinary cue waits for it instead.
  const pulses = feedback('sello', sound.ok ? { sound: false } : {});
  return () => {
    sound.cancel();
    pulses();
  };
}

// The heart-beat trace: a calm line, one beat under the wordmark, then calm again.
const BEAT =
  'M0 60 H300 L318 60 L326 48 L334 60 L352 60 L362 70 L376 8 L392 104 L404 52 L414 60 L438 60 L448 54 L460 60 H760';

export function ArrivalSeal() {
  const t = useT();
  const [phase, setPhase] = useState<SealPhase>('hidden');
  const controller = useRef<SealController | null>(null);

  useEffect(() => {
    const seal = new SealController({
      now: () => Date.now(),
      isVisible: documentVisible,
      reducedMotion: prefersReducedMotion,
      record: (tag, detail) => record(tag, detail),
      emit: (name, detail) => {
        if (name === 'hcy-sello-apertura') emit(name, detail ?? { open: false });
        else emit(name);
      },
      playSound: playSello,
      onPhase: setPhase,
      setTimeout: (fn, ms) => window.setTimeout(fn, ms),
      clearTimeout: (h) => window.clearTimeout(h as number),
    });
    controller.current = seal;
    if (!shownAtStart && termsAccepted()) {
      shownAtStart = true;
      seal.open('arranque');
    }

    let hiddenAt: number | null = documentVisible() ? null : Date.now();
    const onVisibility = () => {
      if (!documentVisible()) {
        hiddenAt = Date.now();
        return;
      }
      const longAway = isLongAbsence(hiddenAt, Date.now());
      hiddenAt = null;
      seal.visibilityChanged();
      if (longAway && termsAccepted()) seal.open('regreso');
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      document.removeEventListener('visibilitychange', onVisibility);
      seal.dispose();
      controller.current = null;
    };
  }, []);

  if (phase === 'hidden') return null;
  const press = () => controller.current?.press();
  return (
    <div
      class={`hcy-seal${phase === 'closing' ? ' is-closing' : ''}`}
      data-hcy-seal={phase}
      role="button"
      tabIndex={0}
      aria-label={t('llegada.continuarAria')}
      onPointerDown={press}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          press();
        }
      }}
    >
      <div class="hcy-seal-aura" aria-hidden="true" />
      <div class="hcy-seal-stage" aria-hidden="true">
        <div class="hcy-seal-word">{t('llegada.wordmark')}</div>
        <svg class="hcy-seal-beat" viewBox="0 0 760 120" preserveAspectRatio="none">
          <defs>
            <linearGradient id="hcy-seal-beat-fade" x1="0" x2="1" y1="0" y2="0">
              <stop offset="0" stop-color="currentColor" stop-opacity="0" />
              <stop offset="0.3" stop-color="currentColor" stop-opacity="0.55" />
              <stop offset="0.5" stop-color="currentColor" stop-opacity="1" />
              <stop offset="0.7" stop-color="currentColor" stop-opacity="0.55" />
              <stop offset="1" stop-color="currentColor" stop-opacity="0" />
            </linearGradient>
          </defs>
          <path class="hcy-seal-beat-glow" d={BEAT} pathLength={1} />
          <path class="hcy-seal-beat-line" d={BEAT} pathLength={1} stroke="url(#hcy-seal-beat-fade)" />
        </svg>
      </div>
    </div>
  );
}
