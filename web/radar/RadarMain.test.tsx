// The Radar main view's dock pages: the trajectory page draws its chart once the chart's code
// arrives; calibration's data starts loading with the Radar, before its page opens.
import { cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { addGroup, setLang } from '../core/i18n';
import radarTexts from './texts';
import { RadarMain } from './RadarMain';
import { startCalibrationData } from './calibration/store';

vi.mock('./calibration/store', () => ({ startCalibrationData: vi.fn() }));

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
});
