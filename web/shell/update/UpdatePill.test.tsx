import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { render as preactRender } from 'preact';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, installFakeBridge } from '../../core/update/fakeBridge';
import { checkForUpdate, currentUpdate, forgetUpdate, publishUpdate } from '../../core/update';
import { feedback } from '../../core/sensory';
import { setLang } from '../../core/i18n';
import { UpdatePill } from './UpdatePill';

vi.mock('../../core/sensory', () => ({ feedback: vi.fn() }));

const fake = createFakeBridge();
beforeAll(() => {
  installFakeBridge(fake);
  setLang('es');
});

let finishDownload: (ok: boolean) => void = () => {};

beforeEach(() => {
  fake.calls.length = 0;
  vi.mocked(feedback).mockClear();
  fake.on('updater.check', () => ({ rid: 1, version: '1.1.50' }));
  fake.on('process.restart', () => null);
  fake.on(
    'updater.download_and_install',
    (args) =>
      new Promise((resolve, reject) => {
        fake.send('updater://download', { rid: args.rid, event: 'Started', data: { contentLength: 400 } });
        finishDownload = (ok) => (ok ? resolve(null) : reject('the download was cut short'));
      }),
  );
});
afterEach(() => {
  cleanup();
  forgetUpdate();
});

async function found(applied = false) {
  const update = await checkForUpdate();
  act(() => publishUpdate(update!, applied));
}

async function flush() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

describe('update pill', () => {
  it('appears when an update is published, with its texts', async () => {
    render(<UpdatePill />);
    expect(screen.queryByTestId('hcy-update-pill')).toBeNull();
    await found();
    const pill = screen.getByTestId('hcy-update-pill');
    expect(pill.textContent).toContain('Hay una versión nueva del Talmeris.');
    expect(screen.getByRole('button', { name: 'Actualizar' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Ahora no' }).textContent).toBe('×');
  });

  it('installs with a percentage, pulses without buttons, then restarts', async () => {
    await found();
    render(<UpdatePill />);
    fireEvent.click(screen.getByRole('button', { name: 'Actualizar' }));
    await flush();
    expect(feedback).toHaveBeenCalledWith('toque');
    const pill = screen.getByTestId('hcy-update-pill');
    expect(pill.dataset.busy).toBe('true');
    expect(screen.queryAllByRole('button')).toHaveLength(0);
    expect(pill.textContent).toBe('Actualizando…');
    act(() => fake.send('updater://download', { rid: 1, event: 'Progress', data: { chunkLength: 166 } }));
    expect(pill.textContent).toBe('Actualizando… 42%');
    finishDownload(true);
    await flush();
    expect(fake.calls.map((c) => c.op)).toEqual([
      'updater.check',
      'updater.download_and_install',
      'process.restart',
    ]);
  });

  it('returns to its normal state when the install fails', async () => {
    await found();
    render(<UpdatePill />);
    fireEvent.click(screen.getByRole('button', { name: 'Actualizar' }));
    await flush();
    finishDownload(false);
    await flush();
    const pill = screen.getByTestId('hcy-update-pill');
    expect(pill.dataset.busy).toBe('false');
    expect(pill.textContent).toContain('Hay una versión nueva del Talmeris.');
    expect(fake.count('process.restart')).toBe(0);
  });

  it('only restarts when the update is already installed', async () => {
    await found(true);
    render(<UpdatePill />);
    fireEvent.click(screen.getByRole('button', { name: 'Actualizar' }));
    await flush();
    expect(fake.count('updater.download_and_install')).toBe(0);
    expect(fake.count('process.restart')).toBe(1);
  });

  it('dismissing hides it and forgets the update until the next publish', async () => {
    await found();
    render(<UpdatePill />);
    fireEvent.click(screen.getByRole('button', { name: 'Ahora no' }));
    expect(feedback).toHaveBeenCalledWith('retroceso');
    expect(screen.queryByTestId('hcy-update-pill')).toBeNull();
    expect(currentUpdate()).toBeNull();
    await found();
    expect(screen.getByTestId('hcy-update-pill')).toBeTruthy();
  });
});

describe('update pill subscription', () => {
  it('shows an update published between its first render and its subscription', async () => {
    const update = (await checkForUpdate())!;
    // Rendered outside act(): effects wait for the next frame, as in the program.
    const host = document.createElement('div');
    document.body.appendChild(host);
    preactRender(<UpdatePill />, host);
    publishUpdate(update, false);
    await new Promise((r) => setTimeout(r, 250));
    expect(host.querySelector('[data-testid="hcy-update-pill"]')).not.toBeNull();
    preactRender(null, host);
    host.remove();
  });
});
