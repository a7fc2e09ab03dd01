import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emit } from '../../core/events';
import { handOver } from '../../core/handover';
import { setLang } from '../../core/i18n';
import { feedback } from '../../core/sensory';
import { CLOSE_AFTER_MS, PREV_SHOWN_MS, StreakCelebration } from './Celebration';

vi.mock('../../core/sensory', () => ({ feedback: vi.fn(), haptic: vi.fn() }));

const DAY = 86400;
const created = {
  kind: 'creada' as const,
  title: 'Cero azúcar',
  startedIso: new Date(2025, 4, 17, 9, 5).toISOString(),
  prevSecs: 0,
};
const restarted = {
  kind: 'reiniciada' as const,
  title: 'Sin pantallas',
  startedIso: new Date().toISOString(),
  prevSecs: 12 * DAY + 50,
};

const advance = async (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
const overlay = () => screen.queryByTestId('racha-celebracion');

describe('streak celebration', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2025, 4, 20, 12, 0, 0));
    setLang('es');
    vi.mocked(feedback).mockClear();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    delete (window as unknown as Record<string, unknown>).__hcyPendingRachaCelebrar;
  });

  it('honours a request left in the slot before it was mounted, once', async () => {
    handOver('__hcyPendingRachaCelebrar', created);
    render(<StreakCelebration />);
    expect(overlay()?.textContent).toContain('Racha sellada');
    expect(overlay()?.textContent).toContain('Cero azúcar');
    expect((window as unknown as Record<string, unknown>).__hcyPendingRachaCelebrar).toBeUndefined();
    expect(feedback).toHaveBeenCalledWith('revelacion');
  });

  it('a new streak shows its start and a live count, and closes by itself after 7 s', async () => {
    render(<StreakCelebration />);
    act(() => emit('hcy-racha-celebrar', created));
    expect(overlay()?.textContent).toContain('17 May · 09:05');
    expect(screen.getByTestId('rcb-llevas').textContent).toBe('3 días · 02:55:00');
    await advance(2000);
    expect(screen.getByTestId('rcb-llevas').textContent).toBe('3 días · 02:55:02');
    await advance(CLOSE_AFTER_MS.creada - 2000 - 10);
    expect(overlay()).not.toBeNull();
    await advance(20);
    expect(overlay()).toBeNull();
  });

  it('a restart shows the previous time, then collapses to zero with the record kept', async () => {
    render(<StreakCelebration />);
    act(() => emit('hcy-racha-celebrar', restarted));
    expect(feedback).toHaveBeenCalledWith('pulso');
    expect(overlay()?.textContent).toContain('Racha reiniciada');
    expect(overlay()?.textContent).toContain('12días');
    await advance(PREV_SHOWN_MS);
    expect(overlay()?.textContent).toContain('De vuelta a cero');
    expect(overlay()?.textContent).toContain('Récord conservado · 12 días');
    expect(feedback).toHaveBeenCalledWith('avance');
    await advance(CLOSE_AFTER_MS.reiniciada - PREV_SHOWN_MS);
    expect(overlay()).toBeNull();
  });

  it.each([
    ['a tap', () => fireEvent.click(screen.getByTestId('racha-celebracion'))],
    ['Continuar', () => fireEvent.click(screen.getByRole('button', { name: 'Continuar' }))],
    ['a tab switch', () => emit('hcy-goto-tab', { tab: 'holoteca' })],
    ['a shortcut opening', () => emit('hcy-abrir-acceso', { clave: 'bitacora' })],
  ])('closes on %s', (_name, close) => {
    render(<StreakCelebration />);
    act(() => emit('hcy-racha-celebrar', created));
    expect(overlay()).not.toBeNull();
    act(() => close());
    expect(overlay()).toBeNull();
  });

  it('ignores a request it cannot show', () => {
    render(<StreakCelebration />);
    act(() => emit('hcy-racha-celebrar', { ...created, kind: 'otra' as 'creada' }));
    expect(overlay()).toBeNull();
  });
});
