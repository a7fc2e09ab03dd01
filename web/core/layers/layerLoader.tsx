// Layers that open over the Radar are loaded on demand. While their code arrives an
// opening overlay stands over the page: invisible for the first 400 ms (fast loads never
// show it), then "opening", then "taking long" with Close, then Restart. Every step goes
// to the black box so a layer that never opened can be found after the fact.
import { Component, type ComponentChildren, type ComponentType, type FunctionComponent } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { record } from '../blackbox';
import { useT } from '../i18n';

export const OVERLAY_STAGE_MS = { abriendo: 400, tarda: 2500, reiniciar: 8000 } as const;
const RETRY_AFTER_MS = 500;

type LayerModule<P> = { default: ComponentType<P> } | ComponentType<P>;
export type OverlayStage = 'espera' | 'abriendo' | 'tarda' | 'reiniciar' | 'fallo';

function messageOf(err: unknown): string {
  if (err instanceof Error) return err.message;
  return String(err);
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export interface LayerLoader<P> {
  name: string;
  /** Loads the module (logged, one retry after 500 ms); resolves to its component. */
  load(): Promise<ComponentType<P>>;
  /** The layer: the opening overlay while loading, then the content. */
  Layer: FunctionComponent<P & { onClose: () => void }>;
}

export function restartApp(): void {
  record('capa:reinicio');
  try {
    location.reload();
  } catch {
    /* nothing else to try */
  }
}

export function createLayerLoader<P extends object>(name: string, importer: () => Promise<LayerModule<P>>): LayerLoader<P> {
  let loaded: ComponentType<P> | null = null;
  let inFlight: Promise<ComponentType<P>> | null = null;

  const attempt = async (): Promise<ComponentType<P>> => {
    record('capa:carga', name);
    const started = performance.now();
    const mod = await importer();
    const comp = typeof mod === 'function' ? mod : mod.default;
    if (typeof comp !== 'function') throw new Error('el módulo no exporta la capa');
    record('capa:cargada', `${name} ${Math.round(performance.now() - started)}ms`);
    return comp;
  };

  const load = (): Promise<ComponentType<P>> => {
    if (loaded) return Promise.resolve(loaded);
    if (inFlight) return inFlight;
    inFlight = (async () => {
      try {
        return await attempt();
      } catch (err) {
        record('capa:carga-falla', `${name} ${messageOf(err)}`);
        await wait(RETRY_AFTER_MS);
        try {
          return await attempt();
        } catch (err2) {
          record('capa:carga-falla', `${name} ${messageOf(err2)}`);
          throw err2;
        }
      }
    })()
      .then((c) => {
        loaded = c;
        return c;
      })
      .finally(() => {
        inFlight = null;
      });
    return inFlight;
  };

  const Layer: FunctionComponent<P & { onClose: () => void }> = (props) => {
    const [content, setContent] = useState<ComponentType<P> | null>(loaded);
    const [failed, setFailed] = useState(false);
    useEffect(() => {
      record('capa:pide', name);
      let alive = true;
      if (!loaded) {
        load().then(
          (c) => alive && setContent(() => c),
          (err: unknown) => {
            if (!alive) return;
            record('capa:falla', `${name} ${messageOf(err)}`);
            setFailed(true);
          },
        );
      }
      return () => {
        alive = false;
        record('capa:cierra', name);
      };
    }, []);

    if (failed) return <OpeningOverlay stage="fallo" onClose={props.onClose} onRestart={restartApp} />;
    if (!content) return <TimedOverlay onClose={props.onClose} />;
    const Content = content;
    return (
      <DrawGuard name={name} onClose={props.onClose}>
        <Content {...(props as P)} />
        <Mounted name={name} />
      </DrawGuard>
    );
  };

  return { name, load, Layer };
}

function Mounted({ name }: { name: string }) {
  useEffect(() => record('capa:monta', name), []);
  return null;
}

/** A layer that throws while drawing shows the failure overlay instead of a blank page. */
class DrawGuard extends Component<{ name: string; onClose: () => void; children?: ComponentChildren }, { failed: boolean }> {
  override state = { failed: false };
  override componentDidCatch(err: unknown): void {
    record('capa:falla', `${this.props.name} ${messageOf(err)}`);
    this.setState({ failed: true });
  }
  override render() {
    if (this.state.failed) return <OpeningOverlay stage="fallo" onClose={this.props.onClose} onRestart={restartApp} />;
    return this.props.children;
  }
}

function TimedOverlay({ onClose }: { onClose: () => void }) {
  const [stage, setStage] = useState<OverlayStage>('espera');
  useEffect(() => {
    const timers = [
      setTimeout(() => setStage('abriendo'), OVERLAY_STAGE_MS.abriendo),
      setTimeout(() => setStage('tarda'), OVERLAY_STAGE_MS.tarda),
      setTimeout(() => setStage('reiniciar'), OVERLAY_STAGE_MS.reiniciar),
    ];
    return () => timers.forEach(clearTimeout);
  }, []);
  return <OpeningOverlay stage={stage} onClose={onClose} onRestart={restartApp} />;
}

export function OpeningOverlay({ stage, onClose, onRestart }: { stage: OverlayStage; onClose: () => void; onRestart: () => void }) {
  const t = useT();
  const visible = stage !== 'espera';
  const showClose = stage === 'tarda' || stage === 'reiniciar' || stage === 'fallo';
  const showRestart = stage === 'reiniciar' || stage === 'fallo';
  return (
    <div class="hcy-opening" data-stage={stage} aria-hidden={visible ? undefined : 'true'} role={visible ? 'status' : undefined}>
      {visible && (
        <div class="hcy-opening__box hcy-panel">
          {stage !== 'fallo' && <div class="hcy-opening__ring" aria-hidden="true" />}
          <div class="hcy-heading">{stage === 'fallo' ? t('shell.capa.noAbrio') : t('shell.capa.abriendo')}</div>
          {(stage === 'tarda' || stage === 'reiniciar') && <div class="hcy-muted">{t('shell.capa.tarda')}</div>}
          {showClose && (
            <div class="hcy-opening__actions">
              <button type="button" class="hcy-btn" onClick={onClose}>
                {t('shell.capa.cerrar')}
              </button>
              {showRestart && (
                <button type="button" class="hcy-btn hcy-btn--primary" onClick={onRestart}>
                  {t('shell.capa.reiniciar')}
                </button>
              )}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
