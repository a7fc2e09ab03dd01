// The Radar main view, for a member without a backend: the trajectory page draws its chart once
// the chart's code arrives; calibration's data starts loading with the Radar, before its page
// opens; opening a pillar's probe is not a calibration visit (the navigation pair of a pillar is
// the calibration detail's, sent once per page load, so the probe must not use it up).
import { cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { recordNav } from '../core/gateway/nav';
import { addGroup, setLang } from '../core/i18n';
import radarTexts from './texts';
import { RadarMain } from './RadarMain';
import { startCalibrationData } from './calibration/store';

vi.mock('./calibration/store', () => ({ startCalibrationData: vi.fn() }));
vi.mock('../core/gateway/nav', () => ({ recordNav: vi.fn() }));
vi.mock('../core/gateway/client', () => ({
  gateway: { configured: false, action: async () => null, rpc: async () => null, table: async () => null },
}));
vi.mock('./useMember', () => ({ useMember: () => ({ known: true, id: 'user_1', knownAtStart: true }) }));

afterEach(() => cleanup());

describe('Radar main view', () => {
  it('shows the trajectory page with its chart, and the hexagon again from the dock', async () => {
    setLang('es');
    addGroup(radarTexts);
    render(<RadarMain page="radar" />);
    expect(screen.queryByTestId('rd-tray-empty')).toBeNull();
    const dock = within(screen.getByRole('navigation', { name: 'Navegación del Radar' }));
    fireEvent.click(dock.getByRole('button', { name: /trayectoria/i }));
    expect(await screen.findByTestId('rd-tray-empty')).toBeTruthy();
    fireEvent.click(dock.getByRole('button', { name: /radar/i }));
    expect(screen.queryByTestId('rd-tray-empty')).toBeNull();
    expect(screen.getByRole('button', { name: 'Cuerpo Físico: abrir sonda' })).toBeTruthy();
  });

  it('starts loading calibration data when the Radar starts, without its page open', async () => {
    render(<RadarMain page="radar" />);
    await vi.waitFor(() => expect(startCalibrationData).toHaveBeenCalled());
  });

  it("opens a pillar's probe without recording a calibration visit", async () => {
    setLang('es');
    addGroup(radarTexts);
    render(<RadarMain page="radar" />);
    await vi.waitFor(() => expect(screen.getByTestId('radar-main').dataset.loaded).toBe('1'));
    fireEvent.click(screen.getByRole('button', { name: 'Cuerpo Físico: abrir sonda' }));
    expect(await screen.findByTestId('rd-probe')).toBeTruthy();
    expect(vi.mocked(recordNav).mock.calls.filter(([layer]) => layer === 'calibracion')).toEqual([]);
  });
});
