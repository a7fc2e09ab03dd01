// Geometry of the hexagon: a 620 × 620 drawing centred on (310, 310), pillar i at
// −90° + i × 60°, a score s at s / 100 of the radius.
import { PILLARS } from './pillars';
import type { Scores } from './scores';

export const SIZE = 620;
export const CENTRE = 310;
export const REFERENCE_RINGS = [25, 50, 75, 100] as const;

export function radius(narrow: boolean): number {
  return SIZE * (narrow ? 0.38 : 0.34);
}

export function angleOf(i: number): number {
  return ((-90 + i * 60) * Math.PI) / 180;
}

/** The point of pillar i at `value` (0..100; null sits at the centre). */
export function point(i: number, value: number | null, r: number): { x: number; y: number } {
  const d = value === null ? 0 : (Math.max(0, Math.min(100, value)) / 100) * r;
  const a = angleOf(i);
  return { x: CENTRE + d * Math.cos(a), y: CENTRE + d * Math.sin(a) };
}

const fmt = (n: number) => Math.round(n * 100) / 100;

export function ringPoints(level: number, r: number): string {
  return PILLARS.map((_, i) => point(i, level, r))
    .map((p) => `${fmt(p.x)},${fmt(p.y)}`)
    .join(' ');
}

export function scorePoints(scores: Scores, r: number): string {
  return PILLARS.map((p, i) => point(i, scores[p.id], r))
    .map((p) => `${fmt(p.x)},${fmt(p.y)}`)
    .join(' ');
}
