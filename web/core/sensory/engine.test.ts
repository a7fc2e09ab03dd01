import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSensory, type SensoryDeps } from './engine';

class Param {
  value = 0;
  setValueAtTime(v: number) {
    this.value = v;
    return this;
  }
  exponentialRampToValueAtTime() {
    return this;
  }
  cancelScheduledValues() {
    return this;
  }
}

/** Enough of an AudioContext to see what the service starts. */
class FakeContext {
  static made: FakeContext[] = [];
  state: AudioContextState = 'running';
  currentTime = 0;
  sampleRate = 8000;
  destination = this.node();
  onstatechange: (() => void) | null = null;
  starts: string[] = [];
  closed = false;
  constructor() {
    FakeContext.made.push(this);
  }
  node() {
    return { connect() {}, disconnect() {} };
  }
  source(kind: string) {
    return {
      ...this.node(),
      buffer: null as unknown,
      loop: false,
      type: 'sine',
      frequency: new Param(),
      detune: new Param(),
      onended: null as null | (() => void),
      start: () => this.starts.push(kind),
      stop() {},
    };
  }
  createGain() {
    return { ...this.node(), gain: new Param() };
  }
  createOscillator() {
    return this.source('osc');
  }
  createBufferSource() {
    return this.source('buffer');
  }
  createBiquadFilter() {
    return { ...this.node(), type: '', frequency: new Param(), Q: new Param() };
  }
  createDelay() {
    return { ...this.node(), delayTime: new Param() };
  }
  createBuffer(_ch: number, length: number, rate: number) {
    return { duration: length / rate, getChannelData: () => new Float32Array(length) };
  }
  resume() {
    return Promise.resolve();
  }
  close() {
    this.closed = true;
    this.state = 'closed';
    return Promise.resolve();
  }
  setState(s: AudioContextState) {
    this.state = s;
    this.onstatechange?.();
  }
}

function setup(overrides: Partial<SensoryDeps> = {}) {
  const prefs = new Map<string, string>();
  const pulses: number[] = [];
  let hidden = false;
  const deps: SensoryDeps = {
    createContext: () => new FakeContext() as unknown as AudioContext,
    decode: async () => null,
    sampleUrls: {},
    vibrate: (ms) => {
      pulses.push(ms);
      return true;
    },
    isHidden: () => hidden,
    now: () => Date.now(),
    readPref: (k) => prefs.get(k) ?? null,
    writePref: (k, v) => void prefs.set(k, v),
    ...overrides,
  };
  const s = createSensory(deps);
  return {
    s,
    prefs,
    pulses,
    setHidden(h: boolean) {
      hidden = h;
      s.onVisibility();
    },
    ctx: () => FakeContext.made.at(-1)!,
  };
}

describe('sensory service', () => {
  beforeEach(() => {
    FakeContext.made = [];
    vi.useFakeTimers({ now: 50_000 });
  });
  afterEach(() => vi.useRealTimers());

  it('sounds "toque" at most once every 280 ms while its haptics always fire', () => {
    const { s, pulses, ctx } = setup();
    s.feedback('toque');
    const first = ctx().starts.length;
    expect(first).toBeGreaterThan(0);
    vi.advanceTimersByTime(100);
    s.feedback('toque');
    expect(ctx().starts.length).toBe(first);
    expect(pulses).toEqual([8, 8]);
    vi.advanceTimersByTime(200);
    s.feedback('toque');
    expect(ctx().starts.length).toBe(first * 2);
  });

  it('plays the decoded sample, else synthesises the cue', async () => {
    const sample = { duration: 1.2 } as AudioBuffer;
    const { s, ctx } = setup({ sampleUrls: { logro: '/assets/logro.m4a' }, decode: async () => sample });
    s.feedback('pulso'); // no sample file: tones and puffs
    expect(ctx().starts).toContain('osc');
    await s.preload(['logro']);
    ctx().starts = [];
    s.feedback('logro');
    expect(ctx().starts).toEqual(['buffer']);
  });

  it('never plays later a cue asked for while the page was hidden', () => {
    const { s, setHidden } = setup({ createContext: () => {
      const c = new FakeContext();
      c.state = 'suspended';
      return c as unknown as AudioContext;
    } });
    s.feedback('avance'); // visible: the context is made suspended and this cue waits for it
    const c = FakeContext.made[0]!;
    setHidden(true); // the waiting cue is forgotten with the page out of sight
    s.feedback('logro'); // asked while hidden: never waits at all
    setHidden(false);
    c.setState('running');
    expect(c.starts).toEqual([]);
  });

  it.each([
    ['within 700 ms', 600, true],
    ['after 700 ms', 701, false],
  ])('plays the pending cue when the context starts running %s', (_n, wait, heard) => {
    const { s } = setup({ createContext: () => {
      const c = new FakeContext();
      c.state = 'suspended';
      return c as unknown as AudioContext;
    } });
    s.feedback('avance');
    const c = FakeContext.made[0]!;
    expect(c.starts).toHaveLength(0);
    vi.setSystemTime(Date.now() + wait);
    c.setState('running');
    expect(c.starts.length > 0).toBe(heard);
  });

  it('drops a context that has not started 220 ms after a resume request', () => {
    let suspended = true;
    const { s } = setup({ createContext: () => {
      const c = new FakeContext();
      if (suspended) c.state = 'suspended';
      return c as unknown as AudioContext;
    } });
    s.feedback('avance');
    vi.advanceTimersByTime(220);
    expect(FakeContext.made[0]!.closed).toBe(true);
    suspended = false;
    s.feedback('avance');
    expect(FakeContext.made).toHaveLength(2);
    expect(FakeContext.made[1]!.starts.length).toBeGreaterThan(0);
  });

  it('replaces a running context whose clock froze', () => {
    const { s } = setup();
    s.feedback('avance');
    const first = FakeContext.made[0]!;
    first.currentTime = 0.1;
    vi.advanceTimersByTime(1000);
    first.currentTime = 0.15; // 50 ms of audio time in 1 s of wall time
    s.feedback('avance');
    expect(first.closed).toBe(true);
    expect(FakeContext.made).toHaveLength(2);
    // A healthy clock is kept.
    const second = FakeContext.made[1]!;
    vi.advanceTimersByTime(1000);
    second.currentTime += 1;
    s.feedback('avance');
    expect(FakeContext.made).toHaveLength(2);
  });

  it('keeps sound and haptics independent and remembers the switches', () => {
    const { s, pulses, prefs, ctx } = setup();
    const heard = vi.fn();
    s.subscribe(heard);
    s.setSound(false);
    s.feedback('revelacion');
    vi.advanceTimersByTime(200);
    expect(pulses).toEqual([8, 14]);
    expect(FakeContext.made).toHaveLength(0);
    s.setSound(true);
    s.setHaptics(false);
    s.feedback('revelacion');
    vi.advanceTimersByTime(200);
    expect(pulses).toEqual([8, 14]);
    expect(ctx().starts.length).toBeGreaterThan(0);
    expect(prefs.get('hcy-snd-on')).toBe('1');
    expect(prefs.get('hcy-hpt-on')).toBe('0');
    expect(heard).toHaveBeenLastCalledWith({ sound: true, haptics: false });
  });

  it('vibrates for exactly the length asked, and not with haptics off', () => {
    const { s, pulses } = setup();
    s.vibrate(20);
    s.setHaptics(false);
    s.vibrate(30);
    expect(pulses).toEqual([20]);
  });

  it('cancel stops haptic pulses that have not fired yet', () => {
    const { s, pulses } = setup();
    const cancel = s.feedback('adquirido', { sound: false });
    vi.advanceTimersByTime(300);
    cancel();
    vi.advanceTimersByTime(1000);
    expect(pulses).toEqual([8, 24]);
  });

  it('reads the stored switches: on unless "0"', () => {
    const prefs = new Map([['hcy-snd-on', '0'], ['hcy-hpt-on', 'x']]);
    const { s } = setup({ readPref: (k) => prefs.get(k) ?? null });
    expect(s.soundOn()).toBe(false);
    expect(s.hapticsOn()).toBe(true);
  });

  it('is silent without an audio stack and never throws', () => {
    const { s } = setup({ createContext: () => null });
    expect(() => s.feedback('sello')).not.toThrow();
    expect(s.startCue('carga').ok).toBe(false);
    expect(s.voiceLevel()).toBe(0);
  });
});
