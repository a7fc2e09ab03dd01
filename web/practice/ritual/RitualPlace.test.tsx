import { act, cleanup, render, screen } from '@testing-library/preact';
import { afterEach, expect, it, vi } from 'vitest';
import { currentUserId } from '../../core/auth/service';
import { emit } from '../../core/events';
import { setLang } from '../../core/i18n';
import { viewCache } from '../../core/viewCache';
import { practiceDay } from '../practiceDay';
import { emptyDay } from './model';
import { RitualPlace } from './RitualPlace';
import { dayCacheKey } from './store';

vi.mock('../../core/auth/service', () => ({ currentUserId: vi.fn(() => 'user_a') }));
vi.mock('../../core/gateway', () => ({ gateway: { action: () => new Promise(() => {}) } }));
vi.mock('../../core/sensory', () => ({ feedback: vi.fn(), haptic: vi.fn(), vibrate: vi.fn() }));

afterEach(() => {
  cleanup();
  viewCache.deletePrefix();
});

it("no longer shows a member's day once they signed out or another member signed in", () => {
  setLang('es');
  viewCache.set(dayCacheKey('user_a', practiceDay()), {
    day: { ...emptyDay(), today: [{ activity_key: 'sol', note: null }], today_fotones: 10 },
    routines: [{ slot: 1, label: 'Caminar con Ana' }],
  });
  render(<RitualPlace only="ritual" onBack={() => {}} />);
  expect(screen.getByRole('button', { name: 'Quitar el sello de Sol diario' })).toBeTruthy();
  expect(screen.queryByText('Caminar con Ana')).not.toBeNull();

  vi.mocked(currentUserId).mockReturnValue('user_b');
  act(() => emit('hcy-auth-changed'));
  expect(screen.getByRole('button', { name: 'Sellar Sol diario' })).toBeTruthy();
  expect(screen.queryByText('Caminar con Ana')).toBeNull();
  expect(screen.getByTestId('sendero-hoy').textContent).toBe('+0');
});
