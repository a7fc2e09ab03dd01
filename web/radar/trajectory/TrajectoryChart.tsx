// The trajectory drawing: sealed cycles as a line per series, with the card of one cycle.
import type { TextKey } from '../../core/i18n';
import { useState } from 'preact/hooks';
import { localeTag, useT } from '../../core/i18n';
import { timeOf, type ScanRecord } from '../cycle';
import { PILLARS, type PillarId } from '../pillars';
import { emptyScores, scoredCount, toScore, type Scores } from '../scores';
import {
  GLOBAL_TONE_COLOR,
  SERIES_IDS,
  globalTone,
  highestPoint,
  labelledPoints,
  recordIndex,
  seriesValue,
  type SeriesId,
} from '../trajectory';
import { CloseGlyph } from '../../core/ui/Layer';

const W = 720;
const H = 280;
const PAD = { l: 40, r: 24, t: 22, b: 40 };
const GUIDES = [0, 25, 50, 75, 100];

/** Height in the drawing of a value from 0 (bottom) to 100 (top). */
const yOf = (v: number): number => PAD.t + (1 - v / 100) * (H - PAD.t - PAD.b);

function Guides() {
  return (
    <>
      {GUIDES.map((g) => (
        <g key={g}>
          <line class="rd-tray__guide" x1={PAD.l} x2={W - PAD.r} y1={yOf(g)} y2={yOf(g)} />
          <text class="rd-tray__axis" x={PAD.l - 10} y={yOf(g) + 4} text-anchor="end">
            {g}
          </text>
        </g>
      ))}
    </>
  );
}

function seriesColor(s: SeriesId): string {
  return s === 'global' ? 'var(--rd-middle, #00E5FF)' : `var(--rd-series-${s})`;
}

function seriesLabel(s: SeriesId, t: (k: TextKey) => string, short = false): string {
  if (s === 'global') return t(short ? 'radar.chip.global.short' : 'radar.chip.global.label');
  const p = PILLARS.find((x) => x.id === s)!;
  return t(short ? p.shortKey : p.labelKey);
}

function fmtDate(ms: number, opts: Intl.DateTimeFormatOptions): string {
  try {
    return new Intl.DateTimeFormat(localeTag(), opts).format(new Date(ms));
  } catch {
    return new Date(ms).toISOString().slice(0, 10);
  }
}

/** Day and month as "d/m" (the chart's own short form in both languages). */
function dayMonth(ms: number): string {
  const d = new Date(ms);
  return `${d.getDate()}/${d.getMonth() + 1}`;
}

export function TrajectoryChart({ history, scores }: { history: readonly ScanRecord[]; scores: Scores }) {
  const t = useT();
  const [series, setSeries] = useState<SeriesId>('global');
  const [open, setOpen] = useState<number | null>(null);

  if (scoredCount(scores) === 0) {
    return (
      <div class="rd-tray rd-tray--empty" data-testid="rd-tray-empty">
        <p class="rd-tray__lead">
          {t('radar.tray.vacioL1')}
          <br />
          <span class="rd-muted">{t('radar.tray.vacioL2')}</span>
        </p>
      </div>
    );
  }

  if (history.length === 0) {
    return (
      <div class="rd-tray rd-tray--rest" data-testid="rd-tray-rest">
        <h3 class="rd-tray__title">{t('radar.tray.reposoTitulo')}</h3>
        <p class="rd-muted">{t('radar.tray.reposoCuerpo')}</p>
      </div>
    );
  }

  if (history.length === 1) {
    const rec = history[0]!;
    const level = recordIndex(rec) ?? 50;
    const y = yOf(level);
    return (
      <div class="rd-tray rd-tray--one" data-testid="rd-tray-one">
        <svg class="rd-tray__svg" viewBox={`0 0 ${W} ${H}`} aria-hidden="true">
          <Guides />
          <line
            class="rd-tray__level"
            x1={PAD.l}
            x2={W - PAD.r}
            y1={y}
            y2={y}
            style={{ stroke: GLOBAL_TONE_COLOR[globalTone(level)] }}
          />
          <circle
            class="rd-tray__point is-high"
            cx={(W + PAD.l - PAD.r) / 2}
            cy={y}
            r={6}
            style={{ fill: GLOBAL_TONE_COLOR[globalTone(level)] }}
          />
          <text class="rd-tray__point-label" x={(W + PAD.l - PAD.r) / 2} y={y - 14} text-anchor="middle">
            {Math.round(level)}
          </text>
        </svg>
        <h3 class="rd-tray__title">{t('radar.tray.ignicionAnclada')}</h3>
        <p class="rd-muted">{t('radar.tray.ignicionCuerpo')}</p>
        <p class="rd-tray__meta">
          {t('radar.tray.ultimaLectura', {
            fecha: fmtDate(timeOf(rec.created_at), { day: 'numeric', month: 'long', year: 'numeric' }),
          })}
        </p>
      </div>
    );
  }

  const n = history.length;
  const values = history.map((r) => Math.max(0, Math.min(100, seriesValue(r, series))));
  const xs = values.map((_, i) => PAD.l + 12 + (i * (W - PAD.l - PAD.r - 24)) / (n - 1));
  const ys = values.map(yOf);
  const labelled = labelledPoints(n);
  const top = highestPoint(values);
  const color = seriesColor(series);
  const line = xs.map((x, i) => `${i === 0 ? 'M' : 'L'}${x.toFixed(1)},${ys[i]!.toFixed(1)}`).join(' ');
  const area = `${line} L${xs[n - 1]!.toFixed(1)},${H - PAD.b} L${xs[0]!.toFixed(1)},${H - PAD.b} Z`;
  const pointColor = (v: number) => (series === 'global' ? GLOBAL_TONE_COLOR[globalTone(v)] : color);

  const chooseSeries = (s: SeriesId) => {
    setSeries(s);
    setOpen(null);
  };

  const card = open !== null ? history[open] : undefined;
  const cardScores: Scores = card
    ? (Object.fromEntries(PILLARS.map((p) => [p.id, toScore(card[p.field])])) as Scores)
    : emptyScores();
  const cardIndex = card ? recordIndex(card) : null;

  return (
    <div class="rd-tray rd-tray--chart" data-testid="rd-tray-chart" data-series={series}>
      <header class="rd-tray__head">
        <span class="rd-eyebrow">{t('radar.tray.lineaTemporal')}</span>
        <span class="rd-tray__series" style={{ color }}>
          {seriesLabel(series, t)}
        </span>
        <span class="rd-tray__count" data-testid="rd-tray-count">
          {n} {n === 1 ? t('radar.tray.ciclo') : t('radar.tray.ciclos')}
        </span>
      </header>

      <svg class="rd-tray__svg" viewBox={`0 0 ${W} ${H}`}>
        <defs>
          <linearGradient id="rd-tray-area" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" style={{ stopColor: color, stopOpacity: 0.2 }} />
            <stop offset="100%" style={{ stopColor: color, stopOpacity: 0 }} />
          </linearGradient>
        </defs>
        <Guides />
        <g style={{ color }}>
          <path class="rd-tray__area" d={area} fill="url(#rd-tray-area)" />
          <path class="rd-tray__line" d={line} style={{ stroke: color }} key={series} />
        </g>
        {xs.map((x, i) => (
          <g
            key={i}
            class={`rd-tray__pt${i === top ? ' is-high' : ''}${open === i ? ' is-open' : ''}`}
            role="button"
            tabIndex={0}
            data-point={i}
            onClick={() => setOpen(open === i ? null : i)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' || e.key === ' ') {
                e.preventDefault();
                setOpen(open === i ? null : i);
              }
            }}
          >
            <circle class="rd-tray__hit" cx={x} cy={ys[i]} r={16} />
            {i === top && (
              <circle
                class="rd-tray__halo"
                cx={x}
                cy={ys[i]}
                r={11}
                style={{ stroke: pointColor(values[i]!) }}
              />
            )}
            <circle
              class="rd-tray__point"
              cx={x}
              cy={ys[i]}
              r={i === top ? 5.5 : 4}
              style={{ fill: pointColor(values[i]!) }}
            />
            {i === top && (
              <text class="rd-tray__point-label" x={x} y={ys[i]! - 16} text-anchor="middle">
                {Math.round(values[i]!)}
              </text>
            )}
            {labelled.has(i) && (
              <text class="rd-tray__date" x={x} y={H - PAD.b + 22} text-anchor="middle">
                {dayMonth(timeOf(history[i]!.created_at))}
              </text>
            )}
          </g>
        ))}
      </svg>

      {card && open !== null && (
        <div
          class={`rd-tray__card${xs[open]! > W / 2 ? ' is-left' : ''}`}
          data-testid="rd-tray-card"
          role="dialog"
        >
          <header>
            <span class="rd-tray__card-title">
              {t('radar.tray.cicloDel', {
                fecha: fmtDate(timeOf(card.created_at), { day: 'numeric', month: 'short', year: 'numeric' }),
                hora: fmtDate(timeOf(card.created_at), { hour: 'numeric', minute: '2-digit', hour12: true }),
              })}
            </span>
            <button
              type="button"
              class="rd-icon-btn"
              aria-label={t('radar.tray.cerrarAria')}
              onClick={() => setOpen(null)}
            >
              <CloseGlyph />
            </button>
          </header>
          <p class="rd-tray__card-index">
            {t('radar.tray.indice')}{' '}
            <b style={{ color: cardIndex !== null ? GLOBAL_TONE_COLOR[globalTone(cardIndex)] : undefined }}>
              {cardIndex !== null ? Math.round(cardIndex) : '—'}
            </b>
            <small>/100</small>
          </p>
          <ul class="rd-bars rd-bars--card">
            {PILLARS.map((p) => {
              const v = cardScores[p.id as PillarId];
              return (
                <li
                  key={p.id}
                  class="rd-bars__row is-tappable"
                  onClick={() => chooseSeries(p.id)}
                  data-pillar={p.id}
                >
                  <span class="rd-bars__label">{t(p.shortKey)}</span>
                  <span class="rd-bars__track">
                    {v !== null && (
                      <span
                        class="rd-bars__fill"
                        style={{ width: `${Math.max(2, v)}%`, background: seriesColor(p.id) }}
                      />
                    )}
                  </span>
                  <span class="rd-bars__value">{v ?? '—'}</span>
                </li>
              );
            })}
          </ul>
        </div>
      )}

      <div class="rd-tray__filter">
        <span class="rd-eyebrow">{t('radar.tray.filtra')}</span>
        <div class="rd-tray__chips">
          {SERIES_IDS.map((s) => (
            <button
              key={s}
              type="button"
              class={`rd-chipbtn${s === series ? ' is-active' : ''}`}
              style={{ '--rd-chip-color': seriesColor(s) }}
              data-series={s}
              onClick={() => chooseSeries(s)}
            >
              <span class="rd-chipbtn__dot" />
              {seriesLabel(s, t, true)}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
