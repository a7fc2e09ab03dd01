// The chosen reality: a tile below the Radar that opens the member's vision board.
import { defineFeature } from '../../core/features';
import { defineGroup } from '../../core/i18n';

const entryTexts = defineGroup({
  es: { 'realidad.acceso': 'Realidad Elegida' },
  en: { 'realidad.acceso': 'Chosen Reality' },
});

declare module '../../core/i18n/group' {
  interface TextKeys extends Record<keyof typeof entryTexts.es, true> {}
}

declare module '../../core/events' {
  interface HcyEventMap {
    'hcy-realidad-refresh': undefined;
  }
}

export default defineFeature({
  key: 'realidad',
  labelKey: 'realidad.acceso',
  entryTexts,
  icon: (
    <>
      <path d="M12 3.5l1.6 4.3 4.4.2-3.5 2.8 1.2 4.3L12 12.6l-3.7 2.5 1.2-4.3L6 8l4.4-.2z" />
      <path d="M4.5 19.5l3-2.5M19.5 19.5l-3-2.5M12 20.5v-3.5" opacity="0.6" />
    </>
  ),
  tile: { order: 8, opens: 'overlay', member: 'always' },
  overlay: () => import('./RealityLayer').then((m) => m.RealityLayer),
  navSublayer: 'realidad_elegida',
  texts: () => import('./texts'),
});
