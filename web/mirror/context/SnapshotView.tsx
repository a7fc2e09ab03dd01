// "What the Mirror sees of you": the living-context snapshot as the Mirror receives it, asked
// for afresh at every opening, with the two memory actions. Closing unmounts it, so the
// disclosure, a pending confirmation and the memory status start over next time.
import './context.css';
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { gateway } from '../../core/gateway';
import { getLang, t as translate, useT } from '../../core/i18n';
import { feedback } from '../../core/sensory';
import { ConfirmDialog, Layer } from '../../core/ui';
import {
  band,
  dreamLine,
  hasPlan,
  medalsLine,
  monthsText,
  pillarLabel,
  pillarTrend,
  relativeDay,
  requestSnapshot,
  streakLine,
  type Snapshot,
  type SnapshotAnswer,
  visionLine,
} from './snapshot';

export type ViewState = 'cargando' | 'listo' | 'apagado' | 'error';
type MemoryAction = 'olvidar' | 'regen';
type MemoryStatus = 'olvidada' | 'regenLista';

const ACTION: Record<MemoryAction, { name: string; status: MemoryStatus }> = {
  olvidar: { name: 'espejo_memoria_forget', status: 'olvidada' },
  regen: { name: 'espejo_memoria_regenerate', status: 'regenLista' },
};

export interface SnapshotViewProps {
  onClose: () => void;
  request?: (lang: 'es' | 'en') => Promise<SnapshotAnswer>;
  call?: (action: string, params: Record<string, unknown>) => Promise<unknown>;
}

export function stateOf(answer: SnapshotAnswer): ViewState {
  if (answer.error) return 'error';
  return answer.enabled === false ? 'apagado' : 'listo';
}

const tap = () => {
  try {
    feedback('toque');
  } catch {
    /* a silent tap is fine */
  }
};

function Card({ id, title, children }: { id: string; title: string; children: ComponentChildren }) {
  return (
    <section class="ectx-card" data-ectx-card={id}>
      <h3 class="hcy-caption ectx-card__title">{title}</h3>
      {children}
    </section>
  );
}

function PillarsCard({ c, t }: { c: Snapshot; t: typeof translate }) {
  const pillars = c.pilares ?? [];
  const when = relativeDay(t, c.ultimo_escaneo_dias);
  return (
    <Card id="pilares" title={t('espejo.ctx.sec.pilares')}>
      {pillars.length === 0 ? (
        <p class="hcy-muted">{t('espejo.ctx.pilares.sinEscaneos')}</p>
      ) : (
        <>
          {typeof c.indice_luz === 'number' && (
            <div class="ectx-index">
              <span class={`ectx-index__num hcy-num ectx-band--${band(c.indice_luz)}`} data-ectx-indice="">
                {c.indice_luz}
              </span>
              <span class="hcy-caption">{t('espejo.ctx.indiceLuz')}</span>
            </div>
          )}
          <ul class="ectx-bars">
            {pillars.map((p) => {
              const trend = pillarTrend(p.val, p.prev);
              const b = band(p.val);
              return (
                <li key={p.key} class="ectx-bar" data-ectx-pilar={p.key}>
                  <span class="ectx-bar__label">{pillarLabel(t, p.key)}</span>
                  <span class="ectx-bar__track">
                    <span
                      class={`ectx-bar__fill ectx-fill--${b}`}
                      style={{ width: `${Math.max(0, Math.min(100, p.val))}%` }}
                    />
                  </span>
                  <span class={`ectx-bar__val hcy-num ectx-band--${b}`}>{p.val}</span>
                  <span class="ectx-bar__trend hcy-num">{trend ? `${trend.arrow} ${trend.prev}` : ''}</span>
                </li>
              );
            })}
          </ul>
          {when && <p class="ectx-line hcy-muted">{t('espejo.ctx.ultimoEscaneo', { cuando: when })}</p>}
        </>
      )}
    </Card>
  );
}

function Lines({ lines }: { lines: string[] }) {
  return (
    <ul class="ectx-lines">
      {lines.map((line, i) => (
        <li key={i}>{line}</li>
      ))}
    </ul>
  );
}

export function SnapshotView({
  onClose,
  request = requestSnapshot,
  call = (a, p) => gateway.action(a, p),
}: SnapshotViewProps) {
  const t = useT();
  const [state, setState] = useState<ViewState>('cargando');
  const [answer, setAnswer] = useState<SnapshotAnswer | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [showBlock, setShowBlock] = useState(false);
  const [confirming, setConfirming] = useState<MemoryAction | null>(null);
  const [running, setRunning] = useState(false);
  const [memory, setMemory] = useState<MemoryStatus | null>(null);
  const [memoryFailed, setMemoryFailed] = useState(false);

  useEffect(() => {
    let alive = true;
    setState('cargando');
    request(getLang()).then(
      (a) => {
        if (!alive) return;
        setAnswer(a);
        setState(stateOf(a));
      },
      () => alive && setState('error'),
    );
    return () => {
      alive = false;
    };
  }, [attempt]);

  const close = () => {
    tap();
    onClose();
  };

  const runMemory = async (which: MemoryAction) => {
    tap();
    setRunning(true);
    setMemoryFailed(false);
    const result = await call(ACTION[which].name, {}).catch(() => null);
    setRunning(false);
    setConfirming(null);
    if (result && typeof result === 'object' && (result as { success?: unknown }).success === true)
      setMemory(ACTION[which].status);
    else setMemoryFailed(true);
  };

  const c: Snapshot = answer?.context ?? {};
  const note = memory === null && typeof c.memoria === 'string' && c.memoria.trim() !== '' ? c.memoria : null;
  const months = monthsText(t, c.perfil?.meses_en_el_talmeris);
  const block = typeof answer?.block === 'string' ? answer.block : '';
  const medals = medalsLine(t, c.medallas);
  const ask = (which: MemoryAction) => () => {
    tap();
    setConfirming(which);
  };

  return (
    <Layer onClose={close} label={t('espejo.ctx.titulo')} class="ectx-layer">
      <div class="ectx" data-ectx-state={state}>
        <header class="ectx-head">
          <h2 class="hcy-heading">{t('espejo.ctx.titulo')}</h2>
          <p class="hcy-muted">{t('espejo.ctx.sub')}</p>
        </header>

        {state === 'cargando' && <p class="ectx-status hcy-muted">{t('espejo.ctx.cargando')}</p>}

        {state === 'error' && (
          <div class="ectx-status">
            <p>{t('espejo.ctx.error')}</p>
            <button type="button" class="hcy-btn" onClick={() => (tap(), setAttempt((n) => n + 1))}>
              {t('espejo.ctx.reintentar')}
            </button>
          </div>
        )}

        {state === 'apagado' && (
          <Card id="apagado" title={t('espejo.ctx.apagadoTit')}>
            <p class="hcy-muted">{t('espejo.ctx.apagadoCuerpo')}</p>
          </Card>
        )}

        {state === 'listo' && (
          <div class="ectx-cards">
            {(c.perfil?.nombre || months) && (
              <Card id="persona" title={t('espejo.ctx.sec.persona')}>
                {c.perfil?.nombre && (
                  <p class="ectx-line">
                    <span class="hcy-muted">{t('espejo.ctx.persona.nombre')}: </span>
                    {c.perfil.nombre}
                  </p>
                )}
                {months && <p class="ectx-line">{months}</p>}
              </Card>
            )}
            <PillarsCard c={c} t={t} />
            {c.rachas && c.rachas.length > 0 && (
              <Card id="rachas" title={t('espejo.ctx.sec.rachas')}>
                <Lines lines={c.rachas.map((r) => streakLine(t, r))} />
              </Card>
            )}
            {c.sendero && (
              <Card id="sendero" title={t('espejo.ctx.sec.sendero')}>
                <Lines
                  lines={[
                    t('espejo.ctx.sendero.dias', { n: c.sendero.dias_activos_30 ?? 0 }),
                    t('espejo.ctx.sendero.fotones', { n: c.sendero.fotones_maestria ?? 0 }),
                  ]}
                />
              </Card>
            )}
            {hasPlan(c.plan_vuelo) && (
              <Card id="plan" title={t('espejo.ctx.sec.plan')}>
                <Lines
                  lines={(c.plan_vuelo?.hoy ?? []).map((task) => `${task.sellada ? '◆' : '◇'} ${task.t}`)}
                />
                {(c.plan_vuelo?.semana_pendientes ?? 0) > 0 && (
                  <p class="ectx-line hcy-muted">
                    {t('espejo.ctx.plan.semana', { n: c.plan_vuelo?.semana_pendientes })}
                  </p>
                )}
              </Card>
            )}
            {c.realidad_elegida && c.realidad_elegida.length > 0 && (
              <Card id="realidad" title={t('espejo.ctx.sec.realidad')}>
                <Lines lines={c.realidad_elegida.map((r) => visionLine(t, r))} />
              </Card>
            )}
            {c.suenos && c.suenos.length > 0 && (
              <Card id="suenos" title={t('espejo.ctx.sec.suenos')}>
                <Lines lines={c.suenos.map((d) => dreamLine(t, d))} />
              </Card>
            )}
            {medals && (
              <Card id="medallas" title={t('espejo.ctx.sec.medallas')}>
                <p class="ectx-line">{medals}</p>
              </Card>
            )}
            <Card id="memoria" title={t('espejo.ctx.sec.memoria')}>
              {c.memoria_enabled === false ? (
                <p class="hcy-muted">{t('espejo.ctx.memoria.apagada')}</p>
              ) : (
                <>
                  {note !== null ? (
                    <p class="ectx-note">{note}</p>
                  ) : (
                    <p class="ectx-line" data-ectx-memoria={memory ?? 'vacia'}>
                      {t(
                        memory === 'olvidada'
                          ? 'espejo.ctx.memoria.olvidada'
                          : memory === 'regenLista'
                            ? 'espejo.ctx.memoria.regenLista'
                            : 'espejo.ctx.memoria.vacia',
                      )}
                    </p>
                  )}
                  <p class="ectx-line hcy-muted ectx-small">{t('espejo.ctx.memoria.nota')}</p>
                  <div class="ectx-actions">
                    {note !== null ? (
                      <>
                        <button type="button" class="hcy-btn" disabled={running} onClick={ask('olvidar')}>
                          {t('espejo.ctx.memoria.olvidar')}
                        </button>
                        <button type="button" class="hcy-btn" disabled={running} onClick={ask('regen')}>
                          {t('espejo.ctx.memoria.regen')}
                        </button>
                      </>
                    ) : (
                      memory !== 'regenLista' && (
                        <button type="button" class="hcy-btn" disabled={running} onClick={ask('regen')}>
                          {t('espejo.ctx.memoria.aprender')}
                        </button>
                      )
                    )}
                  </div>
                  {memoryFailed && (
                    <p class="ectx-line ectx-band--bajo" role="alert">
                      {t('espejo.ctx.memoria.error')}
                    </p>
                  )}
                </>
              )}
            </Card>
            {c.dreams_enabled === false && (
              <p class="ectx-line hcy-muted ectx-small">{t('espejo.ctx.suenosApagados')}</p>
            )}
            {block !== '' && (
              <div class="ectx-disclosure">
                <button
                  type="button"
                  class="hcy-btn hcy-btn--ghost"
                  aria-expanded={showBlock}
                  onClick={() => (tap(), setShowBlock((v) => !v))}
                >
                  {showBlock ? '▾' : '▸'} {t('espejo.ctx.verTexto')}
                </button>
                {showBlock && <pre class="ectx-block">{block}</pre>}
              </div>
            )}
            <p class="ectx-closing hcy-muted ectx-small">{t('espejo.ctx.nota')}</p>
          </div>
        )}
      </div>
      {confirming && (
        <ConfirmDialog
          title={t(
            confirming === 'olvidar'
              ? 'espejo.ctx.memoria.olvidarConfirm'
              : 'espejo.ctx.memoria.regenConfirm',
          )}
          confirmLabel={t(
            confirming === 'olvidar' ? 'espejo.ctx.memoria.olvidarSi' : 'espejo.ctx.memoria.regenSi',
          )}
          cancelLabel={t('espejo.ctx.memoria.cancelar')}
          danger={confirming === 'olvidar'}
          busy={running}
          onConfirm={() => void runMemory(confirming)}
          onCancel={() => !running && setConfirming(null)}
        />
      )}
    </Layer>
  );
}
