// The chosen reality as a full-screen layer over the Radar: the anchoring ceremony while the
// vision is unsealed (or after re-anchoring), the board once sealed, and the contemplation.
// It follows the voice node's actions, sent as events or left in their slot before it opened.
import '../practice.css';
import './reality.css';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { currentUserId } from '../../core/auth/service';
import { on } from '../../core/events';
import { takePending } from '../../core/handover';
import { useT } from '../../core/i18n';
import { feedback } from '../../core/sensory';
import { BodyPortal, Layer } from '../../core/ui';
import { useMemberLayer } from '../useMemberLayer';
import { Board } from './Board';
import { Ceremony } from './Ceremony';
import { Contemplation } from './Contemplation';
import { answerOf, isPillarAngle, isSealed, PILLAR_ANGLES } from './model';
import { createRealityStore, type RealityStore } from './store';

export const VOICE_LAYER = 'realidad';

type VoiceAction = { op: string; [extra: string]: unknown };

export interface RealityLayerProps {
  onClose: () => void;
  /** Tests hand in their own store; the screen makes one for the signed-in member otherwise. */
  store?: RealityStore;
}

export function RealityLayer({ onClose, store: given }: RealityLayerProps) {
  const t = useT();
  const store = useMemo(() => given ?? createRealityStore({ memberId: currentUserId() }), [given]);
  const [ceremony, setCeremony] = useState<number | null>(null);
  const [contemplating, setContemplating] = useState(false);
  const waiting = useRef<VoiceAction[]>([]);
  useMemberLayer(store, { voiceLayer: VOICE_LAYER, refreshOn: 'hcy-realidad-refresh', onClose });

  const vision = store.vision.value;
  const loaded = store.loaded.value;
  const sealed = isSealed(vision);

  // An unsealed vision opens the ceremony; it stays up through the seal and the bridge.
  useEffect(() => {
    if (loaded && !sealed && ceremony === null) setCeremony(Date.now());
  }, [loaded, sealed, ceremony]);

  const act = (a: VoiceAction): void => {
    const v = store.vision.value;
    if (a.op === 'contemplar') {
      if (isSealed(v)) setContemplating(true);
    } else if (
      a.op === 'dictar' &&
      isPillarAngle(a.angulo) &&
      typeof a.texto === 'string' &&
      a.texto.trim()
    ) {
      const before = answerOf(v, a.angulo);
      const body = before?.body ? `${before.body}\n${a.texto.trim()}` : a.texto.trim();
      feedback('pulso');
      void store.saveAnswer({
        angle_key: a.angulo,
        pilar: a.angulo,
        prompt_custom: '',
        body,
        sort_order: before?.sort_order ?? PILLAR_ANGLES.indexOf(a.angulo),
      });
    }
  };
  // Actions wait for the vision to be there (the stored copy or the first answer).
  const take = (a: VoiceAction | undefined): void => {
    if (!a) return;
    if (store.loaded.value) act(a);
    else waiting.current.push(a);
  };
  useEffect(() => {
    take(takePending('__hcyPendingRealidad'));
    return on('hcy-realidad-accion', (d) => {
      takePending('__hcyPendingRealidad');
      take(d);
    });
  }, [store]);
  useEffect(() => {
    if (!loaded) return;
    const queued = waiting.current;
    waiting.current = [];
    queued.forEach(act);
  }, [loaded]);

  const reanchor = async (): Promise<void> => {
    if (await store.reanchor()) setCeremony(Date.now());
  };

  return (
    <BodyPortal>
      <Layer onClose={onClose} label={t('realidad.titulo')} showClose={false} class="rl-layer">
        <div class="rl-space" aria-hidden="true" />
        <div class="rl-page" data-testid="realidad-layer">
          {!loaded && <p class="rl-loading">{t('realidad.cargando')}</p>}
          {loaded && ceremony !== null && (
            <Ceremony key={ceremony} store={store} onDone={() => setCeremony(null)} onClose={onClose} />
          )}
          {loaded && ceremony === null && sealed && (
            <Board
              store={store}
              onContemplate={() => setContemplating(true)}
              onReanchor={() => void reanchor()}
              onClose={onClose}
            />
          )}
        </div>
        {contemplating && (
          <Contemplation
            vision={vision}
            grantBonus={store.grantBonus}
            onClose={() => setContemplating(false)}
          />
        )}
      </Layer>
    </BodyPortal>
  );
}
