// The anchoring ceremony: the intro, one step per pillar, the member's own angles, the name and
// the seal, then the bridge that turns a first step into today's mission in the flight plan.
import { useEffect, useRef, useState } from 'preact/hooks';
import { emit } from '../../core/events';
import { useT } from '../../core/i18n';
import { feedback } from '../../core/sensory';
import { BackButton } from './BackButton';
import { CustomAngleForm } from './CustomAngleForm';
import { angleStyle } from './display';
import { ANSWER_MAX, answerOf, isSealed, PILLAR_ANGLES } from './model';
import type { RealityStore } from './store';

/** From the seal to the bridge. */
export const BRIDGE_AFTER_MS = 2600;
/** From a created mission to the end of the ceremony. */
export const BRIDGE_DONE_MS = 1600;

type Step = 'intro' | number | 'custom' | 'name' | 'sealed' | 'bridge';

export interface CeremonyProps {
  store: RealityStore;
  onDone: () => void;
  onClose: () => void;
}

export function Ceremony({ store, onDone, onClose }: CeremonyProps) {
  const t = useT();
  const vision = store.vision.value;
  const [step, setStep] = useState<Step>('intro');
  const [draft, setDraft] = useState('');
  const [name, setName] = useState(vision.board?.nombre ?? '');
  const [sealing, setSealing] = useState(false);
  const [added, setAdded] = useState(0);
  const [mission, setMission] = useState('');
  const [bridge, setBridge] = useState<'idle' | 'sending' | 'created'>('idle');
  const [failed, setFailed] = useState(false);
  const timers = useRef<number[]>([]);
  const later = (fn: () => void, ms: number): void => void timers.current.push(window.setTimeout(fn, ms));
  useEffect(() => () => timers.current.forEach((id) => clearTimeout(id)), []);
  // Opened from a stored copy older than the seal, for a vision the server answers as sealed:
  // nothing is left to anchor, so the board shows instead of an intro that would only seal again.
  useEffect(() => {
    if (step === 'intro' && isSealed(vision)) onDone();
  }, [step, vision]);

  const go = (next: Step): void => {
    if (typeof next === 'number') setDraft(answerOf(store.vision.value, PILLAR_ANGLES[next]!)?.body ?? '');
    if (next === 'name') setName(store.vision.value.board?.nombre ?? name);
    setStep(next);
  };
  const after = (i: number): Step => (i + 1 < PILLAR_ANGLES.length ? i + 1 : 'custom');
  const back = (): void => {
    if (typeof step === 'number') go(step === 0 ? 'intro' : step - 1);
    else if (step === 'custom') go(PILLAR_ANGLES.length - 1);
    else if (step === 'name') go('custom');
  };

  const anchor = (i: number): void => {
    const key = PILLAR_ANGLES[i]!;
    if (draft.trim() === '') return;
    feedback('pulso');
    void store.saveAnswer({
      angle_key: key,
      pilar: key,
      prompt_custom: '',
      body: draft.trim(),
      sort_order: i,
    });
    go(after(i));
  };

  const seal = async (): Promise<void> => {
    if (name.trim() === '' || sealing) return;
    setSealing(true);
    setFailed(false);
    const ok = await store.seal(name);
    setSealing(false);
    if (!ok) {
      setFailed(true);
      return;
    }
    feedback('revelacion');
    setStep('sealed');
    later(() => setStep('bridge'), BRIDGE_AFTER_MS);
  };

  const createMission = async (): Promise<void> => {
    if (mission.trim() === '' || bridge !== 'idle') return;
    setBridge('sending');
    const ok = await store.bridge(mission);
    if (!ok) return onDone();
    setBridge('created');
    feedback('logro');
    emit('hcy-plan-refresh');
    later(onDone, BRIDGE_DONE_MS);
  };

  const hasAnswers = vision.answers.length > 0;
  const showBack = typeof step === 'number' || step === 'custom' || step === 'name';

  return (
    <section class="rl-ceremony" data-testid="rl-ceremonia" data-paso={String(step)}>
      <div class="rl-ceremony__bar">
        {showBack ? (
          <BackButton label={t('realidad.ceremonia.atrasAria')} onClick={back} testId="rl-atras" />
        ) : (
          <BackButton label={t('realidad.volverAria')} onClick={onClose} testId="rl-volver" />
        )}
        {typeof step === 'number' && (
          <ol
            class="rl-dots"
            aria-label={t('realidad.ceremonia.paso', { n: step + 1, total: PILLAR_ANGLES.length })}
          >
            {PILLAR_ANGLES.map((k, i) => (
              <li key={k} class={i === step ? 'is-on' : i < step ? 'is-past' : ''} style={angleStyle(k)} />
            ))}
          </ol>
        )}
      </div>

      {step === 'intro' && (
        <div class="rl-step rl-step--intro" key="intro">
          <p class="rl-kicker">{t('realidad.intro.kicker')}</p>
          <h1 class="rl-title">{t('realidad.intro.titulo')}</h1>
          <p class="rl-body">{t('realidad.intro.cuerpo1')}</p>
          <p class="rl-body">{t('realidad.intro.cuerpo2')}</p>
          <p class="rl-present">{t('realidad.intro.presente')}</p>
          <button type="button" class="rl-cta" onClick={() => go(0)} data-testid="rl-comenzar">
            {t(hasAnswers ? 'realidad.intro.continuar' : 'realidad.intro.cta')}
          </button>
          <p class="rl-private">{t('realidad.intro.privacidad')}</p>
        </div>
      )}

      {typeof step === 'number' && (
        <div class="rl-step" key={`p${step}`} style={angleStyle(PILLAR_ANGLES[step]!)} data-testid="rl-pilar">
          <p class="rl-kicker rl-kicker--angle">
            {t(`realidad.pilar.${PILLAR_ANGLES[step]!}`)} ·{' '}
            {t('realidad.ceremonia.paso', { n: step + 1, total: PILLAR_ANGLES.length })}
          </p>
          <h1 class="rl-title rl-title--q">{t(`realidad.q.${PILLAR_ANGLES[step]!}`)}</h1>
          <textarea
            class="rl-field rl-field--area"
            rows={5}
            value={draft}
            maxLength={ANSWER_MAX}
            placeholder={t(`realidad.ph.${PILLAR_ANGLES[step]!}`)}
            aria-label={t('realidad.ceremonia.respuestaAria')}
            onInput={(e) => setDraft(e.currentTarget.value)}
            data-testid="rl-respuesta"
          />
          <p class="rl-hint">{t('realidad.ceremonia.presenteHint')}</p>
          <div class="rl-actions">
            <button type="button" class="rl-ghost" onClick={() => go(after(step))} data-testid="rl-pasar">
              {t('realidad.ceremonia.pasar')}
            </button>
            <button
              type="button"
              class="rl-cta"
              disabled={draft.trim() === ''}
              onClick={() => anchor(step)}
              data-testid="rl-anclar"
            >
              {t('realidad.ceremonia.anclar')}
            </button>
          </div>
        </div>
      )}

      {step === 'custom' && (
        <div class="rl-step" key="custom" data-testid="rl-propios">
          <p class="rl-kicker rl-kicker--gold">{t('realidad.custom.kicker')}</p>
          <p class="rl-body rl-body--lead">{t('realidad.custom.invitacion')}</p>
          <CustomAngleForm
            store={store}
            addLabel={added > 0 ? 'realidad.custom.otro' : 'realidad.custom.agregar'}
            onAdded={() => setAdded((n) => n + 1)}
          />
          {added > 0 && <p class="rl-hint">{t('realidad.custom.agregados', { n: added })}</p>}
          <div class="rl-actions">
            <button type="button" class="rl-cta" onClick={() => go('name')} data-testid="rl-seguir">
              {t('realidad.custom.seguir')}
            </button>
          </div>
        </div>
      )}

      {step === 'name' && (
        <div class="rl-step" key="name" data-testid="rl-nombre">
          <p class="rl-kicker">{t('realidad.nombre.kicker')}</p>
          <h1 class="rl-title">{t('realidad.nombre.titulo')}</h1>
          <p class="rl-body">{t('realidad.nombre.cuerpo')}</p>
          <p class="rl-hint">{t('realidad.nombre.ejemplos')}</p>
          <input
            class="rl-field rl-field--name"
            value={name}
            maxLength={80}
            placeholder={t('realidad.nombre.ph')}
            aria-label={t('realidad.nombre.ph')}
            onInput={(e) => setName(e.currentTarget.value)}
            onKeyDown={(e) => e.key === 'Enter' && void seal()}
            data-testid="rl-nombre-campo"
          />
          <p class="rl-error" role="status">
            {failed ? t('realidad.error.guardar') : ''}
          </p>
          <div class="rl-actions">
            <button
              type="button"
              class="rl-cta rl-cta--gold"
              disabled={name.trim() === '' || sealing}
              onClick={() => void seal()}
              data-testid="rl-sellar"
            >
              {t(sealing ? 'realidad.nombre.sellando' : 'realidad.nombre.sellar')}
            </button>
          </div>
        </div>
      )}

      {step === 'sealed' && (
        <div class="rl-step rl-step--sealed" key="sealed" data-testid="rl-sello">
          <span class="rl-burst" aria-hidden="true" />
          <h1 class="rl-title">{t('realidad.sello.anclada')}</h1>
          <p class="rl-seal-name">{store.vision.value.board?.nombre}</p>
          <p class="rl-body">{t('realidad.sello.sub')}</p>
        </div>
      )}

      {step === 'bridge' && (
        <div class="rl-step" key="bridge" data-testid="rl-puente">
          <p class="rl-kicker">{t('realidad.puente.titulo')}</p>
          <h1 class="rl-title rl-title--q">
            {t('realidad.puente.pregunta', { nombre: store.vision.value.board?.nombre ?? '' })}
          </h1>
          <input
            class="rl-field"
            value={mission}
            maxLength={200}
            placeholder={t('realidad.puente.ph')}
            aria-label={t('realidad.puente.ph')}
            onInput={(e) => setMission(e.currentTarget.value)}
            onKeyDown={(e) => e.key === 'Enter' && void createMission()}
            disabled={bridge !== 'idle'}
            data-testid="rl-puente-campo"
          />
          <p class="rl-done" role="status" data-testid="rl-puente-estado">
            {bridge === 'created' ? t('realidad.puente.creada') : ''}
          </p>
          <div class="rl-actions">
            <button
              type="button"
              class="rl-ghost"
              onClick={onDone}
              disabled={bridge === 'created'}
              data-testid="rl-despues"
            >
              {t('realidad.puente.despues')}
            </button>
            <button
              type="button"
              class="rl-cta"
              disabled={mission.trim() === '' || bridge !== 'idle'}
              onClick={() => void createMission()}
              data-testid="rl-crear"
            >
              {t('realidad.puente.crear')}
            </button>
          </div>
        </div>
      )}
    </section>
  );
}
