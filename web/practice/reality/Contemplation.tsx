// The contemplation: the vision's name, each answer and a closing line as slides that advance
// by themselves, an optional drone, and at the end the server's bonus (asked once per
// contemplation) rising as "+n".
import { useEffect, useRef, useState } from 'preact/hooks';
import { emit } from '../../core/events';
import { recordNav } from '../../core/gateway';
import { useT } from '../../core/i18n';
import { feedback } from '../../core/sensory';
import { CloseGlyph } from '../../core/ui';
import { angleLabel, angleStyle } from './display';
import { startDrone, type Drone } from './drone';
import { slides, type Vision } from './model';

export interface ContemplationProps {
  vision: Vision;
  grantBonus: () => Promise<number | null>;
  onClose: () => void;
  /** The page's audio context (tests hand in their own). */
  audio?: () => AudioContext | null;
}

function pageAudio(): AudioContext | null {
  try {
    return new AudioContext();
  } catch {
    return null;
  }
}

export function Contemplation({ vision, grantBonus, onClose, audio = pageAudio }: ContemplationProps) {
  const t = useT();
  const [shown] = useState(() => slides(vision));
  const [index, setIndex] = useState(0);
  const [points, setPoints] = useState<number | null>(null);
  const [droneOn, setDroneOn] = useState(false);
  const drone = useRef<Drone | null>(null);
  const asked = useRef(false);
  const ended = index >= shown.length;

  useEffect(() => recordNav('realidad_elegida', 'contemplacion'), []);
  useEffect(() => () => drone.current?.stop(), []);

  useEffect(() => {
    if (ended) return;
    const id = window.setTimeout(() => setIndex((i) => i + 1), shown[index]!.ms);
    return () => clearTimeout(id);
  }, [index, ended]);

  useEffect(() => {
    if (!ended || asked.current) return;
    asked.current = true;
    void grantBonus().then((n) => {
      if (!n) return;
      setPoints(n);
      feedback('logro');
      emit('hcy-home-refresh');
    });
  }, [ended]);

  const toggleDrone = (): void => {
    if (drone.current) {
      drone.current.stop();
      drone.current = null;
      setDroneOn(false);
      return;
    }
    const ctx = audio();
    if (!ctx) return;
    drone.current = startDrone(ctx);
    setDroneOn(true);
  };

  const slide = shown[index];
  return (
    <section class="rl-cont" data-testid="rl-contemplacion" data-slide={ended ? 'fin' : String(index)}>
      <div class="rl-cont__veil" aria-hidden="true" />
      <div class="rl-cont__bar">
        <button
          type="button"
          class={`prc-round${droneOn ? ' is-on' : ''}`}
          aria-label={t('realidad.cont.audioAria')}
          aria-pressed={droneOn}
          onClick={toggleDrone}
          data-testid="rl-cont-audio"
        >
          <svg width="18" height="18" viewBox="0 0 18 18" aria-hidden="true">
            <path
              d="M3 7h3l4-3v10l-4-3H3z"
              fill="none"
              stroke="currentColor"
              stroke-width="1.3"
              stroke-linejoin="round"
            />
            {droneOn ? (
              <path
                d="M12.5 6.5a3.5 3.5 0 0 1 0 5M14.5 4.5a6.3 6.3 0 0 1 0 9"
                fill="none"
                stroke="currentColor"
                stroke-width="1.3"
                stroke-linecap="round"
              />
            ) : (
              <path
                d="M12.5 7l4 4M16.5 7l-4 4"
                stroke="currentColor"
                stroke-width="1.3"
                stroke-linecap="round"
              />
            )}
          </svg>
        </button>
        <button
          type="button"
          class="prc-round"
          aria-label={t('realidad.cont.salirAria')}
          onClick={onClose}
          data-testid="rl-cont-salir"
        >
          <CloseGlyph />
        </button>
      </div>

      <div class="rl-cont__stage" aria-live="polite">
        {slide?.kind === 'name' && (
          <h1 key="name" class="rl-cont__name">
            {vision.board?.nombre}
          </h1>
        )}
        {slide?.kind === 'answer' && (
          <div key={`a${index}`} class="rl-cont__answer" style={angleStyle(slide.answer.angle_key)}>
            <p class="rl-kicker rl-kicker--angle">
              {slide.answer.prompt_custom || angleLabel(t, slide.answer.angle_key)}
            </p>
            <p class="rl-cont__text">{slide.answer.body}</p>
          </div>
        )}
        {slide?.kind === 'closing' && (
          <p key="closing" class="rl-cont__closing">
            {t('realidad.cont.cierre')}
          </p>
        )}
        {ended && (
          <div class="rl-cont__end" data-testid="rl-cont-fin">
            {points !== null && (
              <>
                <span class="rl-burst" aria-hidden="true" />
                <p class="rl-cont__points" data-testid="rl-cont-puntos">
                  +{points} <span>{t('realidad.cont.fotonesUnidad')}</span>
                </p>
                <p class="rl-cont__line">
                  {t('realidad.cont.registrada')} · {t('realidad.cont.fotones', { n: points })}
                </p>
              </>
            )}
            {points === null && <p class="rl-cont__closing">{t('realidad.cont.cierre')}</p>}
            <button type="button" class="rl-cta" onClick={onClose} data-testid="rl-cont-volver">
              {t('realidad.cont.volver')}
            </button>
          </div>
        )}
      </div>
      {!ended && (
        <ol class="rl-cont__progress" aria-hidden="true">
          {shown.map((s, i) => (
            <li
              key={i}
              class={i < index ? 'is-past' : i === index ? 'is-on' : ''}
              style={i === index ? { animationDuration: `${s.ms}ms` } : undefined}
            />
          ))}
        </ol>
      )}
    </section>
  );
}
