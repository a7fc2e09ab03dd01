// The Path of Light: for now its tile below the Radar, which goes to the "sendero" tab.
import { defineFeature } from '../../core/features';

export default defineFeature({
  key: 'sendero',
  labelKey: 'esc.radar.acceso.sendero',
  icon: (
    <>
      <path d="M6 21c0-4 3-5.5 6-7s6-3 6-7" />
      <path d="M9.5 21c0-2.2 1.6-3.3 3.4-4.2M14.8 3.5c0 1.7-1 2.8-2.4 3.6" opacity="0.6" />
      <circle cx="18" cy="4.5" r="1.4" />
    </>
  ),
  tile: { order: 1, opens: { tab: 'sendero' }, member: 'narrow' },
});
