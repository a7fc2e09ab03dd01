// The sealed vision as a constellation: photos first, then answers, placed by their index and
// the hash of their id; a dashed line joins them around the centre and the last to it. Tapping
// an answer opens its card; holding a photo for 500 ms (moving more than 12 px cancels) asks to
// remove it.
import { useEffect, useMemo, useRef } from 'preact/hooks';
import { useT } from '../../core/i18n';
import { haptic } from '../../core/sensory';
import { angleLabel, angleStyle } from './display';
import { aroundCentre, CENTRE, constellation, type Vision } from './model';

export const HOLD_MS = 500;
export const HOLD_SLOP_PX = 12;

export interface ConstellationProps {
  vision: Vision;
  onAnswer: (angleKey: string) => void;
  onHoldPhoto: (photoId: string) => void;
}

/** Press-and-hold on a photo: fires once after HOLD_MS unless the pointer left, lifted or moved too far. */
function usePhotoHold(onHold: (id: string) => void) {
  const press = useRef<{ id: string; x: number; y: number; timer: number } | null>(null);
  const end = (): void => {
    if (press.current) clearTimeout(press.current.timer);
    press.current = null;
  };
  // A hold still running when the board goes (the layer closed) asks nothing afterwards.
  useEffect(() => end, []);
  return (id: string) => ({
    onPointerDown: (e: PointerEvent) => {
      if (e.button !== 0) return;
      end();
      const timer = window.setTimeout(() => {
        press.current = null;
        haptic('medium');
        onHold(id);
      }, HOLD_MS);
      press.current = { id, x: e.clientX, y: e.clientY, timer };
    },
    onPointerMove: (e: PointerEvent) => {
      const p = press.current;
      if (p && Math.hypot(e.clientX - p.x, e.clientY - p.y) > HOLD_SLOP_PX) end();
    },
    onPointerUp: end,
    onPointerCancel: end,
    onPointerLeave: end,
    onContextMenu: (e: Event) => e.preventDefault(),
  });
}

export function Constellation({ vision, onAnswer, onHoldPhoto }: ConstellationProps) {
  const t = useT();
  const nodes = useMemo(() => constellation(vision), [vision]);
  const ring = useMemo(() => aroundCentre(nodes), [nodes]);
  const hold = usePhotoHold(onHoldPhoto);
  const last = ring[ring.length - 1];

  return (
    <div
      class="rl-sky"
      role="group"
      aria-label={t('realidad.board.constelacionAria')}
      data-testid="rl-constelacion"
    >
      <svg class="rl-lines" viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true">
        {ring.length > 1 && (
          <polyline
            class="rl-line"
            points={ring.map((n) => `${n.x},${n.y}`).join(' ')}
            vector-effect="non-scaling-stroke"
          />
        )}
        {last && (
          <line
            class="rl-line rl-line--centre"
            x1={last.x}
            y1={last.y}
            x2={CENTRE.x}
            y2={CENTRE.y}
            vector-effect="non-scaling-stroke"
          />
        )}
      </svg>
      <span class="rl-core" style={{ left: `${CENTRE.x}%`, top: `${CENTRE.y}%` }} aria-hidden="true" />
      {nodes.length === 0 && <p class="rl-sky__empty">{t('realidad.board.vacio')}</p>}
      {nodes.map((n, i) => {
        const place = {
          ...angleStyle(n.angleKey),
          left: `${n.x}%`,
          top: `${n.y}%`,
          width: `${n.size}px`,
          height: `${n.size}px`,
          animationDelay: `${i * 70}ms`,
        };
        if (n.kind === 'photo') {
          const photo = vision.photos.find((p) => p.id === n.ref);
          return (
            <button
              key={n.id}
              type="button"
              class="rl-node rl-node--photo"
              style={place}
              aria-label={t('realidad.nodo.fotoAria')}
              data-testid="rl-foto"
              {...hold(n.ref)}
            >
              <img src={photo?.url} alt="" draggable={false} />
            </button>
          );
        }
        const answer = vision.answers.find((a) => a.angle_key === n.ref);
        return (
          <button
            key={n.id}
            type="button"
            class={`rl-node rl-node--star${n.angleKey.startsWith('custom_') ? ' is-own' : ''}`}
            style={place}
            aria-label={t('realidad.nodo.estrellaAria', {
              angulo: angleLabel(t, n.ref),
              texto: answer?.body ?? '',
            })}
            onClick={() => onAnswer(n.ref)}
            data-testid="rl-estrella"
            data-angulo={n.ref}
          >
            <span class="rl-node__glow" aria-hidden="true" />
            <span class="rl-node__label" aria-hidden="true">
              {answer?.prompt_custom || angleLabel(t, n.ref)}
            </span>
          </button>
        );
      })}
    </div>
  );
}
