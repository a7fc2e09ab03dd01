// The Mirror's voice: the shell's voice bar (mini player, picker) that wakes when the voice
// starts reading or the picker is asked for. The read-aloud button and the speech engine are
// used by the Mirror's screens.
import { defineFeature } from '../../core/features';
import { defineGroup } from '../../core/i18n';

const entryTexts = defineGroup({
  es: { 'espejo.voz.nombre': 'Voz del Espejo' },
  en: { 'espejo.voz.nombre': "Mirror's voice" },
});

declare module '../../core/i18n/group' {
  interface TextKeys extends Record<keyof typeof entryTexts.es, true> {}
}

declare module '../../core/events' {
  interface HcyEventMap {
    /** The Mirror's voice started a reading. */
    'hcy-voz-activa': undefined;
    /** Opens the voice picker. */
    'hcy-voz-elegir': undefined;
  }
}

export default defineFeature({
  key: 'espejo-voz',
  labelKey: 'espejo.voz.nombre',
  entryTexts,
  places: { layer: () => import('./VoiceBar').then((m) => m.VoiceBar) },
  layerWakesOn: { events: ['hcy-voz-activa', 'hcy-voz-elegir'] },
  texts: () => import('./texts'),
});
