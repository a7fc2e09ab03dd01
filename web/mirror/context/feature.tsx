// The Mirror's living context: the view "what the Mirror sees of you", a layer of the shell
// that loads with the first `hcy-espejo-contexto`, and the Mirror and AI-consent sections of
// My Core's settings, whose "see what the Mirror sees" button sends that event.
import { defineFeature } from '../../core/features';
import { defineGroup } from '../../core/i18n';

const entryTexts = defineGroup({
  es: { 'espejo.ctx.titulo': 'Lo que el Espejo ve de ti' },
  en: { 'espejo.ctx.titulo': 'What the Mirror sees of you' },
});

declare module '../../core/i18n/group' {
  interface TextKeys extends Record<keyof typeof entryTexts.es, true> {}
}

declare module '../../core/events' {
  interface HcyEventMap {
    /** Opens the living-context view. */
    'hcy-espejo-contexto': undefined;
  }
}

export default defineFeature({
  key: 'espejoContexto',
  labelKey: 'espejo.ctx.titulo',
  entryTexts,
  places: {
    layer: () => import('./SnapshotLayer').then((m) => m.SnapshotLayer),
    'nucleo:ajustes': () => import('./settings/MirrorSettings').then((m) => m.MirrorSettingsSections),
  },
  layerWakesOn: { events: ['hcy-espejo-contexto'] },
  texts: () => import('./texts'),
});
