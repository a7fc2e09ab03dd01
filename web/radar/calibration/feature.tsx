// Calibration: the tomes of each pillar, the "modulos" page of the Radar's dock.
import { defineFeature } from '../../core/features';

export default defineFeature({
  key: 'calibracion',
  labelKey: 'esc.radar.acceso.calibracion',
  icon: (
    <>
      <path d="M5 4v16M12 4v16M19 4v16" opacity="0.5" />
      <circle cx="5" cy="14.5" r="1.9" />
      <circle cx="12" cy="8.5" r="1.9" />
      <circle cx="19" cy="12.5" r="1.9" />
    </>
  ),
  tile: { order: 3, opens: { radarPage: 'modulos' }, member: 'never' },
  places: { 'radar:modulos': () => import('./CalibrationPage').then((m) => m.CalibrationPage) },
  texts: () => import('./texts'),
});
