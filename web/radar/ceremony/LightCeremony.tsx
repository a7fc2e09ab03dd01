// The light-index ceremony: the hexagon draws itself vertex by vertex, the index counts up
// inside three expanding rings, the weakest vertex is ringed, and the moment fades out.
import './ceremony.css';
import { useEffect, useRef, useState } from 'preact/hooks';
import { useT } from '../../core/i18n';
import { CountUp } from '../../core/ui/CountUp';
import type { CeremonyDetail } from '../ceremony';
import { cue, prefersReducedMotion, vibrate } from '../feedback';
import { CENTRE, REFERENCE_RINGS, SIZE, point, radius, ringPoints } from '../geometry';
import { PILLARS } from '../pillars';
import { bandColor } from '../scores';
import { SKIP_CLOSE_MS, ceremonyPlan, weakestVertex } from './plan';

export interface LightCeremonyProps {
  detail: CeremonyDetail;
  onClose: () => void;
  reduced?: boolean;
}

export function LightCeremony({ detail, onClose, reduced = prefersReducedMotion() }: LightCeremonyProps) {
  const t = useT();
  const [shown, setShown] = useState(0);
  const [count, setCount] = useState<{ value: number; ms: number }>({ value: 0, ms: 1000 });
  // The centre stays empty while the hexagon draws; the number appears as its count starts.
  const [counting, setCounting] = useState(false);
  const [rings, setRings] = useState(0);
  const [fading, setFading] = useState(false);
  const closed = useRef(false);
  const timers = useRef<number[]>([]);

  const close = () => {
    if (closed.current) return;
    closed.current = true;
    onClose();
  };

  useEffect(() => {
    for (const step of ceremonyPlan(reduced)) {
      const run = () => {
        switch (step.kind) {
          case 'vibrate':
            return vibrate(step.ms);
          case 'vertex':
            return setShown((n) => Math.max(n, step.index + 1));
          case 'count':
            setCounting(true);
            return setCount({ value: detail.index, ms: step.durationMs });
          case 'ring':
            return setRings((n) => Math.max(n, step.index + 1));
          case 'cue':
            return cue('logro');
          case 'fade':
            return setFading(true);
          case 'close':
            return close();
        }
      };
      timers.current.push(window.setTimeout(run, step.at));
    }
    return () => timers.current.forEach((id) => clearTimeout(id));
  }, []);

  const skip = () => {
    if (fading && closed.current) return;
    timers.current.forEach((id) => clearTimeout(id));
    setFading(true);
    timers.current = [window.setTimeout(close, SKIP_CLOSE_MS)];
  };

  const r = radius(false);
  const color = bandColor(detail.index);
  const weak = weakestVertex(detail.scores);
  const pts = PILLARS.map((p, i) => point(i, detail.scores[p.id] ?? 0, r));
  const drawn = pts.slice(0, shown);
  const weakPt = pts[weak.index]!;

  return (
    <div
      class={`lc${fading ? ' is-fading' : ''}${reduced ? ' is-reduced' : ''}`}
      style={{ '--lc-color': color, '--lc-weak': weak.color }}
      role="dialog"
      aria-modal="true"
      aria-label={t('radar.ceremonia.indiceDeLuz')}
      data-testid="light-ceremony"
      data-weakest={weak.pillar}
    >
      <div class="lc-aurora" aria-hidden="true" />
      <button type="button" class="lc-skip" aria-label={t('radar.ceremonia.saltarAria')} onClick={skip} />
      <div class="lc-stage" aria-hidden="true">
        <svg class="lc-hex" viewBox={`0 0 ${SIZE} ${SIZE}`}>
          <defs>
            <radialGradient id="lc-fill" cx="50%" cy="50%" r="50%">
              <stop offset="0%" stop-color={color} stop-opacity="0.5" />
              <stop offset="100%" stop-color={color} stop-opacity="0.16" />
            </radialGradient>
            <radialGradient id="lc-backing" cx="50%" cy="50%" r="50%">
              <stop offset="30%" stop-color="#02040a" stop-opacity="0.78" />
              <stop offset="100%" stop-color="#02040a" stop-opacity="0" />
            </radialGradient>
          </defs>
          {REFERENCE_RINGS.map((level) => (
            <polygon key={level} class="lc-grid" points={ringPoints(level, r)} />
          ))}
          {PILLARS.map((_, i) => {
            const end = point(i, 100, r);
            return <line key={i} class="lc-spoke" x1={CENTRE} y1={CENTRE} x2={end.x} y2={end.y} />;
          })}
          {shown >= PILLARS.length ? (
            <polygon class="lc-shape is-closed" points={pts.map((p) => `${p.x},${p.y}`).join(' ')} />
          ) : (
            drawn.length > 1 && (
              <polyline class="lc-shape" points={drawn.map((p) => `${p.x},${p.y}`).join(' ')} />
            )
          )}
          {/* Darkens the middle for the captions and the count, under the vertices and rings. */}
          <circle class="lc-backing" cx={CENTRE} cy={CENTRE} r={SIZE * 0.23} fill="url(#lc-backing)" />
          {drawn.map((p, i) => (
            <circle key={i} class="lc-vertex" cx={p.x} cy={p.y} r={7} style={{ '--vi': i }} />
          ))}
          {rings > 0 && <circle class="lc-weak" cx={weakPt.x} cy={weakPt.y} r={17} data-testid="lc-weak" />}
          {[0, 1, 2].map(
            (i) => i < rings && <circle key={i} class="lc-ring" cx={CENTRE} cy={CENTRE} r={r * 0.42} />,
          )}
        </svg>
        <div class="lc-centre">
          <span class="lc-caption">{t('radar.ceremonia.indiceDeLuz')}</span>
          <CountUp
            value={count.value}
            durationMs={count.ms}
            class={`lc-number${counting ? ' is-counting' : ''}`}
          />
          <span class="lc-caption lc-caption--sub">{t('radar.ceremonia.cicloSellado')}</span>
        </div>
      </div>
    </div>
  );
}
