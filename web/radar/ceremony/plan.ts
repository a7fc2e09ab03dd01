// The light-index ceremony's fixed choreography: when each vertex appears, the vibrations,
// the count, the rings, the fade and the closing, in full and reduced-motion form.
import { PILLARS, type PillarId } from '../pillars';
import type { Scores } from '../scores';

export const RED_UNDER = 40;
export const RED = '#FF7878';
export const GOLD = '#D4A843';

/** Vertex i appears after a 0.8 s lead; steps start at 150 ms and shrink by 11 ms each. */
export function vertexTimes(): number[] {
  const out: number[] = [];
  let at = 800;
  for (let i = 0; i < PILLARS.length; i++) {
    out.push(at);
    at += 150 - 11 * i;
  }
  return out;
}

export interface Weakest {
  pillar: PillarId;
  index: number;
  score: number | null;
  color: string;
}

/** Lowest score (a missing one counts as 100), the earlier pillar on a tie; red under 40. */
export function weakestVertex(scores: Scores): Weakest {
  let best = 0;
  let bestValue = Infinity;
  PILLARS.forEach((p, i) => {
    const v = scores[p.id] ?? 100;
    if (v < bestValue) {
      best = i;
      bestValue = v;
    }
  });
  const pillar = PILLARS[best]!;
  return {
    pillar: pillar.id,
    index: best,
    score: scores[pillar.id],
    color: bestValue < RED_UNDER ? RED : GOLD,
  };
}

export type Step =
  | { at: number; kind: 'vibrate'; ms: number }
  | { at: number; kind: 'vertex'; index: number }
  | { at: number; kind: 'count'; durationMs: number }
  | { at: number; kind: 'ring'; index: number; durationMs: number }
  | { at: number; kind: 'cue' }
  | { at: number; kind: 'fade'; durationMs: number }
  | { at: number; kind: 'close' };

export const RING_MS = 1400;
export const SKIP_CLOSE_MS = 310;

export function ceremonyPlan(reduced: boolean): Step[] {
  if (reduced) {
    return [
      ...PILLARS.map((_, index): Step => ({ at: 0, kind: 'vertex', index })),
      { at: 0, kind: 'vibrate', ms: 20 },
      { at: 0, kind: 'cue' },
      { at: 150, kind: 'count', durationMs: 700 },
      { at: 1200, kind: 'close' },
      { at: 1500, kind: 'close' },
    ];
  }
  const steps: Step[] = [{ at: 0, kind: 'vibrate', ms: 8 }];
  vertexTimes().forEach((at, index) => {
    steps.push({ at, kind: 'vertex', index });
    steps.push({ at, kind: 'vibrate', ms: index === PILLARS.length - 1 ? 20 : 12 });
  });
  steps.push({ at: 2200, kind: 'count', durationMs: 1000 });
  [2200, 2330, 2460].forEach((at, index) => steps.push({ at, kind: 'ring', index, durationMs: RING_MS }));
  steps.push({ at: 2200, kind: 'vibrate', ms: 28 }, { at: 2200, kind: 'cue' });
  steps.push(
    { at: 5200, kind: 'fade', durationMs: 350 },
    { at: 5560, kind: 'close' },
    { at: 5600, kind: 'close' },
  );
  return steps;
}
