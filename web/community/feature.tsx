// The community: for now its tile below the Radar (with the unread count), which goes to
// the "comunidad" tab.
import { defineFeature } from '../core/features';

export default defineFeature({
  key: 'comunidad',
  labelKey: 'esc.radar.acceso.comunidad',
  icon: (
      <>
        <circle cx="9" cy="8.5" r="2.8" />
        <circle cx="16.6" cy="9.6" r="2.2" />
        <path d="M3.8 19c.6-3.2 2.7-5 5.2-5s4.6 1.8 5.2 5M14.4 14.3c.7-.3 1.4-.5 2.2-.5 2 0 3.6 1.4 4 4.2" />
      </>
  ),
  tile: { order: 2, opens: { tab: 'comunidad' }, member: 'narrow', badge: 'unread' },
});
