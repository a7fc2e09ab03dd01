// The six pillars, in their fixed order: the order gives the hexagon's vertices (clockwise
// from the top), the order of every list and the winner of every tie.
export type PillarId = 'fisico' | 'mental' | 'emocional' | 'financiero' | 'vector' | 'orbita';
export type ProbeKey = 'FISICO' | 'MENTAL' | 'EMOCIONAL' | 'FINANCIERO' | 'VECTOR' | 'ORBITA';
export type ScanField =
  | 'hardware_fisico'
  | 'procesador_mental'
  | 'motor_emocional'
  | 'gravedad_financiera'
  | 'vector_expansion'
  | 'orbita_relacional';

/** A built-in calibration protocol (read-only fallback of the calibration tab). */
export interface BuiltinProtocol {
  alerta: string;
  sugerencia: string;
  tareas: readonly { id: string; desc: string }[];
}

export interface Pillar {
  id: PillarId;
  /** Index in the fixed order (0..5). */
  index: number;
  probeKey: ProbeKey;
  /** Field of the score in a scan record. */
  field: ScanField;
  /** Field of the pillar's last reading time in a scan record. */
  lastUpdateField: `last_update_${PillarId}`;
  /** Catalogue keys of the full and short labels. */
  labelKey: `radar.pilar.${PillarId}.label`;
  shortKey: `radar.pilar.${PillarId}.short`;
  /** Icon name (drawn by PillarIcon). */
  icon: PillarId;
  /** How many built-in questions it has (their texts load with the probe, in builtinQuestions.ts). */
  builtinQuestionCount: number;
  protocol: BuiltinProtocol;
}

const NO_PROBES = 'Configura las sondas de este pilar desde el Motor de Intervención.';

function pillar(
  index: number,
  id: PillarId,
  probeKey: ProbeKey,
  field: ScanField,
  builtinQuestionCount: number,
  protocol: BuiltinProtocol,
): Pillar {
  return {
    id,
    index,
    probeKey,
    field,
    lastUpdateField: `last_update_${id}`,
    labelKey: `radar.pilar.${id}.label`,
    shortKey: `radar.pilar.${id}.short`,
    icon: id,
    builtinQuestionCount,
    protocol,
  };
}

export const PILLARS: readonly Pillar[] = [
  pillar(0, 'fisico', 'FISICO', 'hardware_fisico', 3, {
    alerta: 'Se detecta alta entropía en el contenedor biológico.',
    sugerencia: 'Tu hardware necesita recalibración urgente.',
    tareas: [
      { id: 'f1', desc: 'Ayuno intermitente de 16 horas' },
      { id: 'f2', desc: 'Anclaje solar matutino: 11 min' },
      { id: 'f3', desc: 'Eliminar estimulantes sintéticos 7 días' },
      { id: 'f4', desc: 'Movimiento estructural: 30 min' },
      { id: 'f5', desc: 'Hidratación: 3L antes de 6pm' },
    ],
  }),
  pillar(1, 'mental', 'MENTAL', 'procesador_mental', 3, {
    alerta: 'Ruido de fondo excesivo en el campo mental.',
    sugerencia: 'Tu mente necesita vacío para operar en modo láser.',
    tareas: [
      { id: 'm1', desc: 'Detox digital: 0 redes antes de 12pm por 7 días' },
      { id: 'm2', desc: 'Meditación de vacío: 15 min en silencio absoluto' },
      { id: 'm3', desc: 'Journaling nocturno: 3 decisiones del día' },
      { id: 'm4', desc: 'Eliminar multitasking: una sola tarea a la vez' },
      { id: 'm5', desc: 'Lectura profunda: 30 min sin interrupciones' },
    ],
  }),
  pillar(2, 'emocional', 'EMOCIONAL', 'motor_emocional', 3, {
    alerta: 'Campo emocional en modo reactivo.',
    sugerencia: 'La contención emocional es el primer paso hacia la superconductividad.',
    tareas: [
      { id: 'e1', desc: 'Protocolo de Espejo: 10 min diarios en silencio' },
      { id: 'e2', desc: 'Documentar 3 triggers emocionales de la semana' },
      { id: 'e3', desc: 'No-reacción: esperar 10 respiraciones' },
      { id: 'e4', desc: 'Cortar 1 drenaje energético activo' },
      { id: 'e5', desc: 'Escritura alquímica: 1 dolor → 1 lección' },
    ],
  }),
  pillar(3, 'financiero', 'FINANCIERO', 'gravedad_financiera', 3, {
    alerta: 'Patrón de contracción activo en el campo de abundancia.',
    sugerencia: 'La frecuencia de escasez bloquea la integración de tu luz.',
    tareas: [
      { id: 'g1', desc: 'Auditoría de fugas: eliminar 3 gastos sin retorno' },
      { id: 'g2', desc: '1 gasto consciente de inversión en tu evolución' },
      { id: 'g3', desc: 'Escribir tu relación ideal con el dinero en presente' },
      { id: 'g4', desc: 'Generar 1 fuente de ingreso nueva' },
      { id: 'g5', desc: 'Gratitud financiera: agradecer 3 intercambios del día' },
    ],
  }),
  pillar(4, 'vector', 'VECTOR', 'vector_expansion', 0, {
    alerta: 'Sin vector detectado.',
    sugerencia: NO_PROBES,
    tareas: [],
  }),
  pillar(5, 'orbita', 'ORBITA', 'orbita_relacional', 0, {
    alerta: 'Campo relacional sin lectura.',
    sugerencia: NO_PROBES,
    tareas: [],
  }),
];

export const PILLAR_IDS: readonly PillarId[] = PILLARS.map((p) => p.id);

const BY_ID = new Map<string, Pillar>(PILLARS.map((p) => [p.id, p]));
const BY_KEY = new Map<string, Pillar>(PILLARS.map((p) => [p.probeKey, p]));

export function isPillarId(value: unknown): value is PillarId {
  return typeof value === 'string' && BY_ID.has(value);
}

export function pillarById(id: PillarId): Pillar {
  return BY_ID.get(id) as Pillar;
}

export function pillarByProbeKey(key: string): Pillar | null {
  return BY_KEY.get(key) ?? null;
}
