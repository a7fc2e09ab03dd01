// The release speed of a sideways swipe, shared by the practices' swipeable rows and cards.

export interface SwipeSample {
  x: number;
  t: number;
}

/** Velocity over the last ~100 ms of movement, in px/s. */
export function releaseVelocity(samples: readonly SwipeSample[]): number {
  const last = samples[samples.length - 1];
  if (!last) return 0;
  let first = last;
  for (let i = samples.length - 1; i >= 0; i--) {
    const s = samples[i] as SwipeSample;
    if (last.t - s.t > 100) break;
    first = s;
  }
  const dt = last.t - first.t;
  return dt > 0 ? ((last.x - first.x) / dt) * 1000 : 0;
}
