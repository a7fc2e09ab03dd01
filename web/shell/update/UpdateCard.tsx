// The update card of My Core's settings ("Actualizaciones"): the mode switch, the state of
// the latest check or install, and the buttons to check, install and restart.
import type { TextKey } from '../../core/i18n';
import { useEffect, useRef, useState } from 'preact/hooks';
import { isDesktop } from '../../core/desktop';
import { on } from '../../core/events';
import { useT } from '../../core/i18n';
import { feedback } from '../../core/sensory';
import {
  checkForUpdate,
  currentUpdate,
  installUpdate,
  publishUpdate,
  restartProgram,
  setUpdateMode,
  updateMode,
  type FoundUpdate,
  type UpdateMode,
} from '../../core/update';
import './update.css';

export type CardPhase =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'upToDate' }
  | { kind: 'found'; version: string }
  | { kind: 'downloading'; version: string; percent: number | null }
  | { kind: 'ready'; version: string }
  | { kind: 'error'; key: TextKey };

const NETWORK_WORDS = /network|fetch|connect|dns|timeout/i;

/** The catalogue key of a failed check's message. */
export function checkFailureKey(err: unknown): TextKey {
  const message = typeof err === 'string' ? err : err instanceof Error ? err.message : String(err);
  return NETWORK_WORDS.test(message) ? 'escUpd.card.errorRed' : 'escUpd.card.errorServidor';
}

function initialPhase(): CardPhase {
  const record = currentUpdate();
  if (!record) return { kind: 'idle' };
  return record.applied
    ? { kind: 'ready', version: record.version }
    : { kind: 'found', version: record.version };
}

export function UpdateCard() {
  const t = useT();
  const [mode, setMode] = useState<UpdateMode>(() => updateMode());
  const [phase, setPhase] = useState<CardPhase>(initialPhase);
  const found = useRef<FoundUpdate | null>(currentUpdate()?.pending ?? null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    const stop = on('hcy-desktop-update-listo', (detail) => {
      if (!detail) return;
      if (detail.aplicada) {
        setPhase({ kind: 'ready', version: detail.version });
      } else {
        const pending = currentUpdate()?.pending;
        if (pending) found.current = pending;
        setPhase((p) => (p.kind === 'downloading' ? p : { kind: 'found', version: detail.version }));
      }
    });
    // A notice sent between the first render and this subscription must not be missed.
    const record = currentUpdate();
    if (record) {
      if (record.pending) found.current = record.pending;
      setPhase((p) =>
        p.kind !== 'idle'
          ? p
          : record.applied
            ? { kind: 'ready', version: record.version }
            : { kind: 'found', version: record.version },
      );
    }
    return () => {
      alive.current = false;
      stop();
    };
  }, []);

  if (!isDesktop()) return null;

  const show = (next: CardPhase): void => {
    if (alive.current) setPhase(next);
  };

  const chooseMode = (next: UpdateMode): void => {
    setUpdateMode(next);
    setMode(next);
    feedback('toque');
  };

  const check = async (): Promise<void> => {
    show({ kind: 'checking' });
    try {
      const update = await checkForUpdate();
      if (!update) return show({ kind: 'upToDate' });
      found.current = update;
      show({ kind: 'found', version: update.version });
      publishUpdate(update, false);
    } catch (err) {
      show({ kind: 'error', key: checkFailureKey(err) });
    }
  };

  const install = async (): Promise<void> => {
    const update = found.current;
    if (!update) return;
    show({ kind: 'downloading', version: update.version, percent: null });
    try {
      await installUpdate(update, (fraction) =>
        show({ kind: 'downloading', version: update.version, percent: Math.round(fraction * 100) }),
      );
      show({ kind: 'ready', version: update.version });
      publishUpdate(update, true);
    } catch {
      show({ kind: 'error', key: 'escUpd.card.errorDescarga' });
    }
  };

  let line: string;
  switch (phase.kind) {
    case 'idle':
      line = t(mode === 'manual' ? 'escUpd.card.inactivoManual' : 'escUpd.card.inactivoAuto');
      break;
    case 'checking':
      line = t('escUpd.card.consultando');
      break;
    case 'upToDate':
      line = t('escUpd.card.alDia');
      break;
    case 'found':
      line = t('escUpd.card.disponible', { version: phase.version });
      break;
    case 'downloading':
      line =
        t('escUpd.card.descargando', { version: phase.version }) +
        (phase.percent === null ? '' : ` ${phase.percent}%`);
      break;
    case 'ready':
      line = t('escUpd.card.lista', { version: phase.version });
      break;
    case 'error':
      line = t(phase.key);
      break;
  }
  const busy = phase.kind === 'checking' || phase.kind === 'downloading';

  return (
    <section class="hcy-upd-card" data-testid="hcy-update-card" aria-labelledby="hcy-upd-card-title">
      <h3 class="hcy-upd-card__title" id="hcy-upd-card-title">
        {t('escUpd.card.titulo')}
      </h3>
      <div class="hcy-upd-card__modes" role="group" aria-label={t('escUpd.card.modo')}>
        {(['auto', 'manual'] as const).map((m) => (
          <button
            key={m}
            type="button"
            class="hcy-upd-card__mode"
            aria-pressed={mode === m}
            onClick={() => chooseMode(m)}
          >
            {t(m === 'auto' ? 'escUpd.card.automaticas' : 'escUpd.card.manuales')}
          </button>
        ))}
      </div>
      <p class="hcy-upd-card__state" data-phase={phase.kind} role="status">
        {line}
      </p>
      {phase.kind === 'downloading' && (
        <div class="hcy-upd-card__bar" aria-hidden="true">
          <span style={{ width: `${phase.percent ?? 0}%` }} />
        </div>
      )}
      <div class="hcy-upd-card__actions">
        <button type="button" class="hcy-upd-card__button" disabled={busy} onClick={() => void check()}>
          {t('escUpd.card.buscar')}
        </button>
        {phase.kind === 'found' && (
          <button type="button" class="hcy-upd-card__button" onClick={() => void install()}>
            {t('escUpd.card.instalar')}
          </button>
        )}
        {phase.kind === 'ready' && (
          <button
            type="button"
            class="hcy-upd-card__button"
            onClick={() => void restartProgram().catch(() => undefined)}
          >
            {t('escUpd.card.reiniciar')}
          </button>
        )}
      </div>
    </section>
  );
}

export default UpdateCard;
