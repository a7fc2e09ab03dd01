import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLang } from '../../core/i18n';
import { BUILTIN_QUESTIONS } from '../builtinQuestions';
import { pillarById } from '../pillars';
import { ADVANCE_MS, ProbeView, type ProbeViewProps } from './ProbeView';

const pillar = pillarById('mental');
const questions = BUILTIN_QUESTIONS.MENTAL.map((q) => q.es);
const KEY = 'hcy-sonda-prog-user_1-MENTAL';

function setup(over: Partial<ProbeViewProps> = {}) {
  const props: ProbeViewProps = {
    pillar,
    questions,
    memberId: 'user_1',
    backend: null,
    signedIn: true,
    onSealed: vi.fn(async () => true),
    onProcChange: vi.fn(),
    onComplete: vi.fn(),
    onBack: vi.fn(),
    ...over,
  };
  const view = render(<ProbeView {...props} />);
  const probe = () => view.container.querySelector('[data-testid="rd-probe"]') as HTMLElement;
  const option = (v: number) => probe().querySelector(`.rd-option[data-value="${v}"]`) as HTMLElement;
  return { props, probe, option };
}

const stored = () => JSON.parse(localStorage.getItem(KEY) ?? 'null') as { cq: number; ans: number[] } | null;

describe('probe answers', () => {
  beforeEach(() => {
    localStorage.clear();
    setLang('es');
    vi.useFakeTimers();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('moves on 560 ms after a tap, a new tap restarting the wait, and saves the progress', async () => {
    const { probe, option } = setup();
    await act(async () => void vi.runOnlyPendingTimersAsync());
    fireEvent.click(option(25));
    await act(async () => void vi.advanceTimersByTime(ADVANCE_MS - 60));
    fireEvent.click(option(75));
    await act(async () => void vi.advanceTimersByTime(ADVANCE_MS - 60));
    expect(probe().dataset.question).toBe('0');
    await act(async () => void vi.advanceTimersByTime(60));
    expect(probe().dataset.question).toBe('1');
    expect(stored()).toEqual({ cq: 1, ans: [75] });
  });

  it('goes back and forward only over answered questions, cancelling a pending move', async () => {
    localStorage.setItem(KEY, JSON.stringify({ cq: 1, ans: [50, 100] }));
    const { probe, option } = setup();
    expect(probe().dataset.question).toBe('1');
    expect(screen.getByTestId('rd-level').textContent).toContain('Fricción Cero · 100%');
    fireEvent.click(option(0));
    fireEvent.click(screen.getByRole('button', { name: /Anterior/ }));
    await act(async () => void vi.advanceTimersByTime(ADVANCE_MS * 2));
    expect(probe().dataset.question).toBe('0');
    expect(stored()).toEqual({ cq: 0, ans: [50, 0] });
    fireEvent.click(screen.getByRole('button', { name: /Siguiente/ }));
    expect(probe().dataset.question).toBe('1');
    fireEvent.click(screen.getByRole('button', { name: /Siguiente/ }));
    // The third question has no answer yet, so Siguiente stays put there.
    expect(probe().dataset.question).toBe('2');
    fireEvent.click(screen.getByRole('button', { name: /Siguiente/ }));
    expect(probe().dataset.question).toBe('2');
  });

  it('asks a visitor to sign in and records nothing', async () => {
    const asked = vi.fn();
    window.addEventListener('hcy-request-auth-gate', asked);
    const { probe, option } = setup({ signedIn: false, memberId: null });
    fireEvent.click(option(50));
    await act(async () => void vi.advanceTimersByTime(ADVANCE_MS * 2));
    expect(asked).toHaveBeenCalledTimes(1);
    expect((asked.mock.calls[0]![0] as CustomEvent).detail).toEqual({ context: 'sonda' });
    expect(probe().dataset.question).toBe('0');
    expect(probe().querySelector('.is-chosen')).toBeNull();
    window.removeEventListener('hcy-request-auth-gate', asked);
  });

  it('opens the sealing screen after the last answer and shows the probe-less pillars their note', async () => {
    localStorage.setItem(KEY, JSON.stringify({ cq: 2, ans: [0, 25] }));
    const { option } = setup();
    fireEvent.click(option(100));
    await act(async () => void vi.advanceTimersByTime(ADVANCE_MS));
    expect(screen.getByTestId('rd-seal')).toBeTruthy();
    expect(screen.getByText('3 frecuencias en órbita')).toBeTruthy();
    cleanup();
    setup({ pillar: pillarById('vector'), questions: [] });
    expect(screen.getByText('Este pilar aún no tiene sondas configuradas.')).toBeTruthy();
  });
});
