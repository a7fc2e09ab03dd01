// Opening a pillar's probe is not a calibration visit: the navigation pair of a pillar is the
// calibration detail's, sent once per page load, so the probe must not use it up.
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { recordNav } from '../core/gateway/nav';
import { addGroup, setLang } from '../core/i18n';
import radarTexts from './texts';
import { RadarMain } from './RadarMain';

vi.mock('../core/gateway/nav', () => ({ recordNav: vi.fn() }));
vi.mock('../core/gateway/client', () => ({
  gateway: { configured: false, action: async () => null, rpc: async () => null, table: async () => null },
}));
vi.mock('./useMember', () => ({ useMember: () => ({ known: true, id: 'user_1', knownAtStart: true }) }));
vi.mock('./calibration/store', () => ({ startCalibrationData: vi.fn() }));

afterEach(() => cleanup());

describe('opening a pillar', () => {
  it('opens its probe without recording a calibration visit', async () => {
    setLang('es');
    addGroup(radarTexts);
    render(<RadarMain page="radar" />);
    const node = screen.getByRole('button', { name: 'Cuerpo Físico: abrir sonda' });
    await vi.waitFor(() => expect(screen.getByTestId('radar-main').dataset.loaded).toBe('1'));
    fireEvent.click(node);
    expect(await screen.findByTestId('rd-probe')).toBeTruthy();
    expect(vi.mocked(recordNav).mock.calls.filter(([layer]) => layer === 'calibracion')).toEqual([]);
  });
});
