// The breathing aura: a slower, warmer breath for a higher light index.
import { BAND_COLOR, band } from './scores';

export interface BreathParams {
  durSec: number;
  color: string;
  index: number;
}

/** A null index breathes as 55; any other is clamped to 0..100 (not rounded). */
export function breathParams(index: number | null): BreathParams {
  const i = index === null || Number.isNaN(index) ? 55 : Math.min(100, Math.max(0, index));
  return { durSec: 4.4 + (i / 100) * 4.6, color: BAND_COLOR[band(i)], index: i };
}

export function breathVars(index: number | null): Record<'--breath-dur' | '--breath-color', string> {
  const p = breathParams(index);
  return { '--breath-dur': `${p.durSec.toFixed(2)}s`, '--breath-color': p.color };
}
