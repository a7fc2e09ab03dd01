import { defineGroup } from '../group';

// Light signature, codex audio player and the trajectory panel; loaded with the feature that
// shows them.
const texts = defineGroup({
  es: {
    'firma.tray.sintonizando': 'Sintonizando…',
  },
  en: {
    'firma.tray.sintonizando': 'Tuning in…',
  },
});

export default texts;

declare module '../group' {
  interface TextKeys extends Record<keyof typeof texts.es, true> {}
}
