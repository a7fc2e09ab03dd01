import { act, cleanup, render } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { feedback } from '../../core/sensory';
import { ArrivalSeal, resetArrivalSealForTests } from './ArrivalSeal';

vi.mock('../../core/sensory', () => ({
  feedback: vi.fn(() => () => {}),
  startCue: vi.fn(() => ({ ok: false, cancel: () => {} })),
}));

let visibility: DocumentVisibilityState = 'visible';
function setVisibility(v: DocumentVisibilityState) {
  visibility = v;
  act(() => void document.dispatchEvent(new Event('visibilitychange')));
}

const veil = () => document.querySelector('[data-hcy-seal]');

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-01T10:00:00Z'));
  visibility = 'visible';
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
  localStorage.clear();
  resetArrivalSealForTests();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function closeByClock() {
  act(() => void vi.advanceTimersByTime(2650 + 560));
  expect(veil()).toBeNull();
}

describe('arrival seal', () => {
  it('shows once per page at start when the terms were accepted', () => {
    localStorage.setItem('hcy_terms_accepted', '1');
    const first = render(<ArrivalSeal />);
    expect(veil()).not.toBeNull();
    expect(feedback).toHaveBeenCalledWith('sello', {});
    closeByClock();
    first.unmount();
    render(<ArrivalSeal />);
    expect(veil()).toBeNull();
  });

  it('does not show before the terms are accepted, not even on a long return', () => {
    render(<ArrivalSeal />);
    expect(veil()).toBeNull();
    setVisibility('hidden');
    vi.setSystemTime(Date.now() + 3 * 3_600_000);
    setVisibility('visible');
    expect(veil()).toBeNull();
  });

  it.each([
    [121, true],
    [119, false],
  ])('after %d minutes away it reopens: %s', (minutes, reopens) => {
    localStorage.setItem('hcy_terms_accepted', '1');
    render(<ArrivalSeal />);
    closeByClock();
    setVisibility('hidden');
    vi.setSystemTime(Date.now() + minutes * 60_000);
    setVisibility('visible');
    expect(veil() !== null).toBe(reopens);
    if (reopens) expect(localStorage.getItem('hcy_caja_negra')).toContain('"sello:abre","regreso"');
  });
});
