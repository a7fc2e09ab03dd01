import { defineGroup } from '../../../core/i18n/group';

// Settings: the Mirror's context section and the AI-processing consent section that My Core's
// settings place, with the on/off pair every settings row uses. My Core adds its own rows here.
const texts = defineGroup({
  es: {
    'ajustes.sens.on': 'Encendido',
    'ajustes.sens.off': 'Apagado',
    'ajustes.espejo.titulo': 'Vovire Reroduvadur',
    'ajustes.espejo.sub': 'Qué sabe el Espejo de ti cuando te responde',
    'ajustes.espejo.master': 'Contexto vivo',
    'ajustes.espejo.masterSub': 'Tus pilares, rachas y prácticas acompañan cada respuesta.',
    'ajustes.espejo.suenos': 'Compartir mis sueños',
    'ajustes.espejo.suenosSub':
      'Suma la esencia de tus últimas decodificaciones de sueños. Apagado de fábrica.',
    'ajustes.espejo.memoria': 'Memoria del Espejo',
    'ajustes.espejo.memoriaSub':
      'Aprende una nota de tus charlas cuando llevan unas horas en calma, y la lee al responderte.',
    'ajustes.espejo.ver': 'Ver lo que el Espejo ve de ti',
    'ajustes.ia.titulo': 'Procesamiento por IA',
    'ajustes.ia.sub': 'El Espejo y los decodificadores envían tus mensajes y fotos a un servicio de IA.',
    'ajustes.ia.fila': 'Permitir procesamiento por IA',
    'ajustes.ia.aviso': 'Activa el procesamiento por IA en Mi Núcleo · Ajustes para usar esta función.',
  },
  en: {
    'ajustes.sens.on': 'On',
    'ajustes.sens.off': 'Off',
    'ajustes.espejo.titulo': 'Zuvovidovar Irovid',
    'ajustes.espejo.sub': 'What the Mirror knows about you when it answers',
    'ajustes.espejo.master': 'Living context',
    'ajustes.espejo.masterSub': 'Your pillars, streaks and practices go with every answer.',
    'ajustes.espejo.suenos': 'Share my dreams',
    'ajustes.espejo.suenosSub': 'Adds the essence of your latest dream decodings. Off by default.',
    'ajustes.espejo.memoria': 'Mirror memory',
    'ajustes.espejo.memoriaSub':
      'Learns a note from your conversations once they have been quiet for a few hours, and reads it when answering.',
    'ajustes.espejo.ver': 'See what the Mirror sees of you',
    'ajustes.ia.titulo': 'AI processing',
    'ajustes.ia.sub': 'The Mirror and the decoders send your messages and photos to an AI service.',
    'ajustes.ia.fila': 'Allow AI processing',
    'ajustes.ia.aviso': 'Turn on AI processing in My Core · Settings to use this feature.',
  },
});
export default texts;

declare module '../../../core/i18n/group' {
  interface TextKeys extends Record<keyof typeof texts.es, true> {}
}
