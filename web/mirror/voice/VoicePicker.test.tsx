import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLang } from '../../core/i18n';
import { lsGet, lsRemove } from '../../core/storage';
import { playSample } from './samples';
import { VoicePicker } from './VoicePicker';

vi.mock('./samples', () => ({ playSample: vi.fn(), stopSample: vi.fn() }));

describe('voice picker', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    setLang('es');
    lsRemove('hcy-espejo-voz');
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('stores the chosen voice, marks it and closes 620 ms later', async () => {
    const onClose = vi.fn();
    render(<VoicePicker onClose={onClose} />);
    expect(screen.getByRole('button', { name: /^Bennett/, pressed: true })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /^Margo/ }));
    expect(lsGet('hcy-espejo-voz')).toBe('margo');
    expect(screen.getByRole('button', { name: /^Margo/, pressed: true }).textContent).toContain('◈');
    await act(async () => void vi.advanceTimersByTime(619));
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => void vi.advanceTimersByTime(1));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('shows why a sample failed', async () => {
    vi.mocked(playSample).mockResolvedValue('HTTP 500');
    render(<VoicePicker onClose={() => undefined} />);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Escuchar una muestra de Vexa' }));
    });
    expect(screen.getByRole('alert').textContent).toBe('HTTP 500');
  });

  it('switches automatic listening', () => {
    render(<VoicePicker onClose={() => undefined} />);
    fireEvent.click(screen.getByRole('switch'));
    expect(lsGet('hcy-espejo-autovoz')).toBe('1');
  });
});
