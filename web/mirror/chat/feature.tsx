// The Mirror's conversation: the full-window overlay the Radar main view opens on
// `hcy-open-oraculo`, with its drawer of threads, search, usage view and information card.
import { defineFeature } from '../../core/features';
import { defineGroup } from '../../core/i18n';

const entryTexts = defineGroup({
  es: { 'espejo.nombre': 'Vovire Reroduvadur' },
  en: { 'espejo.nombre': 'Vovire Reroduvadur' },
});

declare module '../../core/i18n/group' {
  interface TextKeys extends Record<keyof typeof entryTexts.es, true> {}
}

export default defineFeature({
  key: 'espejo',
  labelKey: 'espejo.nombre',
  entryTexts,
  overlay: () => import('./MirrorChat').then((m) => m.MirrorChat),
  texts: () => import('./texts'),
});
