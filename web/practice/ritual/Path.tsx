// The path climbing towards the sun: one marker per visible ritual, the traveller of light at
// the day's progress (moving there over 1.15 s), the counter and the phase line. Behind it the
// sky is drawn with WebGL where there is WebGL, else a gradient sun whose glow follows the
// progress and blooms when the path is complete; either way its hue is the member's own (djb2 seed).
import { useEffect, useRef, useState } from 'preact/hooks';
import { useT } from '../../core/i18n';
import { useTheme } from '../../core/theme';
import { markers, pathPoint, PATH_POINTS, phase, progress, skySeed, travellerT } from './model';
import { startSky, type Sky } from './sky';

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
  const seed = skySeed(memberId);
  const hue = Math.round(28 + seed * 30);
  const traveller = pathPoint(travellerT(p));
  const { light } = useTheme();
  const aim = { progress: p, bloom: complete ? 1 : 0, light };
  const canvas = useRef<HTMLCanvasElement>(null);
  const sky = useRef<Sky | null>(null);
  // 'trial' while the WebGL sky shows whether it keeps up.
  const [drawn, setDrawn] = useState<'trial' | 'webgl' | 'gradient'>('trial');
  useEffect(() => {
    const judged = (keepsUp: boolean) => {
      if (!keepsUp) sky.current = null;
      setDrawn(keepsUp ? 'webgl' : 'gradient');
    };
    const started = canvas.current ? startSky(canvas.current, seed, aim, judged) : null;
    sky.current = started;
    if (!started) setDrawn('gradient');
    return () => started?.stop();
  }, [seed]);
  useEffect(() => sky.current?.aim(aim), [aim.progress, aim.bloom, light]);
  return (
    <section
      class={`rt-path${complete ? ' is-complete' : ''}`}
      aria-label={t('sendero.caminoAria', { done, count })}
      style={{ '--rt-sun-hue': hue, '--rt-progress': p }}
    >
      <div class="rt-sky" aria-hidden="true" data-sky={drawn}>
        <canvas ref={canvas} class="rt-sky__gl" />
        {drawn === 'gradient' && <div class="rt-sun" />}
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
