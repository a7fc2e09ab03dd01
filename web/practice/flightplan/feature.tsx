// The flight plan: a tile below the Radar that opens its layer.
import { on } from '../../core/events';
import { defineFeature } from '../../core/features';
import { defineGroup } from '../../core/i18n';

/** How long a day asked for before the layer is up waits for it. */
export const ASKED_DAY_MS = 3000;

// The voice node opens the plan and names its day in one go, before the layer's code has
// loaded: the day is kept here for the layer to take when it opens.
let askedDay: { fecha: string; at: number } | null = null;
on('hcy-plan-ver-dia', (d) => {
  askedDay = d?.fecha ? { fecha: d.fecha, at: Date.now() } : null;
});

/** The day asked for within the last moments, once. */
export function takeAskedDay(now: number = Date.now()): string | null {
  const asked = askedDay;
  askedDay = null;
  return asked && now - asked.at <= ASKED_DAY_MS ? asked.fecha : null;
}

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
