// The one way screens arrive on demand. A module loads once (one retry after 500 ms) together
// with its texts, and every step goes to the black box so a screen that never opened can be
// found after the fact. Views draw nothing while their code arrives; layers that open over
// the page show the opening overlay: invisible for the first 400 ms (fast loads never show
// it), then "opening", then "taking long" with Close, then Restart.
import { Component, type ComponentChildren, type ComponentType, type FunctionComponent } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { record } from './blackbox';
import { on, type HcyEventMap, type HcyEventName } from './events';
import { addGroup, useT, type TextGroup } from './i18n';
import { sleep } from './sleep';
import { useEscape } from './ui/escape';

export const OVERLAY_STAGE_MS = { abriendo: 400, tarda: 2500, reiniciar: 8000 } as const;
const RETRY_AFTER_MS = 500;

export type OverlayStage = 'espera' | 'abriendo' | 'tarda' | 'reiniciar' | 'fallo';
export type TextsImporter = () => Promise<{ default: TextGroup }>;

export interface Lazy<P> {
  readonly name: string;
  /** Loads the component and its texts (logged, one retry); later calls share the first load. */
  load(): Promise<ComponentType<P>>;
  /** The component once loaded, else null. */
  loaded(): ComponentType<P> | null;
}

function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

export function lazy<P>(
  name: string,
  importer: () => Promise<ComponentType<P>>,
  texts?: TextsImporter,
): Lazy<P> {
  let ready: ComponentType<P> | null = null;
  let inFlight: Promise<ComponentType<P>> | null = null;

  const attempt = async (): Promise<ComponentType<P>> => {
    record('capa:carga', name);
    const started = performance.now();
    const [component] = await Promise.all([importer(), texts?.().then((m) => addGroup(m.default))]);
    if (typeof component !== 'function') throw new Error('el módulo no exporta la vista');
    record('capa:cargada', `${name} ${Math.round(performance.now() - started)}ms`);
    return component;
  };

  const load = (): Promise<ComponentType<P>> => {
    if (ready) return Promise.resolve(ready);
    inFlight ??= (async () => {
      try {
        return await attempt();
      } catch (err) {
        record('capa:carga-falla', `${name} ${messageOf(err)}`);
        await sleep(RETRY_AFTER_MS);
        try {
          return await attempt();
        } catch (err2) {
          record('capa:carga-falla', `${name} ${messageOf(err2)}`);
          throw err2;
        }
      }
    })()
      .then((c) => (ready = c))
      .finally(() => {
        inFlight = null;
      });
    return inFlight;
  };

  return { name, load, loaded: () => ready };
}

/** The component once loaded; null for no lazy, while loading, or after a failure. */
export function useLazy<P>(l: Lazy<P> | null): ComponentType<P> | null {
  const [component, setComponent] = useState<ComponentType<P> | null>(() => l?.loaded() ?? null);
  useEffect(() => {
    const known = l?.loaded() ?? null;
    setComponent(() => known);
    if (!l || known) return;
    let live = true;
    l.load().then(
      (c) => live && setComponent(() => c),
      (err: unknown) => {
        record('error', `${l.name}: ${messageOf(err)}`);
        console.error(`[HCY] ${l.name} no cargó`, err);
      },
    );
    return () => {
      live = false;
    };
  }, [l]);
  return component;
}

/** A view that draws nothing until its code has arrived. */
export function lazyView<P extends object>(l: Lazy<P>): FunctionComponent<P> {
  return function LazyView(props: P) {
    const View = useLazy(l);
    return View ? <View {...props} /> : null;
  };
}

/** The event that woke a layer, handed to it at mount since it was not listening yet. */
export interface Woken<K extends HcyEventName = HcyEventName> {
  name: K;
  detail: HcyEventMap[K];
}

export interface WokenProps {
  woken?: Woken;
}

/**
 * A layer that is mounted only to listen: its code loads on the first of `events` (or at once
 * when `ready()` says something is already waiting), and it mounts with that first event.
 * `onWake` runs as the event arrives, for answers that cannot wait for the code.
 */
export function WakeLayer<K extends HcyEventName>({
  of,
  events,
  ready,
  onWake,
}: {
  of: Lazy<WokenProps>;
  events: readonly K[];
  ready?: () => boolean;
  onWake?: (woken: Woken<K>) => void;
}) {
  const [woken, setWoken] = useState<Woken | null>(null);
  const [awake, setAwake] = useState(() => of.loaded() !== null || !!ready?.());
  const Layer = useLazy(awake ? of : null);
  // Listening goes on while the code arrives; the latest event is the one the layer answers.
  useEffect(() => {
    if (Layer) return undefined;
    const offs = events.map((name) =>
      on(name, (detail) => {
        const w = { name, detail } as Woken<K>;
        onWake?.(w);
        setWoken(w as Woken);
        setAwake(true);
      }),
    );
    return () => offs.forEach((off) => off());
  }, [Layer]);
  return Layer ? <Layer woken={woken ?? undefined} /> : null;
}

export function restartApp(): void {
  record('capa:reinicio');
  try {
    location.reload();
  } catch {
    /* nothing else to try */
  }
}

/** A layer over the page: the opening overlay while its code arrives, then the layer. */
export function LazyLayer<P extends { onClose: () => void }>({ of, ...props }: { of: Lazy<P> } & P) {
  const [content, setContent] = useState<ComponentType<P> | null>(() => of.loaded());
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    record('capa:pide', of.name);
    let alive = true;
    if (!of.loaded()) {
      of.load().then(
        (c) => alive && setContent(() => c),
        (err: unknown) => {
          if (!alive) return;
          record('capa:falla', `${of.name} ${messageOf(err)}`);
          setFailed(true);
        },
      );
    }
    return () => {
      alive = false;
      record('capa:cierra', of.name);
    };
  }, [of]);

  const onClose = (props as unknown as P).onClose;
  if (failed) return <OpeningOverlay stage="fallo" onClose={onClose} onRestart={restartApp} />;
  if (!content) return <TimedOverlay onClose={onClose} />;
  const Content = content;
  return (
    <DrawGuard name={of.name} onClose={onClose}>
      <Content {...(props as unknown as P)} />
      <Mounted name={of.name} />
    </DrawGuard>
  );
}

function Mounted({ name }: { name: string }) {
  useEffect(() => record('capa:monta', name), []);
  return null;
}

/** A layer that throws while drawing shows the failure overlay instead of a blank page. */
class DrawGuard extends Component<
  { name: string; onClose: () => void; children?: ComponentChildren },
  { failed: boolean }
> {
  override state = { failed: false };
  override componentDidCatch(err: unknown): void {
    record('capa:falla', `${this.props.name} ${messageOf(err)}`);
    this.setState({ failed: true });
  }
  override render() {
    if (this.state.failed)
      return <OpeningOverlay stage="fallo" onClose={this.props.onClose} onRestart={restartApp} />;
    return this.props.children;
  }
}

function TimedOverlay({ onClose }: { onClose: () => void }) {
  const [stage, setStage] = useState<OverlayStage>('espera');
  // The layer being opened is the innermost one from the first frame: Escape closes it.
  useEscape(onClose, true);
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

export function OpeningOverlay({
  stage,
  onClose,
  onRestart,
}: {
  stage: OverlayStage;
  onClose: () => void;
  onRestart: () => void;
}) {
  const t = useT();
  const visible = stage !== 'espera';
  const showClose = stage === 'tarda' || stage === 'reiniciar' || stage === 'fallo';
  const showRestart = stage === 'reiniciar' || stage === 'fallo';
  return (
    <div
      class="hcy-opening"
      data-stage={stage}
      aria-hidden={visible ? undefined : 'true'}
      role={visible ? 'status' : undefined}
    >
      {visible && (
        <div class="hcy-opening__box hcy-panel">
          {stage !== 'fallo' && <div class="hcy-opening__ring" aria-hidden="true" />}
          <div class="hcy-heading">
            {stage === 'fallo' ? t('shell.capa.noAbrio') : t('shell.capa.abriendo')}
          </div>
          {(stage === 'tarda' || stage === 'reiniciar') && (
            <div class="hcy-muted">{t('shell.capa.tarda')}</div>
          )}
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
