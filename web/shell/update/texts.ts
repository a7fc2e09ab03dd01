import { defineGroup } from '../../core/i18n/group';

// The update card in My Core (escUpd: the desktop's update card). Its texts are Spanish in
// both languages; the pill's texts (esc.upd.hay, .reiniciar, .aplicando, .cerrar) live in
// the esc group.
const es = {
  'escUpd.card.titulo': 'Actualizaciones',
  'escUpd.card.modo': 'Modo de actualización',
  'escUpd.card.automaticas': 'Automáticas',
  'escUpd.card.manuales': 'Manuales',
  'escUpd.card.inactivoAuto': 'El Talmeris se mantiene al día solo. La versión nueva entra al reiniciar.',
  'escUpd.card.inactivoManual': 'Te avisamos cuando haya una versión nueva y tú decides cuándo instalarla.',
  'escUpd.card.consultando': 'Consultando…',
  'escUpd.card.alDia': 'Estás en la última versión.',
  'escUpd.card.disponible': 'Nueva versión disponible: {version}',
  'escUpd.card.descargando': 'Descargando {version}…',
  'escUpd.card.lista': 'La versión {version} quedó lista. Entra al reiniciar.',
  'escUpd.card.errorRed': 'No se pudo consultar. Revisa tu conexión e inténtalo de nuevo.',
  'escUpd.card.errorServidor':
    'No se pudo consultar el servidor de versiones. Vuelve a intentarlo en un rato.',
  'escUpd.card.errorDescarga': 'La descarga se interrumpió. Puedes volver a intentarlo.',
  'escUpd.card.buscar': 'Buscar actualizaciones ahora',
  'escUpd.card.instalar': 'Descargar e instalar',
  'escUpd.card.reiniciar': 'Reiniciar ahora',
} as const;

const texts = defineGroup({ es, en: { ...es } });

export default texts;

declare module '../../core/i18n/group' {
  interface TextKeys extends Record<keyof typeof texts.es, true> {}
}
