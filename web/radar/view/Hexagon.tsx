// The Radar's hexagon: reference rings, the score polygon, one node per pillar with its
// state and label, the centre figure, and the ignition and resonance moments.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useT } from '../../core/i18n';
import { CENTRE, REFERENCE_RINGS, SIZE, point, radius, ringPoints, scorePoints } from '../geometry';
import { PILLARS, type PillarId } from '../pillars';
import { BAND_COLOR, band, type Scores } from '../scores';
import type { IgnitionPulse } from '../radarState';

export type NodeState = 'done' | 'scannable' | 'idle';

export interface Partial {
  done: number;
  total: number;
}

export interface HexagonProps {
  scores: Scores;
  scanned: readonly PillarId[];
  cooldown: boolean;
  partial: Readonly<Record<PillarId, Partial | null>>;
  fieldReady: boolean;
  cycleIndex: number | null;
  ignition: IgnitionPulse | null;
  resonanceKey: number;
  narrow: boolean;
  /** False while something covers the hexagon (a probe): resting the pointer does nothing. */
  interactive: boolean;
  onNodeClick: (id: PillarId) => void;
}

export const DWELL_MS = 900;
/** After the hexagon comes back into view, a pointer that has not moved does not dwell. */
const DWELL_SETTLE_MS = 600;

export function nodeState(id: PillarId, scanned: readonly PillarId[], cooldown: boolean): NodeState {
  if (scanned.includes(id)) return 'done';
  if (!cooldown) return 'scannable';
  return 'idle';
}

/** The value line under a node's short name. */
export function nodeValue(id: PillarId, scores: Scores, scanned: readonly PillarId[], partial: Partial | null): string {
  if (!scanned.includes(id) && partial && partial.done > 0) return `${partial.done}/${partial.total}`;
  const v = scores[id];
  if (v !== null) return `${v}%`;
  return '· · ·';
}

const NODE_R = 17;

function labelAnchor(i: number): { dx: number; dy: number; anchor: 'start' | 'middle' | 'end' } {
  // Labels sit outside the ring, away from the centre.
  switch (i) {
    case 0:
      return { dx: 0, dy: -44, anchor: 'middle' };
    case 3:
      return { dx: 0, dy: 40, anchor: 'middle' };
    case 1:
    case 2:
      return { dx: 30, dy: i === 1 ? -10 : 8, anchor: 'start' };
    default:
      return { dx: -30, dy: i === 5 ? -10 : 8, anchor: 'end' };
  }
}

export function Hexagon(props: HexagonProps) {
  const t = useT();
  const { scores, scanned, cooldown, partial, fieldReady, cycleIndex, ignition, resonanceKey, narrow, interactive, onNodeClick } =
    props;
  const r = radius(narrow);
  // Theme-aware: radar.css maps the band variables to the dark colours or the light tokens.
  const fill = cycleIndex !== null ? `var(--rd-${band(cycleIndex)}, ${BAND_COLOR[band(cycleIndex)]})` : 'var(--rd-middle, #00E5FF)';
  const [dwelling, setDwelling] = useState<PillarId | null>(null);
  const dwellTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const dwellId = useRef<PillarId | null>(null);
  const [ripples, setRipples] = useState<{ id: PillarId; key: number }[]>([]);
  const [burstKey, setBurstKey] = useState(0);
  const prevIndex = useRef(cycleIndex);

  // The centre bursts once each time the cycle index comes into being.
  useEffect(() => {
    if (prevIndex.current === null && cycleIndex !== null) setBurstKey((k) => k + 1);
    prevIndex.current = cycleIndex;
  }, [cycleIndex]);

  useEffect(() => () => cancelDwell(), []);
  const interactiveSince = useRef(0);
  useEffect(() => {
    cancelDwell();
    if (interactive) interactiveSince.current = performance.now();
  }, [interactive]);

  function cancelDwell(): void {
    if (dwellTimer.current) clearTimeout(dwellTimer.current);
    dwellTimer.current = null;
    dwellId.current = null;
    setDwelling(null);
  }

  function fire(id: PillarId): void {
    cancelDwell();
    const key = Date.now() + Math.random();
    setRipples((list) => [...list.slice(-3), { id, key }]);
    setTimeout(() => setRipples((list) => list.filter((x) => x.key !== key)), 700);
    onNodeClick(id);
  }

  function startDwell(id: PillarId, e: PointerEvent): void {
    if (narrow || e.pointerType === 'touch' || !interactive) return;
    if (dwellId.current === id || performance.now() - interactiveSince.current < DWELL_SETTLE_MS) return;
    cancelDwell();
    dwellId.current = id;
    setDwelling(id);
    dwellTimer.current = setTimeout(() => {
      dwellTimer.current = null;
      dwellId.current = null;
      setDwelling(null);
      onNodeClick(id);
    }, DWELL_MS);
  }

  const ignitionIndex = ignition ? PILLARS.findIndex((p) => p.id === ignition.pillar) : -1;
  const ignitionEnd = ignitionIndex >= 0 ? point(ignitionIndex, 100, r) : null;

  return (
    <svg
      class={`rd-hex${fieldReady ? ' is-field-ready' : ''}`}
      viewBox={`0 0 ${SIZE} ${SIZE}`}
      role="group"
      aria-label={t('radar.chip.global.label')}
    >
      <defs>
        <radialGradient id="rd-core-glow" cx="50%" cy="50%" r="50%">
          <stop offset="0%" style={{ stopColor: fill, stopOpacity: 0.22 }} />
          <stop offset="60%" style={{ stopColor: fill, stopOpacity: 0.04 }} />
          <stop offset="100%" style={{ stopColor: fill, stopOpacity: 0 }} />
        </radialGradient>
      </defs>

      <circle cx={CENTRE} cy={CENTRE} r={r * 1.05} fill="url(#rd-core-glow)" />

      <g class="rd-hex__rings">
        {REFERENCE_RINGS.map((level) => (
          <polygon key={level} class={`rd-ring rd-ring--${level}`} points={ringPoints(level, r)} />
        ))}
        {PILLARS.map((p, i) => {
          const end = point(i, 100, r);
          return <line key={p.id} class="rd-spoke" x1={CENTRE} y1={CENTRE} x2={end.x} y2={end.y} />;
        })}
      </g>

      <polygon
        class="rd-score"
        points={scorePoints(scores, r)}
        style={{ fill, stroke: fill, color: fill }}
      />
      {PILLARS.map((p, i) => {
        const v = scores[p.id];
        if (v === null) return null;
        const at = point(i, v, r);
        return <circle key={p.id} class="rd-score-dot" cx={at.x} cy={at.y} r={3} style={{ fill }} />;
      })}

      {ignitionEnd && ignition && (
        <line
          key={`ign-${ignition.at}`}
          class="rd-ignition"
          x1={CENTRE}
          y1={CENTRE}
          x2={ignitionEnd.x}
          y2={ignitionEnd.y}
          pathLength={1}
        />
      )}

      {resonanceKey > 0 && (
        <g key={`res-${resonanceKey}`} class="rd-resonance" aria-hidden="true">
          {[0, 1, 2].map((k) => (
            <polygon key={k} class="rd-resonance__wave" points={ringPoints(100, r)} style={{ animationDelay: `${k * 0.22}s` }} />
          ))}
        </g>
      )}

      <g class="rd-centre">
        {cycleIndex !== null ? (
          <>
            <text class="rd-centre__num" x={CENTRE} y={CENTRE + 14} style={{ fill, color: fill }}>
              {cycleIndex}
            </text>
            <text class="rd-centre__label" x={CENTRE} y={CENTRE + 42}>
              {t('radar.chip.global.label').toUpperCase()}
            </text>
          </>
        ) : (
          <g class="rd-centre__core">
            <polygon points={ringPoints(8, r)} />
            <circle cx={CENTRE} cy={CENTRE} r={2.5} />
          </g>
        )}
        {burstKey > 0 && <circle key={`burst-${burstKey}`} class="rd-centre__burst" cx={CENTRE} cy={CENTRE} r={40} style={{ stroke: fill }} />}
      </g>

      {PILLARS.map((p, i) => {
        const at = point(i, 100, r);
        const state = nodeState(p.id, scanned, cooldown);
        const la = labelAnchor(i);
        const value = nodeValue(p.id, scores, scanned, partial[p.id]);
        const label = t(p.shortKey);
        return (
          <g
            key={p.id}
            class={`rd-node rd-node--${state}${dwelling === p.id ? ' is-dwelling' : ''}`}
            data-pillar={p.id}
            data-state={state}
            role="button"
            tabIndex={0}
            aria-label={t('radar.nodoAria', { label: t(p.labelKey) })}
            onClick={() => fire(p.id)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' || e.key === ' ') {
                e.preventDefault();
                fire(p.id);
              }
            }}
            onPointerMove={(e) => startDwell(p.id, e)}
            onPointerLeave={cancelDwell}
          >
            <circle class="rd-node__hit" cx={at.x} cy={at.y} r={NODE_R + 16} />
            <circle class="rd-node__halo" cx={at.x} cy={at.y} r={NODE_R + 9} />
            <circle class="rd-node__dwell" cx={at.x} cy={at.y} r={NODE_R + 6} pathLength={1} />
            <circle class="rd-node__disc" cx={at.x} cy={at.y} r={NODE_R} />
            <circle class="rd-node__core" cx={at.x} cy={at.y} r={state === 'done' ? 5 : 3} />
            {ripples
              .filter((x) => x.id === p.id)
              .map((x) => (
                <circle key={x.key} class="rd-node__ripple" cx={at.x} cy={at.y} r={NODE_R} />
              ))}
            <text class="rd-node__label" x={at.x + la.dx} y={at.y + la.dy} text-anchor={la.anchor}>
              <tspan class="rd-node__short">{label}</tspan>
              <tspan class="rd-node__value" x={at.x + la.dx} dy="17">
                {value}
              </tspan>
            </text>
          </g>
        );
      })}
    </svg>
  );
}
