// The path climbing towards the sun: one marker per visible ritual, the traveller of light at
// the day's progress (moving there over 1.15 s), the counter and the phase line. The sky is a
// gradient sun whose glow follows the progress and blooms when the path is complete; its hue is
// the member's own (djb2 seed).
import { useT } from '../../core/i18n';
import { markers, pathPoint, PATH_POINTS, phase, progress, skySeed, travellerT } from './model';

export interface PathProps {
  count: number;
  done: number;
  loading: boolean;
  memberId: string | null;
  burst: number;
}

const W = 100;
const H = 120;
const LINE = Array.from({ length: PATH_POINTS }, (_, i) => pathPoint(i / (PATH_POINTS - 1)))
  .map((p, i) => `${i === 0 ? 'M' : 'L'}${(p.x * W).toFixed(2)} ${(p.y * H).toFixed(2)}`)
  .join(' ');

export function Path({ count, done, loading, memberId, burst }: PathProps) {
  const t = useT();
  const p = progress(done, count);
  const complete = count > 0 && done >= count;
  const hue = Math.round(28 + skySeed(memberId) * 30);
  const traveller = pathPoint(travellerT(p));
  return (
    <section
      class={`rt-path${complete ? ' is-complete' : ''}`}
      aria-label={t('sendero.caminoAria', { done, count })}
      style={{ '--rt-sun-hue': hue, '--rt-progress': p }}
    >
      <div class="rt-sky" aria-hidden="true">
        <div class="rt-sun" />
      </div>
      <svg
        class="rt-path__svg"
        viewBox={`0 0 ${W} ${H}`}
        preserveAspectRatio="xMidYMid meet"
        aria-hidden="true"
      >
        <path class="rt-path__line" d={LINE} />
        {!loading &&
          markers(count, done).map((m, i) => {
            const at = pathPoint(m.t);
            return (
              <circle
                key={i}
                class={`rt-marker is-${m.state}`}
                data-state={m.state}
                cx={at.x * W}
                cy={at.y * H}
                r={3.2 * at.scale}
              />
            );
          })}
        <g
          class="rt-traveller"
          style={{ transform: `translate(${traveller.x * W}px, ${traveller.y * H}px)` }}
        >
          <circle r="4.6" class="rt-traveller__halo" />
          <circle r="2.2" class="rt-traveller__core" />
          {burst > 0 && <circle key={burst} r="3" class="rt-traveller__burst" />}
        </g>
      </svg>
      <div class="rt-path__counter">
        <strong data-testid="sendero-contador">
          {done}/{count}
        </strong>
        <span data-testid="sendero-fase">{t(`sendero.fase.${phase(count, done)}`)}</span>
      </div>
      {complete && <p class="rt-path__banner">{t('sendero.completo')}</p>}
    </section>
  );
}
