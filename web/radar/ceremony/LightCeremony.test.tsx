import { act, cleanup, fireEvent, render } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLang } from '../../core/i18n';
import { cue, vibrate } from '../feedback';
import type { Scores } from '../scores';
import { LightCeremony } from './LightCeremony';
import { RED } from './plan';

vi.mock('../feedback', () => ({ cue: vi.fn(), vibrate: vi.fn(), prefersReducedMotion: () => false }));

const SCORES: Scores = { fisico: 45, mental: 80, emocional: 62, financiero: 45, vector: 70, orbita: 92 };

function setup(reduced: boolean, scores: Scores = SCORES) {
  const onClose = vi.fn();
  const view = render(
    <LightCeremony detail={{ scores, index: 66, at: 1 }} onClose={onClose} reduced={reduced} />,
  );
  const q = (sel: string) => view.container.querySelectorAll(sel);
  const root = () => view.container.querySelector('[data-testid="light-ceremony"]') as HTMLElement;
  const advance = (ms: number) =>
    act(() => {
      vi.advanceTimersByTime(ms);
    });
  return { onClose, q, root, advance };
}

describe('light ceremony on screen', () => {
  beforeEach(() => {
    vi.mocked(cue).mockClear();
    vi.mocked(vibrate).mockClear();
    setLang('es');
    vi.useFakeTimers();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('lights the vertices one by one, then shows the count with the rings, and closes once', () => {
    const { onClose, q, advance } = setup(false);
    expect(q('.lc-vertex')).toHaveLength(0);
    expect(q('.lc-number.is-counting')).toHaveLength(0);
    advance(800);
    expect(q('.lc-vertex')).toHaveLength(1);
    advance(1440 - 800);
    expect(q('.lc-vertex')).toHaveLength(6);
    expect(q('.lc-shape.is-closed')).toHaveLength(1);
    // The centre number waits for its count; the weakest pillar is ringed with the rings.
    advance(2199 - 1440);
    expect(q('.lc-number.is-counting')).toHaveLength(0);
    expect(q('[data-testid="lc-weak"]')).toHaveLength(0);
    expect(cue).not.toHaveBeenCalled();
    advance(1);
    expect(q('.lc-number.is-counting')).toHaveLength(1);
    expect(cue).toHaveBeenCalledWith('logro');
    expect(vi.mocked(vibrate).mock.calls.map((c) => c[0])).toEqual([8, 12, 12, 12, 12, 12, 20, 28]);
    expect(q('[data-testid="lc-weak"]')).toHaveLength(1);
    advance(2460 - 2200);
    expect(q('.lc-ring')).toHaveLength(3);
    advance(5560 - 2460);
    expect(onClose).toHaveBeenCalledTimes(1);
    advance(1000);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('under reduced motion draws at once and closes at 1.2 s', () => {
    const { onClose, q, root, advance } = setup(true);
    expect(root().classList.contains('is-reduced')).toBe(true);
    advance(0);
    expect(q('.lc-vertex')).toHaveLength(6);
    expect(cue).toHaveBeenCalledWith('logro');
    expect(vi.mocked(vibrate).mock.calls.map((c) => c[0])).toEqual([20]);
    advance(1199);
    expect(onClose).not.toHaveBeenCalled();
    advance(1);
    expect(onClose).toHaveBeenCalledTimes(1);
    advance(500);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a press skips it: fades and closes 310 ms later, and the timeline closes nothing more', () => {
    const { onClose, root, advance } = setup(false);
    advance(1000);
    fireEvent.click(root().querySelector('.lc-skip')!);
    expect(root().classList.contains('is-fading')).toBe(true);
    advance(309);
    expect(onClose).not.toHaveBeenCalled();
    advance(1);
    expect(onClose).toHaveBeenCalledTimes(1);
    advance(6000);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('rings the weakest vertex in red under 40', () => {
    const { root, advance } = setup(false, { ...SCORES, orbita: 15 });
    advance(2200);
    expect(root().dataset.weakest).toBe('orbita');
    expect(root().style.getPropertyValue('--lc-weak')).toBe(RED);
  });
});
