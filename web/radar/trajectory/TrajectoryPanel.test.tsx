// The trajectory panel says it is tuning in while the member's history loads, in the texts its
// feature loads with it.
import { cleanup, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { addGroup, setLang } from '../../core/i18n';
import feature from './feature';
import { TrajectoryPanel } from './TrajectoryPanel';

vi.mock('../../core/gateway/client', () => ({ gateway: { action: () => new Promise(() => {}) } }));

afterEach(() => cleanup());

describe('trajectory panel', () => {
  it.each([
    ['es', 'Sintonizando…'],
    ['en', 'Tuning in…'],
  ] as const)('shows its loading line in %s', async (lang, text) => {
    addGroup((await feature.texts!()).default);
    setLang(lang);
    render(<TrajectoryPanel memberId="user_1" />);
    expect(screen.getByTestId('rd-tray-loading').textContent).toBe(text);
  });
});
