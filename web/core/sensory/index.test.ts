import { afterEach, describe, expect, it, vi } from 'vitest';

const engine = vi.hoisted(() => ({
  feedback: vi.fn(() => () => {}),
  haptic: vi.fn(),
  startCue: vi.fn(() => ({ ok: true, cancel: () => {} })),
  soundOn: vi.fn(() => true),
  hapticsOn: vi.fn(() => true),
  subscribe: vi.fn(() => () => {}),
  unlock: vi.fn(),
}));
vi.mock('./live', () => ({ sensory: engine }));

describe('the sensory facade', () => {
  afterEach(() => {
    vi.resetModules();
    localStorage.clear();
  });

  it('answers the switches from storage before the engine, and plays a cue asked early once it loads', async () => {
    localStorage.setItem('hcy-snd-on', '0');
    const s = await import('./index');
    expect(s.soundOn()).toBe(false);
    expect(s.hapticsOn()).toBe(true);
    expect(s.startCue('avance').ok).toBe(false);
    s.feedback('toque', { gain: 0.5 });
    await vi.waitFor(() => expect(engine.feedback).toHaveBeenCalledWith('toque', { gain: 0.5 }));
    expect(s.startCue('avance').ok).toBe(true);
  });

  it('drops a cue cancelled before the engine arrives', async () => {
    engine.feedback.mockClear();
    const s = await import('./index');
    s.feedback('toque')();
    s.haptic('light');
    await vi.waitFor(() => expect(engine.haptic).toHaveBeenCalledWith('light'));
    expect(engine.feedback).not.toHaveBeenCalled();
  });

  it('unlocks the audio output when the terms are accepted', async () => {
    await import('./index');
    const { emit } = await import('../events');
    // Facades imported by the earlier tests still listen: each unlocks the same engine.
    emit('hcy-terms-accepted');
    await vi.waitFor(() => expect(engine.unlock).toHaveBeenCalled());
  });
});
