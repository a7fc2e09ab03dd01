// The contemplation's soft drone: four sines summed into a master gain that rises over 2.6 s
// and breathes with a slow sine, through a low-pass filter. Stopping fades it out over 1.1 s and
// releases every node (and the context) 1,250 ms later.
export const DRONE_VOICES = [
  { frequency: 161.82, gain: 0.055, detune: 0 },
  { frequency: 323.63, gain: 0.034, detune: 0 },
  { frequency: 323.63, gain: 0.02, detune: 4 },
  { frequency: 484.9, gain: 0.018, detune: 0 },
] as const;
export const DRONE = {
  floor: 0.0001,
  peak: 0.11,
  riseS: 2.6,
  lfoHz: 0.055,
  lfoDepth: 0.03,
  lowpassHz: 1200,
  fallS: 1.1,
  releaseMs: 1250,
} as const;

export interface Drone {
  stop(): void;
}

/** Starts the drone on `ctx` (the page's own, or a test's); stopping twice does nothing more. */
export function startDrone(
  ctx: AudioContext,
  later: (fn: () => void, ms: number) => void = setTimeout,
): Drone {
  const t0 = ctx.currentTime;
  const filter = ctx.createBiquadFilter();
  filter.type = 'lowpass';
  filter.frequency.value = DRONE.lowpassHz;
  filter.connect(ctx.destination);

  const master = ctx.createGain();
  master.gain.setValueAtTime(DRONE.floor, t0);
  master.gain.exponentialRampToValueAtTime(DRONE.peak, t0 + DRONE.riseS);
  master.connect(filter);

  const lfo = ctx.createOscillator();
  lfo.type = 'sine';
  lfo.frequency.value = DRONE.lfoHz;
  const depth = ctx.createGain();
  depth.gain.value = DRONE.lfoDepth;
  lfo.connect(depth);
  depth.connect(master.gain);

  const sources: OscillatorNode[] = [lfo];
  const nodes: AudioNode[] = [filter, master, lfo, depth];
  for (const v of DRONE_VOICES) {
    const osc = ctx.createOscillator();
    osc.type = 'sine';
    osc.frequency.value = v.frequency;
    osc.detune.value = v.detune;
    const gain = ctx.createGain();
    gain.gain.value = v.gain;
    osc.connect(gain);
    gain.connect(master);
    sources.push(osc);
    nodes.push(osc, gain);
  }
  for (const s of sources) s.start(t0);

  let stopped = false;
  return {
    stop() {
      if (stopped) return;
      stopped = true;
      const t = ctx.currentTime;
      master.gain.cancelScheduledValues(t);
      master.gain.setValueAtTime(Math.max(DRONE.floor, master.gain.value), t);
      master.gain.exponentialRampToValueAtTime(DRONE.floor, t + DRONE.fallS);
      later(() => {
        for (const s of sources) {
          try {
            s.stop();
          } catch {
            /* already stopped */
          }
        }
        for (const n of nodes) n.disconnect();
        void ctx.close().catch(() => undefined);
      }, DRONE.releaseMs);
    },
  };
}
