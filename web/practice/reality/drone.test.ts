import { describe, expect, it } from 'vitest';
import { startDrone } from './drone';

interface FakeParam {
  value: number;
}
interface FakeNode {
  id: string;
  type: string;
  gain: FakeParam;
  frequency: FakeParam;
  detune: FakeParam;
}

// A stand-in audio context that records the graph: nodes, their settings, links and automation.
function fakeContext() {
  const log: string[] = [];
  const made: FakeNode[] = [];
  let n = 0;
  const param = (owner: string, name: string, value = 0) => ({
    value,
    id: `${owner}.${name}`,
    setValueAtTime: (v: number, t: number) => log.push(`${owner}.${name} set ${v} @${t}`),
    exponentialRampToValueAtTime: (v: number, t: number) => log.push(`${owner}.${name} exp ${v} @${t}`),
    cancelScheduledValues: (t: number) => log.push(`${owner}.${name} cancel @${t}`),
  });
  const node = (kind: string, params: string[]) => {
    const id = `${kind}${++n}`;
    const self: Record<string, unknown> = { id, type: '' };
    for (const p of params) self[p] = param(id, p);
    self.connect = (to: { id: string }) => log.push(`${id} -> ${to.id}`);
    self.disconnect = () => log.push(`${id} x`);
    self.start = (t: number) => log.push(`${id} start @${t}`);
    self.stop = () => log.push(`${id} stop`);
    made.push(self as unknown as FakeNode);
    return self;
  };
  const ctx = {
    currentTime: 5,
    destination: { id: 'out' },
    createGain: () => node('gain', ['gain']),
    createOscillator: () => node('osc', ['frequency', 'detune']),
    createBiquadFilter: () => node('filter', ['frequency']),
    close: async () => void log.push('close'),
  };
  return { ctx: ctx as unknown as AudioContext, log, made, raw: ctx };
}

describe('the drone', () => {
  it('is four sines into a rising, breathing master gain through a 1,200 Hz low-pass', () => {
    const { ctx, log, made } = fakeContext();
    startDrone(ctx, () => {});
    const byId = (id: string) => made.find((x) => x.id === id)!;
    const [filter, master, lfo, depth] = made;
    expect(filter!.type).toBe('lowpass');
    expect(filter!.frequency.value).toBe(1200);
    expect(log).toContain(`${filter!.id} -> out`);
    expect(log).toContain(`${master!.id} -> ${filter!.id}`);
    expect(log).toContain(`${master!.id}.gain set 0.0001 @5`);
    expect(log).toContain(`${master!.id}.gain exp 0.11 @7.6`);
    expect([lfo!.type, lfo!.frequency.value, depth!.gain.value]).toEqual(['sine', 0.055, 0.03]);
    expect(log).toContain(`${lfo!.id} -> ${depth!.id}`);
    expect(log).toContain(`${depth!.id} -> ${master!.id}.gain`);

    const voices = log
      .filter((l) => /^osc\d+ -> gain\d+$/.test(l))
      .map((l) => l.split(' -> ').map(byId))
      .filter(([osc]) => osc !== lfo)
      .map(([osc, gain]) => {
        expect(log).toContain(`${gain!.id} -> ${master!.id}`);
        return [osc!.type, osc!.frequency.value, osc!.detune.value, gain!.gain.value];
      });
    expect(voices).toEqual([
      ['sine', 161.82, 0, 0.055],
      ['sine', 323.63, 0, 0.034],
      ['sine', 323.63, 4, 0.02],
      ['sine', 484.9, 0, 0.018],
    ]);
  });

  it('falls over 1.1 s and releases everything 1,250 ms after stopping', () => {
    const { ctx, log, raw } = fakeContext();
    let release: { fn: () => void; ms: number } | null = null;
    const drone = startDrone(ctx, (fn, ms) => void (release = { fn, ms }));
    raw.currentTime = 9;
    log.length = 0;
    drone.stop();
    drone.stop();
    expect(log).toEqual(['gain2.gain cancel @9', 'gain2.gain set 0.0001 @9', 'gain2.gain exp 0.0001 @10.1']);
    expect(release!.ms).toBe(1250);
    release!.fn();
    expect(log.filter((l) => l.endsWith(' stop'))).toHaveLength(5);
    expect(log.filter((l) => l.endsWith(' x'))).toHaveLength(12);
    expect(log.at(-1)).toBe('close');
  });
});
