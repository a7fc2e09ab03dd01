// The runs chart of one counter: past runs as hills, the live run rising to a pulsing dot
// at now, a dashed line at the best, month labels under the axis.
import { useMemo } from 'preact/hooks';
import { localeTag, useT } from '../../core/i18n';
import { CHART_H, CHART_W, chartModel, PLOT } from './chart';
import { shortDisplay, shortMonth } from './display';
import { isPaused, type Streak } from './model';

// Room the "now" mark needs at the right end; a month label there takes precedence.
const NOW_LABEL_ROOM = 40;

export function RunsChart({ racha, now }: { racha: Streak; now: number }) {
  const t = useT();
  const locale = localeTag();
  const model = useMemo(() => chartModel(racha, now, (m) => shortMonth(m, locale)), [racha, now, locale]);
  const paused = isPaused(racha);
  const uid = `rch-${String(racha.id).replace(/[^a-zA-Z0-9_-]/g, '')}`;

  return (
    <figure class="rch-chart" data-testid="rachas-grafica">
      <figcaption class="rch-chart__head">
        <span class="rch-chart__title">{t('rachas.grafica.titulo')}</span>
        {racha.best_seconds >= 60 && (
          <span class="rch-chart__best">
            {t('rachas.record')} · {shortDisplay(racha.best_seconds, t)}
          </span>
        )}
      </figcaption>
      <svg
        class="rch-chart__svg"
        viewBox={`0 0 ${CHART_W} ${CHART_H}`}
        role="img"
        aria-label={t('rachas.grafica.aria')}
        preserveAspectRatio="xMidYMid meet"
      >
        <defs>
          <linearGradient id={`${uid}-hill`} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stop-color="#00E5FF" stop-opacity="0.42" />
            <stop offset="100%" stop-color="#00E5FF" stop-opacity="0.02" />
          </linearGradient>
          <linearGradient id={`${uid}-live`} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stop-color="#7CF3FF" stop-opacity="0.5" />
            <stop offset="100%" stop-color="#00E5FF" stop-opacity="0" />
          </linearGradient>
          <radialGradient id={`${uid}-dot`}>
            <stop offset="0%" stop-color="#E8FDFF" stop-opacity="1" />
            <stop offset="45%" stop-color="#00E5FF" stop-opacity="0.65" />
            <stop offset="100%" stop-color="#00E5FF" stop-opacity="0" />
          </radialGradient>
        </defs>

        {[0.5, 1].map((f) => (
          <line
            key={f}
            class="rch-chart__grid"
            x1={PLOT.left}
            x2={PLOT.right}
            y1={PLOT.bottom - f * (PLOT.bottom - PLOT.top)}
            y2={PLOT.bottom - f * (PLOT.bottom - PLOT.top)}
          />
        ))}
        <line class="rch-chart__axis" x1={PLOT.left} x2={PLOT.right} y1={PLOT.bottom} y2={PLOT.bottom} />

        {model.hills.map((h, i) => (
          <g key={i} class="rch-chart__hill" style={{ animationDelay: `${Math.min(i, 12) * 40}ms` }}>
            <path d={h.path} fill={`url(#${uid}-hill)`} />
            <path d={h.path} class="rch-chart__hill-edge" />
          </g>
        ))}

        {model.bestY !== null && (
          <g class="rch-chart__bestline" data-testid="rachas-grafica-record">
            <line x1={PLOT.left} x2={PLOT.right} y1={model.bestY} y2={model.bestY} />
          </g>
        )}

        {model.live && model.live.run.days > 0 && (
          <g class={`rch-chart__live${paused ? ' is-paused' : ''}`}>
            <path d={model.live.area} fill={`url(#${uid}-live)`} />
            <path d={model.live.line} class="rch-chart__live-line" />
          </g>
        )}
        {model.live && (
          <g class={`rch-chart__dot${paused ? ' is-paused' : ''}`} transform={`translate(${model.live.dotX} ${model.live.dotY})`}>
            {!paused && <circle class="rch-chart__pulse" r="4" />}
            <circle r="9" fill={`url(#${uid}-dot)`} />
            <circle r="2.4" class="rch-chart__core" />
          </g>
        )}

        {model.labels.map((l) => (
          <g key={l.at} class="rch-chart__label">
            <line x1={l.x} x2={l.x} y1={PLOT.bottom} y2={PLOT.bottom + 4} />
            <text x={l.x} y={PLOT.labelY} text-anchor={l.x < PLOT.left + 12 ? 'start' : 'middle'}>
              {l.text}
            </text>
          </g>
        ))}
        {!model.labels.some((l) => l.x > PLOT.right - NOW_LABEL_ROOM) && (
          <text class="rch-chart__now" x={PLOT.right} y={PLOT.labelY} text-anchor="end">
            {t('rachas.grafica.ahora')}
          </text>
        )}
      </svg>
      {model.showEmptyCaption && <p class="rch-chart__empty">{t('rachas.grafica.vacio')}</p>}
    </figure>
  );
}
