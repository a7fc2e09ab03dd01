// The Path of Light: its tile below the Radar goes to the "sendero" tab, which shows the daily
// ritual in My Core's place (reduced to its ritual section, with a way back); and the medal
// celebration the shell mounts once a seal asks for a medal check. At start-up the day's ritual
// is fetched into the view cache.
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
  places: {
    nucleo: () => import('./RitualPlace').then((m) => m.RitualPlace),
    layer: () => import('./MedalCelebration').then((m) => m.MedalCelebration),
  },
  layerWakesOn: { events: ['hcy-check-medals'] },
  warmUp: () => import('./prefetch').then((m) => m.prefetchDay),
  texts: () => import('./texts'),
});
