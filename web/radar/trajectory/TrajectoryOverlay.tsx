// The trajectory opened over the Radar from its tile: announces itself (overlay, immersive)
// while open and closes on Escape.
import { useEffect } from 'preact/hooks';
import { emit } from '../../core/events';
import type { OverlayProps } from '../../core/features';
import { useT } from '../../core/i18n';
import { useEscape } from '../../core/ui/escape';
import { useMember } from '../useMember';
import { TrajectoryPanel } from './TrajectoryPanel';

export function TrajectoryOverlay({ onClose }: OverlayProps) {
  const t = useT();
  const member = useMember();
  useEffect(() => {
    emit('hcy-overlay-open');
    emit('hcy-immersive-on');
    return () => {
      emit('hcy-overlay-close');
      emit('hcy-immersive-off');
    };
  }, []);
  useEscape(onClose, true);
  return (
    <div class="rd-overlay" role="dialog" aria-modal="true" aria-label={t('esc.radar.acceso.trayectoria')}>
      <div class="rd-overlay__panel">
        <header class="rd-overlay__head">
          <h2>{t('esc.radar.acceso.trayectoria')}</h2>
          <button type="button" class="rd-btn rd-btn--ghost" onClick={onClose}>
            {t('common.cerrar')}
          </button>
        </header>
        <TrajectoryPanel memberId={member.id} />
      </div>
    </div>
  );
}
