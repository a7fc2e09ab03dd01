// Pillar scores and the numbers derived from them: both light indexes, the weakest pillar,
// bands and their colours, the probe score and its tier numeral.
import type { TextKey } from '../core/i18n';
import { PILLARS, PILLAR_IDS, type PillarId } from './pillars';

export type Score = number | null;
export type Scores = Record<PillarId, Score>;
/** Milliseconds since the epoch of each pillar's last reading (0 when unknown). */
export type PillarTimestamps = Record<PillarId, number>;

export function emptyScores(): Scores {
  return { fisico: null, mental: null, emocional: null, financiero: null, vector: null, orbita: null };
}

export function emptyTimestamps(): PillarTimestamps {
  return { fisico: 0, mental: 0, emocional: 0, financiero: 0, vector: 0, orbita: 0 };
}

/** A score as the system keeps it: an integer 0..100, or null for anything else. */
export function toScore(value: unknown): Score {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  if (typeof n !== 'number' || !Number.isFinite(n)) return null;
  if (n < 0 || n > 100) return null;
  return Math.round(n);
}

function presentScores(scores: Scores): number[] {
  return PILLAR_IDS.map((id) => scores[id]).filter((v): v is number => v !== null);
}

/** round(sum / 6) when all six pillars have a score; otherwise there is none. */
export function cycleIndex(scores: Scores): number | null {
  const present = presentScores(scores);
  if (present.length !== PILLAR_IDS.length) return null;
  return Math.round(present.reduce((a, b) => a + b, 0) / present.length);
}

/** The rounded mean of the scores there are, or null when there are none. */
export function runningIndex(scores: Scores): number | null {
  const present = presentScores(scores);
  if (present.length === 0) return null;
  return Math.round(present.reduce((a, b) => a + b, 0) / present.length);
}

/** The index stored with a save: a missing score counts as 0. */
export function storedIndex(scores: Scores): number {
  const sum = PILLAR_IDS.reduce((acc, id) => acc + (scores[id] ?? 0), 0);
  return Math.round(sum / PILLAR_IDS.length);
}

export function scoredCount(scores: Scores): number {
  return presentScores(scores).length;
}

/** The pillar with the lowest score; the earlier pillar wins a tie; null with no scores. */
export function weakestPillar(scores: Scores): PillarId | null {
  let best: PillarId | null = null;
  let bestValue = Infinity;
  for (const p of PILLARS) {
    const v = scores[p.id];
    if (v !== null && v < bestValue) {
      best = p.id;
      bestValue = v;
    }
  }
  return best;
}

export type Band = 'low' | 'middle' | 'high';

export function band(v: number): Band {
  if (v < 40) return 'low';
  if (v < 70) return 'middle';
  return 'high';
}

/** Dark-theme colours of the bands. */
export const BAND_COLOR: Readonly<Record<Band, string>> = {
  low: '#FF7878',
  middle: '#00E5FF',
  high: '#D4A843',
};
/** Variant for text and bars of the low band, and the brighter gold of insight bars. */
export const BAND_TEXT_LOW = '#FF6B6B';
export const INSIGHT_GOLD = '#FFCE73';
/** The theme token of each band (the light theme draws with tokens). */
export const BAND_TOKEN: Readonly<Record<Band, 'crit' | 'accent' | 'gold'>> = {
  low: 'crit',
  middle: 'accent',
  high: 'gold',
};

export function bandColor(v: number): string {
  return BAND_COLOR[band(v)];
}

/** CSS colour of a band that follows the theme (radar.css maps the variables per theme). */
export function bandCssColor(v: number): string {
  return `var(--rd-${band(v)}, ${BAND_COLOR[band(v)]})`;
}

/** A probe's score: the rounded mean of its answers (0 with no answers). */
export function probeScore(answers: readonly number[]): number {
  if (answers.length === 0) return 0;
  return Math.round(answers.reduce((a, b) => a + b, 0) / answers.length);
}

/** Tier 1..10 of a score. */
export function tier(score: number): number {
  return Math.min(10, Math.max(1, Math.floor(score / 10) + 1));
}

const NUMERALS = ['I', 'II', 'III', 'IV', 'V', 'VI', 'VII', 'VIII', 'IX', 'X'] as const;

export function tierNumeral(score: number): string {
  return NUMERALS[tier(score) - 1] ?? 'I';
}

/** The exact answer values that have a spectrum label. */
export const SPECTRUM_VALUES = [0, 25, 50, 75, 100] as const;
type SpectrumValue = (typeof SPECTRUM_VALUES)[number];

/** Catalogue key of the spectrum label of an answer value, or null outside the five values. */
export function spectrumKey(v: number): TextKey | null {
  return (SPECTRUM_VALUES as readonly number[]).includes(v) ? `radar.espectro.${v as SpectrumValue}` : null;
}
