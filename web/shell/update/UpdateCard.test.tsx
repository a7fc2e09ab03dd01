import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, installFakeBridge } from '../../core/update/fakeBridge';
import { checkForUpdate, currentUpdate, forgetUpdate, publishUpdate } from '../../core/update';
import { feedback } from '../../core/sensory';
import { setLang } from '../../core/i18n';
import { checkFailureKey, UpdateCard } from './UpdateCard';

vi.mock('../../core/sensory', () => ({ feedback: vi.fn() }));

const fake = createFakeBridge();
beforeAll(() => {
  installFakeBridge(fake);
  setLang('en'); // the card speaks Spanish in both languages
});

let answerCheck: (value: unknown, fail?: boolean) => void = () => {};
let finishDownload: (ok: boolean) => void = () => {};
let heard: Array<{ version: string; aplicada: boolean }> = [];
const onListo = (e: Event) => heard.push((e as CustomEvent).detail);

beforeEach(() => {
  localStorage.clear();
  fake.calls.length = 0;
  heard = [];
  window.addEventListener('hcy-desktop-update-listo', onListo);
  vi.mocked(feedback).mockClear();
  fake.on(
    'updater.check',
    () => new Promise((resolve, reject) => (answerCheck = (v, fail) => (fail ? reject(v) : resolve(v)))),
  );
  fake.on('process.restart', () => null);
  fake.on(
    'updater.download_and_install',
    (args) =>
      new Promise((resolve, reject) => {
        fake.send('updater://download', { rid: args.rid, event: 'Started', data: { contentLength: 200 } });
        finishDownload = (ok) => (ok ? resolve(null) : reject('the download was cut short'));
      }),
  );
});
afterEach(() => {
  cleanup();
  forgetUpdate();
  window.removeEventListener('hcy-desktop-update-listo', onListo);
});

async function flush() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

const stateLine = () => screen.getByRole('status');
const button = (name: string) => screen.queryByRole('button', { name }) as HTMLButtonElement | null;

describe('update card', () => {
  it('shows the idle line of each mode and stores the chosen mode', async () => {
    render(<UpdateCard />);
    expect(stateLine().textContent).toBe(
      'El Talmeris se mantiene al día solo. La versión nueva entra al reiniciar.',
    );
    expect(button('Automáticas')!.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(button('Manuales')!);
    expect(localStorage.getItem('hcy-desktop-update-pref')).toBe('manual');
    expect(feedback).toHaveBeenCalledWith('toque');
    expect(button('Manuales')!.getAttribute('aria-pressed')).toBe('true');
    expect(stateLine().textContent).toBe(
      'Te avisamos cuando haya una versión nueva y tú decides cuándo instalarla.',
    );
  });

  it('checks: consulting with the button disabled, then up to date', async () => {
    render(<UpdateCard />);
    fireEvent.click(button('Buscar actualizaciones ahora')!);
    await flush();
    expect(stateLine().textContent).toBe('Consultando…');
    expect(button('Buscar actualizaciones ahora')!.disabled).toBe(true);
    answerCheck(null);
    await flush();
    expect(stateLine().textContent).toBe('Estás en la última versión.');
    expect(button('Buscar actualizaciones ahora')!.disabled).toBe(false);
  });

  it('found: publishes it for the pill, downloads with progress, then is ready to restart', async () => {
    render(<UpdateCard />);
    fireEvent.click(button('Buscar actualizaciones ahora')!);
    answerCheck({ rid: 5, version: '1.1.50' });
    await flush();
    expect(stateLine().textContent).toBe('Nueva versión disponible: 1.1.50');
    expect(heard).toEqual([{ version: '1.1.50', aplicada: false }]);
    expect(button('Reiniciar ahora')).toBeNull();

    fireEvent.click(button('Descargar e instalar')!);
    await flush();
    expect(stateLine().textContent).toBe('Descargando 1.1.50…');
    act(() => fake.send('updater://download', { rid: 5, event: 'Progress', data: { chunkLength: 85 } }));
    expect(stateLine().textContent).toBe('Descargando 1.1.50… 43%');
    expect(button('Buscar actualizaciones ahora')!.disabled).toBe(true);
    const bar = document.querySelector('.hcy-upd-card__bar > span') as HTMLElement;
    expect(bar.style.width).toBe('43%');

    finishDownload(true);
    await flush();
    expect(stateLine().textContent).toBe('La versión 1.1.50 quedó lista. Entra al reiniciar.');
    expect(currentUpdate()).toMatchObject({ version: '1.1.50', applied: true });
    fireEvent.click(button('Reiniciar ahora')!);
    await flush();
    expect(fake.count('process.restart')).toBe(1);
  });

  it('an interrupted download shows the download message', async () => {
    render(<UpdateCard />);
    fireEvent.click(button('Buscar actualizaciones ahora')!);
    answerCheck({ rid: 6, version: '1.1.50' });
    await flush();
    fireEvent.click(button('Descargar e instalar')!);
    await flush();
    finishDownload(false);
    await flush();
    expect(stateLine().textContent).toBe('La descarga se interrumpió. Puedes volver a intentarlo.');
    expect(stateLine().dataset.phase).toBe('error');
  });

  it.each([
    ['network: connection refused', 'No se pudo consultar. Revisa tu conexión e inténtalo de nuevo.'],
    ['Failed to FETCH', 'No se pudo consultar. Revisa tu conexión e inténtalo de nuevo.'],
    ['network timeout: no answer', 'No se pudo consultar. Revisa tu conexión e inténtalo de nuevo.'],
    [
      'the update server answered 500',
      'No se pudo consultar el servidor de versiones. Vuelve a intentarlo en un rato.',
    ],
  ])('a failed check "%s" explains itself', async (reason, text) => {
    render(<UpdateCard />);
    fireEvent.click(button('Buscar actualizaciones ahora')!);
    answerCheck(reason, true);
    await flush();
    expect(stateLine().textContent).toBe(text);
  });

  it('follows updates published elsewhere', async () => {
    fake.on('updater.check', () => ({ rid: 8, version: '1.1.51' }));
    render(<UpdateCard />);
    const update = (await checkForUpdate())!;
    act(() => publishUpdate(update, false));
    expect(stateLine().textContent).toBe('Nueva versión disponible: 1.1.51');
    act(() => publishUpdate(update, true));
    expect(stateLine().textContent).toBe('La versión 1.1.51 quedó lista. Entra al reiniciar.');
  });

  it('maps failure words in any letter case', () => {
    expect(checkFailureKey(new Error('DNS lookup failed'))).toBe('escUpd.card.errorRed');
    expect(checkFailureKey('could not Connect')).toBe('escUpd.card.errorRed');
    expect(checkFailureKey('manifest is not JSON')).toBe('escUpd.card.errorServidor');
  });
});
