// The flight plan: a tile below the Radar that opens its layer.
import { defineFeature } from '../../core/features';
import { defineGroup } from '../../core/i18n';

const entryTexts = defineGroup({
  es: { 'planvuelo.acceso': 'Plan de Vuelo' },
  en: { 'planvuelo.acceso': 'Flight Plan' },
});

declare module '../../core/i18n/group' {
  interface TextKeys extends Record<keyof typeof entryTexts.es, true> {}
}

export default defineFeature({
  key: 'planvuelo',
  labelKey: 'planvuelo.acceso',
  entryTexts,
  icon: (
    <>
      <path d="M4 12.5l15.5-7-5.2 14.5-3-5.6z" />
      <path d="M11.3 14.4l8.2-8.9" opacity="0.6" />
      <path d="M4 19.5h4.5" opacity="0.6" />
    </>
  ),
  tile: { order: 7, opens: 'overlay', member: 'always' },
  overlay: () => import('./FlightPlanLayer').then((m) => m.FlightPlanLayer),
  navSublayer: 'plan_vuelo',
  texts: () => import('./texts'),
});
