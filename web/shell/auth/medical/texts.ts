// The medical notice's texts, loaded with it when it is first opened.
import { defineGroup } from '../../../core/i18n/group';

// One text for both languages: the notice stays in Spanish, as the legal line does.
const es = {
  'auth.aviso.titulo': 'Aviso médico y fuentes',
  'auth.aviso.cerrarAria': 'Cerrar',
  'auth.aviso.herramienta': 'Talmeris es una herramienta de autoconocimiento y bienestar.',
  'auth.aviso.noDispositivo': 'No es un dispositivo médico',
  'auth.aviso.noDiagnostica':
    'No diagnostica, no trata y no previene ninguna enfermedad. Ante cualquier duda sobre tu salud, consulta a un profesional de la salud calificado.',
  'auth.aviso.fuentes': 'Fuentes y referencias',
  'auth.aviso.grupo.alimentacion': 'Alimentación e ingredientes (Decodificador de Alimentos)',
  'auth.aviso.grupo.movimiento': 'Movimiento, ayuno y descanso (pilar físico)',
  'auth.aviso.grupo.mental': 'Bienestar mental y emocional (pilares mental y emocional)',
  'auth.aviso.grupo.general': 'Información general de salud',
  'auth.aviso.fuente.openFoodFacts': 'Open Food Facts',
  'auth.aviso.fuente.omsAlimentacion': 'OMS — Alimentación sana',
  'auth.aviso.fuente.fdaFood': 'U.S. FDA — Food',
  'auth.aviso.fuente.omsActividad': 'OMS — Actividad física',
  'auth.aviso.fuente.omsSueno': 'OMS — Sueño y salud',
  'auth.aviso.fuente.nih': 'National Institutes of Health (NIH)',
  'auth.aviso.fuente.omsSaludMental': 'OMS — Salud mental',
  'auth.aviso.fuente.nimh': 'National Institute of Mental Health (NIMH)',
  'auth.aviso.fuente.medlineplus': 'MedlinePlus (en español)',
  'auth.aviso.fuente.oms': 'Organización Mundial de la Salud',
};

const texts = defineGroup({ es, en: es });

export default texts;

declare module '../../../core/i18n/group' {
  interface TextKeys extends Record<keyof typeof texts.es, true> {}
}
