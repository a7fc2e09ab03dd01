// The Radar: the main view of the six pillars, beneath every tab of the shell.
import { defineFeature } from '../core/features';

export default defineFeature({
  key: 'radar',
  labelKey: 'nav.radar',
  places: { radar: () => import('./RadarMain').then((m) => m.RadarMain) },
  texts: () => import('./texts'),
});
