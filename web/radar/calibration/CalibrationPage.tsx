// The calibration tab: the pillar map with the priority pillar first, and the pillar detail
// with its tomes by phase, folding sections and the anchorings the member ticks off.
import './calibration.css';
import { useEffect, useMemo, useState } from 'preact/hooks';
import { recordNav } from '../../core/gateway/nav';
import { useT } from '../../core/i18n';
import { lsGet } from '../../core/storage';
import { useEscape } from '../../core/ui/escape';
import { hadCycleKey } from '../cycle';
import { isNarrow } from '../feedback';
import { PillarIcon } from '../icons';
import { pillarById, type PillarId } from '../pillars';
import { radarController } from '../radarState';
import {
  calibrationScores,
  caption,
  detailBody,
  openingTome,
  pillarMap,
  priorityRow,
  rowMeta,
  splitAnchoring,
  type Caption,
  type MapRow,
  type Tome,
} from './rules';
import { library, libraryLoaded, progress, startCalibrationData, toggleAnchoring } from './store';

export function CalibrationPage() {
  const t = useT();
  const radar = radarController();
  useEffect(() => startCalibrationData(), []);

  const memberId = radar.memberId.value;
  const scannedCount = radar.scanned.value.length;
  const scores = calibrationScores(radar.scores.value, scannedCount, radar.history.value);
  const active = scannedCount >= 6 || (memberId !== null && lsGet(hadCycleKey(memberId)) === '1');
  const rows = useMemo(
    () => pillarMap(scores, library.value, progress.value),
    [scores, library.value, progress.value],
  );
  const priority = priorityRow(rows);

  const [selected, setSelected] = useState<PillarId | null>(null);
  const [gateOpen, setGateOpen] = useState(false);
  const [narrow] = useState(isNarrow);
  useEscape(() => setGateOpen(false), gateOpen);
  useEscape(() => setSelected(null), selected !== null && !gateOpen);

  const open = (id: PillarId) => {
    if (!active) {
      setGateOpen(true);
      return;
    }
    setSelected(id);
    recordNav('calibracion', pillarById(id).probeKey);
  };

  const selectedRow = selected ? (rows.find((r) => r.pillar.id === selected) ?? null) : null;
  const others = rows.filter((r) => r !== priority);

  return (
    <section
      class={`cal${narrow ? ' cal--narrow' : ''}${selectedRow ? ' cal--detail' : ''}`}
      data-testid="calibration"
      data-active={active ? '1' : '0'}
      data-loaded={libraryLoaded.value ? '1' : '0'}
    >
      <div class="cal-map" aria-hidden={narrow && selectedRow ? 'true' : undefined}>
        <header class="cal-head">
          <h1 class="cal-title">{t('calib.titulo')}</h1>
          <p class="cal-sub">{t('calib.subtitulo')}</p>
        </header>
        {!active ? (
          <ul class="cal-list cal-list--locked">
            {rows.map((r) => (
              <li key={r.pillar.id}>
                <button type="button" class="cal-row cal-row--locked" onClick={() => open(r.pillar.id)}>
                  <PillarBadge row={r} />
                  <span class="cal-row__meta">{t('calib.map.completaCiclo')}</span>
                  <LockGlyph />
                </button>
              </li>
            ))}
          </ul>
        ) : (
          <>
            {priority && (
              <PriorityCard row={priority} onOpen={open} selected={selected === priority.pillar.id} />
            )}
            <h2 class="cal-eyebrow">{t('calib.map.demasPilares')}</h2>
            <ul class="cal-list">
              {others.map((r, i) => (
                <li key={r.pillar.id} style={{ '--i': i }}>
                  <button
                    type="button"
                    class={`cal-row${selected === r.pillar.id ? ' is-selected' : ''}`}
                    data-pilar={r.pillar.id}
                    onClick={() => open(r.pillar.id)}
                  >
                    <PillarBadge row={r} />
                    <span class="cal-row__meta">{captionText(t, rowMeta(r))}</span>
                    <span class="cal-row__pct">
                      {r.tomes.length === 0
                        ? '—'
                        : r.total > 0
                          ? `${r.pct}%`
                          : t('calib.map.tomosAbbr', { n: r.tomes.length })}
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          </>
        )}
      </div>

      {(selectedRow || !narrow) && (
        <div class="cal-detail-area">
          {selectedRow ? (
            <PillarDetail key={selectedRow.pillar.id} row={selectedRow} onBack={() => setSelected(null)} />
          ) : (
            <div class="cal-placeholder">
              <HexGlyph />
              <p class="cal-placeholder__title">{t('calib.desktop.selecciona')}</p>
              <p class="cal-placeholder__sub">{t('calib.desktop.seleccionaSub')}</p>
            </div>
          )}
        </div>
      )}

      {gateOpen && (
        <div class="cal-gate" role="presentation" onClick={() => setGateOpen(false)}>
          <div
            class="cal-gate__card"
            role="alertdialog"
            aria-modal="true"
            onClick={(e) => e.stopPropagation()}
          >
            <HexGlyph />
            <p>{t('calib.empty.sondea')}</p>
            <button type="button" class="cal-btn" onClick={() => setGateOpen(false)} autoFocus>
              {t('calib.gate.entendido')}
            </button>
          </div>
        </div>
      )}
    </section>
  );
}

type T = ReturnType<typeof useT>;

function captionText(t: T, c: Caption): string {
  return t(c.key, c.values);
}

function PillarBadge({ row }: { row: MapRow }) {
  const t = useT();
  const id = row.pillar.id;
  return (
    <span class="cal-badge" style={{ '--cal-color': `var(--rd-series-${id})` }}>
      <span class="cal-badge__icon" aria-hidden="true">
        <PillarIcon id={id} />
      </span>
      <span class="cal-badge__text">
        <span class="cal-badge__name">{t(`calib.pilar.${id}.name`)}</span>
        <span class="cal-badge__sub">{t(`calib.pilar.${id}.sub`)}</span>
      </span>
    </span>
  );
}

function PriorityCard({
  row,
  onOpen,
  selected,
}: {
  row: MapRow;
  onOpen: (id: PillarId) => void;
  selected: boolean;
}) {
  const t = useT();
  const id = row.pillar.id;
  return (
    <article
      class={`cal-priority${selected ? ' is-selected' : ''}`}
      data-testid="cal-priority"
      data-pilar={id}
      style={{ '--cal-color': `var(--rd-series-${id})` }}
    >
      <p class="cal-eyebrow cal-eyebrow--accent">{t('calib.map.tuPrioridad')}</p>
      <div class="cal-priority__top">
        <span class="cal-priority__icon" aria-hidden="true">
          <PillarIcon id={id} />
        </span>
        <div>
          <h2 class="cal-priority__name">{t(`calib.pilar.${id}.name`)}</h2>
          <p class="cal-priority__sub">{t(`calib.pilar.${id}.sub`)}</p>
        </div>
        {row.score !== null && <span class="cal-chip">{t('calib.tomo.indice', { n: row.score })}</span>}
      </div>
      <div class="cal-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={row.pct}>
        <span class="cal-bar__fill" style={{ width: `${row.pct}%` }} />
      </div>
      <p class="cal-priority__caption">{captionText(t, caption(row))}</p>
      <button type="button" class="cal-btn" onClick={() => onOpen(id)}>
        {t(row.pct > 0 ? 'calib.map.continuar' : 'calib.map.empezar')} ›
      </button>
    </article>
  );
}

// The phase shown last for each pillar, so reopening lands on it.
const shownPhase = new Map<PillarId, number>();

function PillarDetail({ row, onBack }: { row: MapRow; onBack: () => void }) {
  const t = useT();
  const pillar = row.pillar;
  const body = detailBody(pillar.id, row.score, row.tomes.length);
  const [at, setAt] = useState(() => openingTome(row.tomes, shownPhase.get(pillar.id) ?? null));
  const index = Math.min(Math.max(at, 0), row.tomes.length - 1);
  const tome = row.tomes[index] ?? null;
  useEffect(() => {
    if (tome) shownPhase.set(pillar.id, tome.fase);
  }, [tome?.fase]);

  return (
    <article
      class="cal-detail"
      data-testid="cal-detail"
      data-pilar={pillar.id}
      style={{ '--cal-color': `var(--rd-series-${pillar.id})` }}
    >
      <header class="cal-detail__head">
        <button type="button" class="cal-back" onClick={onBack} aria-label={t('calib.volver')}>
          ‹
        </button>
        <span class="cal-priority__icon" aria-hidden="true">
          <PillarIcon id={pillar.id} />
        </span>
        <h2 class="cal-detail__title">{t(pillar.labelKey)}</h2>
        {row.score !== null && <span class="cal-chip">{t('calib.tomo.indice', { n: row.score })}</span>}
      </header>

      {body === 'tomes' && tome && (
        <>
          <nav class="cal-phases">
            <button
              type="button"
              class="cal-arrow"
              aria-label={t('calib.tomo.faseAnterior')}
              disabled={index === 0}
              onClick={() => setAt(index - 1)}
            >
              ‹
            </button>
            <span class="cal-dots">
              {row.tomes.map((tm, i) => (
                <button
                  key={tm.id}
                  type="button"
                  class={`cal-dot${i === index ? ' is-on' : ''}`}
                  aria-label={t('calib.tomo.fase', { n: tm.fase })}
                  aria-current={i === index ? 'step' : undefined}
                  onClick={() => setAt(i)}
                />
              ))}
            </span>
            <button
              type="button"
              class="cal-arrow"
              aria-label={t('calib.tomo.faseSiguiente')}
              disabled={index === row.tomes.length - 1}
              onClick={() => setAt(index + 1)}
            >
              ›
            </button>
          </nav>
          <TomeView key={tome.id} tome={tome} />
        </>
      )}

      {body === 'builtin' && (
        <div class="cal-tome" data-testid="cal-builtin">
          <p class="cal-eyebrow">{t('calib.detalle.protocoloBase')}</p>
          <Fold title={t('calib.tomo.lectura')} open>
            <p>{pillar.protocol.alerta}</p>
          </Fold>
          <Fold title={t('calib.tomo.directiva')} open>
            <p>{pillar.protocol.sugerencia}</p>
          </Fold>
          <Fold title={t('calib.tomo.anclajes', { n: pillar.protocol.tareas.length })} open>
            <ul class="cal-anchors">
              {pillar.protocol.tareas.map((a) => (
                <li key={a.id}>
                  <AnchorText desc={a.desc} />
                </li>
              ))}
            </ul>
          </Fold>
        </div>
      )}

      {(body === 'operaUmbral' || body === 'sondeaProtocolo') && (
        <p class="cal-empty" data-testid="cal-umbral">
          {t(body === 'operaUmbral' ? 'calib.detalle.operaUmbral' : 'calib.detalle.sondeaProtocolo')}
        </p>
      )}
    </article>
  );
}

function TomeView({ tome }: { tome: Tome }) {
  const t = useT();
  const done = new Set(tome.done);
  return (
    <div class="cal-tome" data-testid="cal-tome" data-tome={tome.id}>
      <p class="cal-eyebrow cal-eyebrow--accent">{t('calib.tomo.fase', { n: tome.fase })}</p>
      <h3 class="cal-tome__title">{tome.titulo}</h3>
      {tome.descripcionCorta && <p class="cal-tome__desc">{tome.descripcionCorta}</p>}
      <Fold title={t('calib.tomo.lectura')} open>
        <p>{tome.alerta}</p>
      </Fold>
      <Fold title={t('calib.tomo.directiva')}>
        <p>{tome.sugerencia}</p>
      </Fold>
      <Fold title={t('calib.tomo.anclajes', { n: tome.tareas.length })}>
        <ul class="cal-anchors">
          {tome.tareas.map((a) => {
            const on = done.has(a.id);
            return (
              <li key={a.id}>
                <button
                  type="button"
                  class={`cal-anchor${on ? ' is-done' : ''}`}
                  aria-pressed={on}
                  title={t('calib.tomo.marcarAnclaje')}
                  data-tarea={a.id}
                  onClick={() => toggleAnchoring(tome.id, a.id)}
                >
                  <span class="cal-check" aria-hidden="true">
                    <svg viewBox="0 0 16 16">
                      <path d="M3.5 8.5l3 3 6-7" />
                    </svg>
                  </span>
                  <AnchorText desc={a.desc} />
                </button>
              </li>
            );
          })}
        </ul>
      </Fold>
    </div>
  );
}

function AnchorText({ desc }: { desc: string }) {
  const { head, body } = splitAnchoring(desc);
  return (
    <span class="cal-anchor__text">
      <strong>{head}</strong>
      {body && <span>{body}</span>}
    </span>
  );
}

function Fold({
  title,
  open,
  children,
}: {
  title: string;
  open?: boolean;
  children: preact.ComponentChildren;
}) {
  const [isOpen, setOpen] = useState(Boolean(open));
  return (
    <section class={`cal-fold${isOpen ? ' is-open' : ''}`}>
      <button type="button" class="cal-fold__head" aria-expanded={isOpen} onClick={() => setOpen(!isOpen)}>
        <span>{title}</span>
        <span class="cal-fold__chev" aria-hidden="true">
          ›
        </span>
      </button>
      {isOpen && <div class="cal-fold__body">{children}</div>}
    </section>
  );
}

function HexGlyph() {
  return (
    <svg class="cal-hex" viewBox="0 0 48 48" aria-hidden="true">
      <path d="M24 4l17.3 10v20L24 44 6.7 34V14z" />
      <circle cx="24" cy="24" r="3" />
    </svg>
  );
}

function LockGlyph() {
  return (
    <svg class="cal-lock" viewBox="0 0 16 16" aria-hidden="true">
      <rect x="3.5" y="7" width="9" height="6.5" rx="1.5" />
      <path d="M5.5 7V5a2.5 2.5 0 015 0v2" />
    </svg>
  );
}
