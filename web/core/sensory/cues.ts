// The named sound cues: their samples, gains, haptic patterns and the synthesiser
// definitions used while a sample is not decoded (or for cues that have none).

export type HapticStrength = 'light' | 'medium' | 'heavy';

export type SampleName =
  | 'adquirido'
  | 'avance'
  | 'carga'
  | 'densificacion'
  | 'friccion'
  | 'logro'
  | 'medicion'
  | 'pestana'
  | 'presencia'
  | 'pulso'
  | 'revelacion'
  | 'seleccion'
  | 'sello';

// Equal temperament tuned to A4 = 432 Hz.
export const NOTES = {
  E3: 161.82,
  'E♭4': 305.47,
  E4: 323.63,
  'G♯4': 407.75,
  B4: 484.9,
  'C♯5': 544.29,
  E5: 647.27,
  'G♯5': 815.51,
  B5: 969.81,
  E6: 1294.54,
} as const;
export type Note = keyof typeof NOTES;

/** A tone: starts at `at`, rises over `a` s to peak `p`, falls over `d` s. */
export interface Tone {
  note: Note;
  at: number;
  a: number;
  d: number;
  p: number;
  detune?: number;
  type?: OscillatorType;
  /** Exponential pitch glide to this note over `glide` seconds. */
  to?: Note;
  glide?: number;
}

/** A puff: band-passed noise with the same envelope; the centre may slide f0 → f1. */
export interface Puff {
  at: number;
  a: number;
  d: number;
  p: number;
  f0: number;
  f1?: number;
  q?: number;
}

export interface CueDef {
  sample?: SampleName;
  /** Seconds into the sample where playback starts. */
  offset?: number;
  gain: number;
  echo: number;
  haptics: ReadonlyArray<readonly [delayMs: number, strength: HapticStrength]>;
  tones: readonly Tone[];
  puffs: readonly Puff[];
}

const tone = (note: Note, at: number, a: number, d: number, p: number, extra: Partial<Tone> = {}): Tone => ({
  note,
  at,
  a,
  d,
  p,
  ...extra,
});
const puff = (at: number, a: number, d: number, p: number, f0: number, q = 0.8, f1?: number): Puff =>
  f1 === undefined ? { at, a, d, p, f0, q } : { at, a, d, p, f0, f1, q };

export const CUES = {
  sello: {
    sample: 'sello',
    gain: 0.85,
    echo: 0.08,
    haptics: [[90, 'light'], [1180, 'light']],
    tones: [tone('E3', 0, 0.28, 1.35, 0.09), tone('E5', 0.12, 0.3, 1.2, 0.05), tone('B5', 0.5, 0.35, 1.1, 0.028)],
    puffs: [puff(0, 0.45, 1, 0.02, 1400, 0.6)],
  },
  toque: {
    sample: 'avance',
    gain: 0.35,
    echo: 0.16,
    haptics: [[0, 'light']],
    tones: [tone('E6', 0, 0.003, 0.05, 0.05), tone('B5', 0.012, 0.004, 0.06, 0.03)],
    puffs: [puff(0, 0.002, 0.03, 0.012, 4200, 1)],
  },
  vozOn: {
    gain: 0.4,
    echo: 0.14,
    haptics: [[0, 'light']],
    tones: [tone('E5', 0, 0.006, 0.09, 0.1), tone('B5', 0.045, 0.008, 0.09, 0.07), tone('E6', 0.082, 0.01, 0.06, 0.032)],
    puffs: [puff(0, 0.004, 0.045, 0.02, 3200, 0.9)],
  },
  vozProcesa: {
    gain: 0.4,
    echo: 0.12,
    haptics: [[0, 'light']],
    tones: [
      tone('E5', 0, 0.012, 0.13, 0.055),
      tone('G♯5', 0.085, 0.012, 0.13, 0.065),
      tone('B5', 0.17, 0.014, 0.16, 0.075),
      tone('E6', 0.26, 0.02, 0.2, 0.04),
    ],
    puffs: [puff(0.02, 0.01, 0.1, 0.014, 2800, 1.2)],
  },
  espejoEnvio: {
    gain: 1.2,
    echo: 0.12,
    haptics: [[0, 'light']],
    tones: [tone('B4', 0, 0.006, 0.1, 0.075), tone('E5', 0.045, 0.007, 0.1, 0.055), tone('B5', 0.088, 0.009, 0.085, 0.026)],
    puffs: [puff(0, 0.004, 0.05, 0.016, 3000, 0.9)],
  },
  espejoReflejo: {
    gain: 0.9,
    echo: 0.2,
    haptics: [],
    tones: [
      tone('E6', 0, 0.02, 0.4, 0.03),
      tone('B5', 0.075, 0.03, 0.55, 0.05),
      tone('G♯5', 0.15, 0.04, 0.7, 0.055),
      tone('E5', 0.23, 0.06, 0.95, 0.06),
    ],
    puffs: [puff(0.1, 0.16, 0.6, 0.018, 2000, 0.7)],
  },
  retroceso: {
    gain: 0.95,
    echo: 0.1,
    haptics: [[0, 'light']],
    tones: [tone('B5', 0, 0.005, 0.075, 0.05), tone('E5', 0.045, 0.006, 0.11, 0.062)],
    puffs: [puff(0.02, 0.004, 0.06, 0.012, 2200, 0.8)],
  },
  mensaje: {
    gain: 1,
    echo: 0.14,
    haptics: [[0, 'light']],
    tones: [
      tone('E5', 0.06, 0.012, 0.3, 0.045),
      tone('B5', 0.074, 0.01, 0.36, 0.06),
      tone('B5', 0.074, 0.012, 0.3, 0.02, { detune: 5 }),
      tone('E6', 0.11, 0.014, 0.26, 0.02),
    ],
    puffs: [puff(0, 0.06, 0.11, 0.022, 900, 0.9, 3400)],
  },
  pulso: {
    sample: 'pulso',
    gain: 0.5,
    echo: 0.12,
    haptics: [[0, 'light']],
    tones: [tone('E4', 0, 0.01, 0.35, 0.08), tone('E5', 0, 0.01, 0.25, 0.03)],
    puffs: [puff(0, 0.006, 0.08, 0.01, 1600, 0.8)],
  },
  revelacion: {
    sample: 'revelacion',
    gain: 0.75,
    echo: 0.1,
    haptics: [[0, 'light'], [120, 'medium']],
    tones: [
      tone('E5', 0, 0.02, 0.5, 0.05),
      tone('G♯5', 0.12, 0.03, 0.6, 0.05),
      tone('B5', 0.24, 0.04, 0.8, 0.045),
      tone('E6', 0.36, 0.05, 1, 0.03),
    ],
    puffs: [puff(0, 0.2, 0.6, 0.012, 1800, 0.6, 4200)],
  },
  logro: {
    sample: 'logro',
    gain: 0.85,
    echo: 0.08,
    haptics: [[0, 'light'], [140, 'medium'], [320, 'light']],
    tones: [
      tone('E5', 0, 0.01, 0.3, 0.07),
      tone('G♯5', 0.14, 0.01, 0.3, 0.07),
      tone('B5', 0.32, 0.012, 0.6, 0.07),
      tone('E6', 0.32, 0.02, 0.8, 0.035),
    ],
    puffs: [puff(0.32, 0.05, 0.4, 0.014, 3000, 0.8)],
  },
  friccion: {
    sample: 'friccion',
    gain: 0.55,
    echo: 0.08,
    haptics: [[0, 'light'], [55, 'light']],
    tones: [tone('E♭4', 0, 0.004, 0.08, 0.06, { type: 'triangle' }), tone('E4', 0.055, 0.004, 0.1, 0.05, { type: 'triangle' })],
    puffs: [puff(0, 0.003, 0.06, 0.02, 1200, 1.5)],
  },
  medicion: {
    sample: 'medicion',
    gain: 0.7,
    echo: 0.08,
    haptics: [[620, 'light'], [1240, 'light'], [1860, 'light'], [2480, 'light']],
    tones: [
      tone('E4', 0, 0.06, 0.85, 0.06),
      tone('G♯4', 0.62, 0.06, 0.85, 0.06),
      tone('B4', 1.24, 0.06, 0.85, 0.062),
      tone('E5', 1.86, 0.06, 0.9, 0.065),
      tone('E5', 2.85, 0.05, 1, 0.08),
      tone('B5', 2.85, 0.06, 0.95, 0.05),
    ],
    puffs: [puff(0, 0.5, 2.2, 0.016, 1600, 0.5), puff(2.85, 0.05, 0.5, 0.02, 3000, 0.9)],
  },
  avance: {
    sample: 'avance',
    gain: 0.42,
    echo: 0.12,
    haptics: [[0, 'light']],
    tones: [tone('B4', 0, 0.006, 0.12, 0.07), tone('E5', 0.05, 0.008, 0.16, 0.06)],
    puffs: [puff(0, 0.004, 0.05, 0.014, 3000, 0.9)],
  },
  presencia: {
    sample: 'presencia',
    gain: 0.5,
    echo: 0.14,
    haptics: [],
    tones: [tone('E4', 0, 0.3, 1.2, 0.04), tone('B4', 0.1, 0.35, 1.2, 0.03), tone('E5', 0.2, 0.4, 1.3, 0.02)],
    puffs: [puff(0, 0.4, 1, 0.01, 900, 0.5, 2000)],
  },
  densificacion: {
    sample: 'densificacion',
    gain: 0.62,
    echo: 0.12,
    haptics: [],
    tones: [tone('E3', 0, 0.2, 1, 0.08), tone('B4', 0.15, 0.25, 0.9, 0.04), tone('E5', 0.3, 0.3, 1, 0.03)],
    puffs: [puff(0, 0.3, 0.9, 0.014, 600, 0.6, 2400)],
  },
  carga: {
    sample: 'carga',
    offset: 0.58,
    gain: 0.62,
    echo: 0.1,
    haptics: [],
    // Two glides over 2 s that have faded out by 2.75 s.
    tones: [
      tone('E4', 0, 1, 1.75, 0.06, { to: 'E5', glide: 2 }),
      tone('B4', 0, 1, 1.75, 0.035, { to: 'B5', glide: 2 }),
    ],
    puffs: [],
  },
  pestana: {
    sample: 'pestana',
    gain: 0.5,
    echo: 0.1,
    haptics: [[0, 'light']],
    tones: [tone('C♯5', 0, 0.004, 0.08, 0.05), tone('E5', 0.035, 0.005, 0.1, 0.04)],
    puffs: [puff(0, 0.003, 0.04, 0.012, 3600, 1)],
  },
  seleccion: {
    sample: 'seleccion',
    gain: 0.62,
    echo: 0.14,
    haptics: [[0, 'light']],
    tones: [tone('G♯5', 0, 0.004, 0.09, 0.05), tone('B5', 0.04, 0.005, 0.12, 0.045)],
    puffs: [puff(0, 0.003, 0.05, 0.012, 3400, 0.9)],
  },
  adquirido: {
    sample: 'adquirido',
    gain: 0.95,
    echo: 0.12,
    haptics: [[0, 'light'], [290, 'heavy'], [560, 'light']],
    tones: [
      tone('E5', 0, 0.01, 0.2, 0.06),
      tone('E4', 0.29, 0.01, 0.6, 0.05),
      tone('B5', 0.29, 0.01, 0.3, 0.07),
      tone('E6', 0.56, 0.02, 0.7, 0.04),
    ],
    puffs: [puff(0.29, 0.01, 0.2, 0.02, 2400, 0.9)],
  },
} as const satisfies Record<string, CueDef>;

export type Cue = keyof typeof CUES;

/** Decoded 60 ms after start, in this order; the rest on demand. */
export const PRELOAD_ORDER: readonly SampleName[] = [
  'sello',
  'avance', // "toque" plays the same sample
  'pulso',
  'revelacion',
  'logro',
  'friccion',
  'medicion',
  'avance',
  'presencia',
  'densificacion',
  'carga',
];

export const VIBRATION_MS: Record<HapticStrength, number> = { light: 8, medium: 14, heavy: 24 };
