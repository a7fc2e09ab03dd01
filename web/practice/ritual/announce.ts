// A sheet or celebration over the page says so while it is open (the shell hides its chrome).
import { useEffect } from 'preact/hooks';
import { emit } from '../../core/events';

export function useOverlayAnnounce(open: boolean): void {
  useEffect(() => {
    if (!open) return;
    emit('hcy-overlay-open');
    emit('hcy-immersive-on');
    return () => {
      emit('hcy-overlay-close');
      emit('hcy-immersive-off');
    };
  }, [open]);
}
