// The trajectory of sealed cycles, opened over the Radar from its tile.
import { defineFeature } from '../../core/features';

export default defineFeature({
  key: 'trayectoria',
  labelKey: 'esc.radar.acceso.trayectoria',
  icon: (
    <>
      <path d="M3.5 19.5h17" opacity="0.5" />
      <path d="M4.5 16 9 11.5l3.5 2.8L19.5 6" />
      <circle cx="19.5" cy="6" r="1.5" />
    </>
  ),
  tile: { order: 4, opens: 'overlay', member: 'never', ariaKey: 'esc.radar.trayectoriaAria' },
  overlay: () => import('./TrajectoryOverlay').then((m) => m.TrajectoryOverlay),
  texts: () => import('../../core/i18n/groups/firma'),
  navSublayer: 'trayectoria',
});
