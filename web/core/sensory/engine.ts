// The sensory service: named sound cues (decoded samples, or synthesised on the spot),
// haptic patterns and the voice channel. Everything here is wrapped: feedback must never
// break a screen, so a missing or broken audio stack just means silence.
import { CUES, NOTES, PRELOAD_ORDER, VIBRATION_MS, type Cue, type CueDef, type HapticStrength, type SampleName } from './cues';
import { HPT_KEY, SND_KEY } from './prefs';

export interface SensoryDeps {
  createContext(): AudioContext | null;
  /** Fetches and decodes an encoded sample; null on failure. */
  decode(url: string): Promise<AudioBuffer | null>;
  sampleUrls: Partial<Record<SampleName, string>>;
  /** One pulse on a native haptic engine; false when there is none. */
  hapticEngine?(strength: HapticStrength): boolean;
  /** A vibration; false when the system cannot vibrate. */
  vibrate?(ms: number): boolean;
  isHidden(): boolean;
  now(): number;
  readPref(key: string): string | null;
  writePref(key: string, value: string): void;
}

export interface FeedbackOptions {
  gain?: number;
  sound?: boolean;
  haptic?: boolean;
}

export interface VoiceOptions {
  gain?: number;
  startAt?: number;
  onEnd?: () => void;
}

export interface VoiceHandle {
  stop(): void;
  pause(): void;
  resume(): void;
  isPaused(): boolean;
  position(): number;
  duration: number;
}

export interface CueHandle {
  cancel(fadeMs?: number): void;
  ok: boolean;
}

export interface SensorySwitches {
  sound: boolean;
  haptics: boolean;
}

const TOQUE_GAP_MS = 280;
const PENDING_MAX_AGE_MS = 700;
const RESUME_GRACE_MS = 220;
const RESET_MIN_GAP_MS = 1200;
const LONG_ABSENCE_MS = 8000;
const STALL_MIN_WALL_MS = 700;
const SCHEDULE_AHEAD_S = 0.012;
const SAMPLE_AHEAD_S = 0.005;

interface Graph {
  master: GainNode;
  echoIn: GainNode;
  noise: AudioBuffer;
}

export function createSensory(deps: SensoryDeps) {
  let ctx: AudioContext | null = null;
  let graph: Graph | null = null;
  let lastReset = -Infinity;
  let probe: { wall: number; audio: number } | null = null;
  let resumeCheck: ReturnType<typeof setTimeout> | null = null;
  let pending: { cue: Cue; gain: number; at: number } | null = null;
  let lastToque = -Infinity;
  let hiddenAt: number | null = null;
  const samples = new Map<SampleName, AudioBuffer>();
  const decoding = new Map<SampleName, Promise<AudioBuffer | null>>();
  const subscribers = new Set<(s: SensorySwitches) => void>();
  let sound = deps.readPref(SND_KEY) !== '0';
  let haptics = deps.readPref(HPT_KEY) !== '0';

  // --- audio context care -------------------------------------------------------------

  function closeContext(): void {
    const old = ctx;
    ctx = null;
    graph = null;
    probe = null;
    if (resumeCheck !== null) clearTimeout(resumeCheck);
    resumeCheck = null;
    try {
      void old?.close().catch(() => {});
    } catch {
      /* already closed */
    }
  }

  function reset(force = false): void {
    const now = deps.now();
    if (!force && now - lastReset < RESET_MIN_GAP_MS) return;
    lastReset = now;
    closeContext();
  }

  function buildGraph(c: AudioContext): Graph {
    const master = c.createGain();
    master.gain.value = 0.2;
    master.connect(c.destination);
    const echoIn = c.createGain();
    echoIn.gain.value = 0.5;
    const delay = c.createDelay(1);
    delay.delayTime.value = 0.16;
    const lowpass = c.createBiquadFilter();
    lowpass.type = 'lowpass';
    lowpass.frequency.value = 2600;
    const feedback = c.createGain();
    feedback.gain.value = 0.34;
    echoIn.connect(delay);
    delay.connect(lowpass);
    lowpass.connect(feedback);
    feedback.connect(delay);
    lowpass.connect(master);
    const noise = c.createBuffer(1, c.sampleRate, c.sampleRate);
    const data = noise.getChannelData(0);
    for (let i = 0; i < data.length; i++) data[i] = Math.random() * 2 - 1;
    return { master, echoIn, noise };
  }

  function onStateChange(c: AudioContext): void {
    if (c !== ctx || c.state !== 'running' || !pending) return;
    const p = pending;
    pending = null;
    if (deps.now() - p.at <= PENDING_MAX_AGE_MS && !deps.isHidden()) play(c, p.cue, p.gain);
  }

  /** The context, created on first use; a running context whose clock froze is replaced. */
  function getContext(): AudioContext | null {
    try {
      if (ctx && ctx.state === 'closed') closeContext();
      if (ctx && ctx.state === 'running') {
        const wall = deps.now();
        const audio = ctx.currentTime;
        if (probe) {
          const dWall = wall - probe.wall;
          const dAudio = (audio - probe.audio) * 1000;
          if (dWall > STALL_MIN_WALL_MS && dAudio < 0.25 * Math.min(dWall, 4000)) reset(true);
        }
        if (ctx) probe = { wall, audio: ctx.currentTime };
      }
      if (!ctx) {
        const c = deps.createContext();
        if (!c) return null;
        ctx = c;
        graph = buildGraph(c);
        c.onstatechange = () => onStateChange(c);
        if (c.state === 'running') probe = { wall: deps.now(), audio: c.currentTime };
      }
      return ctx;
    } catch {
      closeContext();
      return null;
    }
  }

  function askResume(c: AudioContext): void {
    try {
      void c.resume().catch(() => {});
    } catch {
      /* ignored */
    }
    if (resumeCheck !== null) return;
    resumeCheck = setTimeout(() => {
      resumeCheck = null;
      // Still not running: drop it and start afresh next time.
      if (ctx === c && c.state !== 'running') closeContext();
    }, RESUME_GRACE_MS);
  }

  function runningContext(): AudioContext | null {
    const c = getContext();
    if (!c) return null;
    if (c.state === 'running') return c;
    askResume(c);
    return null;
  }

  // --- samples ------------------------------------------------------------------------

  function loadSample(name: SampleName): Promise<AudioBuffer | null> {
    const have = samples.get(name);
    if (have) return Promise.resolve(have);
    const inFlight = decoding.get(name);
    if (inFlight) return inFlight;
    const url = deps.sampleUrls[name];
    if (!url) return Promise.resolve(null);
    const job = deps
      .decode(url)
      .catch(() => null)
      .then((buf) => {
        decoding.delete(name);
        if (buf) samples.set(name, buf);
        return buf;
      });
    decoding.set(name, job);
    return job;
  }

  // --- voices -------------------------------------------------------------------------

  interface Voice {
    bus: GainNode;
    sources: AudioScheduledSourceNode[];
    end: number;
  }

  function render(c: AudioContext, g: Graph, def: CueDef, gain: number): Voice {
    const bus = c.createGain();
    const send = c.createGain();
    send.gain.value = def.echo;
    bus.connect(g.master);
    bus.connect(send);
    send.connect(g.echoIn);
    const sources: AudioScheduledSourceNode[] = [];
    let end = c.currentTime;
    const buf = def.sample ? samples.get(def.sample) : undefined;
    if (def.sample && !buf) void loadSample(def.sample);
    if (buf) {
      bus.gain.value = def.gain * gain;
      const src = c.createBufferSource();
      src.buffer = buf;
      src.connect(bus);
      const offset = Math.min(def.offset ?? 0, Math.max(0, buf.duration - 0.01));
      src.start(c.currentTime + SAMPLE_AHEAD_S, offset);
      sources.push(src);
      end = c.currentTime + SAMPLE_AHEAD_S + buf.duration - offset;
    } else {
      bus.gain.value = def.gain;
      const base = c.currentTime + SCHEDULE_AHEAD_S;
      for (const tn of def.tones) {
        const t0 = base + tn.at;
        const t1 = t0 + tn.a + tn.d;
        const osc = c.createOscillator();
        osc.type = tn.type ?? 'sine';
        osc.frequency.setValueAtTime(NOTES[tn.note], t0);
        if (tn.to) osc.frequency.exponentialRampToValueAtTime(NOTES[tn.to], t0 + (tn.glide ?? tn.a + tn.d));
        if (tn.detune) osc.detune.value = tn.detune;
        const env = envelope(c, t0, tn.a, tn.d, tn.p * gain);
        osc.connect(env);
        env.connect(bus);
        osc.start(t0);
        osc.stop(t1 + 0.08);
        sources.push(osc);
        end = Math.max(end, t1 + 0.08);
      }
      for (const pf of def.puffs) {
        const t0 = base + pf.at;
        const t1 = t0 + pf.a + pf.d;
        const src = c.createBufferSource();
        src.buffer = g.noise;
        src.loop = true;
        const band = c.createBiquadFilter();
        band.type = 'bandpass';
        band.Q.value = pf.q ?? 0.8;
        band.frequency.setValueAtTime(pf.f0, t0);
        if (pf.f1 !== undefined) band.frequency.exponentialRampToValueAtTime(pf.f1, t1);
        const env = envelope(c, t0, pf.a, pf.d, pf.p * gain);
        src.connect(band);
        band.connect(env);
        env.connect(bus);
        src.start(t0, Math.random() * 0.5);
        src.stop(t1 + 0.08);
        sources.push(src);
        end = Math.max(end, t1 + 0.08);
      }
    }
    // Disconnect everything once the last source ends, so long sessions do not pile up nodes.
    let left = sources.length;
    const done = (): void => {
      left -= 1;
      if (left > 0) return;
      try {
        bus.disconnect();
        send.disconnect();
      } catch {
        /* already gone with its context */
      }
    };
    for (const s of sources) s.onended = done;
    return { bus, sources, end };
  }

  function envelope(c: AudioContext, t0: number, a: number, d: number, p: number): GainNode {
    const env = c.createGain();
    env.gain.setValueAtTime(0.0001, t0);
    env.gain.exponentialRampToValueAtTime(Math.max(p, 0.0002), t0 + Math.max(a, 0.001));
    env.gain.exponentialRampToValueAtTime(0.0001, t0 + Math.max(a, 0.001) + Math.max(d, 0.001));
    return env;
  }

  function play(c: AudioContext, cue: Cue, gain: number): Voice | null {
    if (!graph) return null;
    try {
      return render(c, graph, CUES[cue], gain);
    } catch {
      return null;
    }
  }

  function playSound(cue: Cue, gain: number): void {
    if (deps.isHidden()) return;
    if (cue === 'toque') {
      const now = deps.now();
      if (now - lastToque < TOQUE_GAP_MS) return;
      lastToque = now;
    }
    const c = runningContext();
    if (!c) {
      pending = { cue, gain, at: deps.now() };
      return;
    }
    play(c, cue, gain);
  }

  // --- haptics ------------------------------------------------------------------------

  function pulse(strength: HapticStrength): void {
    try {
      if (deps.hapticEngine?.(strength)) return;
      deps.vibrate?.(VIBRATION_MS[strength]);
    } catch {
      /* no haptics here */
    }
  }

  function haptic(strength: HapticStrength = 'medium'): void {
    if (haptics) pulse(strength);
  }

  /** A vibration of exactly `ms`, where the system can vibrate. */
  function vibrate(ms: number): void {
    if (!haptics) return;
    try {
      deps.vibrate?.(ms);
    } catch {
      /* no haptics here */
    }
  }

  function feedback(cue: Cue, options: FeedbackOptions = {}): () => void {
    const timers: Array<ReturnType<typeof setTimeout>> = [];
    try {
      const def = CUES[cue];
      if (!def) return () => {};
      if (haptics && options.haptic !== false) {
        for (const [delay, strength] of def.haptics) {
          if (delay <= 0) pulse(strength);
          else timers.push(setTimeout(() => pulse(strength), delay));
        }
      }
      if (sound && options.sound !== false) playSound(cue, options.gain ?? 1);
    } catch {
      /* ignored */
    }
    return () => timers.forEach(clearTimeout);
  }

  /** A cue that can be faded out early, used for the long loading sound. */
  function startCue(cue: Cue): CueHandle {
    const none: CueHandle = { ok: false, cancel: () => {} };
    try {
      if (!sound || deps.isHidden()) return none;
      const c = runningContext();
      if (!c) return none;
      const v = play(c, cue, 1);
      if (!v) return none;
      let cancelled = false;
      return {
        ok: true,
        cancel(fadeMs = 130) {
          if (cancelled) return;
          cancelled = true;
          try {
            const now = c.currentTime;
            const fade = Math.max(fadeMs, 1) / 1000;
            v.bus.gain.cancelScheduledValues(now);
            v.bus.gain.setValueAtTime(Math.max(v.bus.gain.value, 0.0001), now);
            v.bus.gain.exponentialRampToValueAtTime(0.0001, now + fade);
            for (const s of v.sources) {
              try {
                s.stop(now + fade + 0.02);
              } catch {
                /* already stopped */
              }
            }
          } catch {
            /* the context went away: nothing to fade */
          }
        },
      };
    } catch {
      return none;
    }
  }

  function preload(cues: readonly Cue[]): Promise<void> {
    const names = new Set<SampleName>();
    for (const cue of cues) {
      const s = (CUES[cue] as CueDef | undefined)?.sample;
      if (s) names.add(s);
    }
    return Promise.all([...names].map(loadSample)).then(() => undefined);
  }

  /** Decodes the common samples one after another, most important first. */
  async function preloadInOrder(): Promise<void> {
    for (const name of new Set(PRELOAD_ORDER)) await loadSample(name);
  }

  /** Plays 5 ms of silence from a user gesture so that later cues may sound. */
  function unlock(): void {
    try {
      const c = getContext();
      if (!c) return;
      if (c.state !== 'running') void c.resume().catch(() => {});
      const buf = c.createBuffer(1, Math.max(1, Math.round(c.sampleRate * 0.005)), c.sampleRate);
      const src = c.createBufferSource();
      src.buffer = buf;
      src.connect(c.destination);
      src.onended = () => src.disconnect();
      src.start();
    } catch {
      /* ignored */
    }
  }

  // --- voice channel ------------------------------------------------------------------

  interface VoiceGraph {
    c: AudioContext;
    input: GainNode;
    analyser: AnalyserNode;
  }
  let voiceGraph: VoiceGraph | null = null;
  let activeVoice: { stop(): void } | null = null;

  function voiceChain(c: AudioContext, gain: number): VoiceGraph {
    if (voiceGraph && voiceGraph.c === c) {
      voiceGraph.input.gain.value = gain;
      return voiceGraph;
    }
    const input = c.createGain();
    input.gain.value = gain;
    const comp = c.createDynamicsCompressor();
    comp.threshold.value = -9;
    comp.knee.value = 7;
    comp.ratio.value = 10;
    comp.attack.value = 0.003;
    comp.release.value = 0.22;
    const out = c.createGain();
    out.gain.value = 0.95;
    const analyser = c.createAnalyser();
    analyser.fftSize = 512;
    analyser.smoothingTimeConstant = 0.55;
    input.connect(comp);
    comp.connect(out);
    out.connect(c.destination);
    comp.connect(analyser);
    voiceGraph = { c, input, analyser };
    return voiceGraph;
  }

  async function playVoice(bytes: ArrayBuffer, options: VoiceOptions = {}): Promise<VoiceHandle | null> {
    try {
      const c0 = getContext();
      if (!c0) return null;
      if (c0.state !== 'running') askResume(c0);
      const buffer = await c0.decodeAudioData(bytes.slice(0));
      const gain = options.gain ?? 1;
      activeVoice?.stop();
      let src: AudioBufferSourceNode | null = null;
      let startedAt = 0; // context time at which `offset` was playing
      let offset = Math.max(0, Math.min(options.startAt ?? 0, buffer.duration));
      let paused = false;
      let finished = false;
      let onContext: AudioContext | null = null;

      const finish = (): void => {
        if (finished) return;
        finished = true;
        src = null;
        if (activeVoice === handle) activeVoice = null;
        try {
          options.onEnd?.();
        } catch (err) {
          console.error('[HCY] voice onEnd', err);
        }
      };
      const startFrom = (at: number): void => {
        // After a context reset the channel follows the new context.
        const c = getContext() ?? c0;
        const chain = voiceChain(c, gain);
        if (c.state !== 'running') askResume(c);
        const s = c.createBufferSource();
        s.buffer = buffer;
        s.connect(chain.input);
        s.onended = () => {
          if (src === s) finish();
          try {
            s.disconnect();
          } catch {
            /* gone */
          }
        };
        s.start(0, at);
        src = s;
        onContext = c;
        startedAt = c.currentTime;
        offset = at;
      };
      const position = (): number => {
        if (paused || !src || !onContext) return offset;
        return Math.min(buffer.duration, offset + (onContext.currentTime - startedAt));
      };
      const halt = (): void => {
        const s = src;
        src = null;
        if (!s) return;
        try {
          s.stop();
        } catch {
          /* not started or already stopped */
        }
      };
      const handle: VoiceHandle = {
        duration: buffer.duration,
        stop() {
          finished = true;
          halt();
          if (activeVoice === handle) activeVoice = null;
        },
        pause() {
          if (paused || finished) return;
          offset = position();
          paused = true;
          halt();
        },
        resume() {
          if (!paused || finished) return;
          paused = false;
          if (buffer.duration - offset < 0.02) finish();
          else startFrom(offset);
        },
        isPaused: () => paused,
        position,
      };
      activeVoice = handle;
      if (buffer.duration - offset < 0.02) {
        finish();
        return handle;
      }
      startFrom(offset);
      return handle;
    } catch {
      return null;
    }
  }

  const levelData = new Float32Array(512);
  function voiceLevel(): number {
    try {
      if (!voiceGraph || !activeVoice) return 0;
      voiceGraph.analyser.getFloatTimeDomainData(levelData);
      let sum = 0;
      for (const v of levelData) sum += v * v;
      return Math.min(1, Math.sqrt(sum / levelData.length) * 2.6);
    } catch {
      return 0;
    }
  }

  // --- switches -----------------------------------------------------------------------

  function notify(): void {
    const s = { sound, haptics };
    for (const cb of [...subscribers]) {
      try {
        cb(s);
      } catch (err) {
        console.error('[HCY] sensory subscriber', err);
      }
    }
  }

  function setSound(on: boolean): void {
    sound = on;
    deps.writePref(SND_KEY, on ? '1' : '0');
    if (on) reset(true); // the next cue starts clean
    else pending = null;
    notify();
  }

  function setHaptics(on: boolean): void {
    haptics = on;
    deps.writePref(HPT_KEY, on ? '1' : '0');
    notify();
  }

  // --- page life ----------------------------------------------------------------------

  function onVisibility(): void {
    try {
      if (deps.isHidden()) {
        hiddenAt = deps.now();
        pending = null; // a cue asked for while hidden is never heard later
        return;
      }
      const away = hiddenAt === null ? 0 : deps.now() - hiddenAt;
      hiddenAt = null;
      if (away > LONG_ABSENCE_MS) reset();
      else if (ctx && ctx.state === 'suspended') void ctx.resume().catch(() => {});
    } catch {
      /* ignored */
    }
  }

  function onGesture(): void {
    try {
      if (ctx && ctx.state === 'suspended') void ctx.resume().catch(() => {});
    } catch {
      /* ignored */
    }
  }

  return {
    feedback,
    haptic,
    vibrate,
    startCue,
    preload,
    preloadInOrder,
    unlock,
    playVoice,
    voiceLevel,
    soundOn: () => sound,
    setSound,
    hapticsOn: () => haptics,
    setHaptics,
    subscribe(cb: (s: SensorySwitches) => void): () => void {
      subscribers.add(cb);
      return () => subscribers.delete(cb);
    },
    onVisibility,
    onGesture,
    /** For diagnostics and tests. */
    hasSample: (name: SampleName) => samples.has(name),
    reset,
  };
}

export type Sensory = ReturnType<typeof createSensory>;
