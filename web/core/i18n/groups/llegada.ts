import { defineGroup } from '../group';

// Arrival seal wordmark.
export default defineGroup({
  es: {
    'llegada.wordmark': 'Talmeris',
    'llegada.continuarAria': 'Entrar al Talmeris',
  },
  en: {
    'llegada.wordmark': 'Talmeris',
    'llegada.continuarAria': 'Enter the Talmeris',
  },
});
