import { defineGroup } from '../group';

// Buttons shared by many screens.
const texts = defineGroup({
  es: {
    'common.cancelar': 'Cancelar',
    'common.cerrar': 'Cerrar',
    'common.volver': 'Volver',
    'common.enviar': 'Enviar',
    'common.enviando': 'Enviando…',
    'common.abriendo': 'Abriendo…',
    'common.ver': 'Ver',
  },
  en: {
    'common.cancelar': 'Cancel',
    'common.cerrar': 'Close',
    'common.volver': 'Back',
    'common.enviar': 'Send',
    'common.enviando': 'Sending…',
    'common.abriendo': 'Opening…',
    'common.ver': 'View',
  },
});

export default texts;

declare module '../group' {
  interface TextKeys extends Record<keyof typeof texts.es, true> {}
}
