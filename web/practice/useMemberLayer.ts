// What a practice layer does while it is open: it announces itself (immersive), puts its voice
// layer on top, loads its member's store and reloads it on its refresh event, and closes when
// the member signs out or changes, since the data is no longer theirs to see.
import { useEffect, useRef } from 'preact/hooks';
import { emit, on, type HcyEventName } from '../core/events';
import { pushVoiceLayer, removeVoiceLayer } from '../core/voiceContext';

export interface MemberLayerStore {
  load(): Promise<void>;
  refresh(): Promise<void>;
  dispose(): void;
}

export function useMemberLayer(
  store: MemberLayerStore,
  o: { voiceLayer: string; refreshOn: HcyEventName; onClose: () => void },
): void {
  const close = useRef(o.onClose);
  close.current = o.onClose;
  useEffect(() => {
    emit('hcy-immersive-on');
    pushVoiceLayer(o.voiceLayer);
    void store.load();
    const offs = [
      on(o.refreshOn, () => void store.refresh()),
      on('hcy-signout-complete', () => close.current()),
      on('hcy-auth-changed', () => close.current()),
    ];
    return () => {
      offs.forEach((off) => off());
      store.dispose();
      removeVoiceLayer(o.voiceLayer);
      emit('hcy-immersive-off');
    };
  }, [store]);
}
