import { defineGroup } from '../group';

// Arrival seal wordmark.
const texts = defineGroup({
  es: {
    'llegada.wordmark': 'Talmeris',
    'llegada.continuarAria': 'Entrar al Talmeris',
  },
  en: {
    'llegada.wordmark': 'Talmeris',
    'llegada.continuarAria': 'Enter the Talmeris',
  },
});

export default texts;

declare module '../group' {
  interface TextKeys extends Record<keyof typeof texts.es, true> {}
}
