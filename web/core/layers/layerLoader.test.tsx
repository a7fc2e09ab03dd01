import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBlackBoxForTests } from '../blackbox';
import { setLang } from '../i18n';
import { createLayerLoader } from './layerLoader';

const entries = (): Array<[number, string, string, string?]> =>
  JSON.parse(localStorage.getItem('hcy_caja_negra') ?? '[]') as Array<[number, string, string, string?]>;
const tagged = (tag: string) => entries().filter((e) => e[2] === tag).map((e) => e[3]);

function Content() {
  return <p>contenido</p>;
}

function after(ms: number, outcome: 'ok' | Error) {
  return () =>
    new Promise<{ default: typeof Content }>((resolve, reject) =>
      setTimeout(() => (outcome === 'ok' ? resolve({ default: Content }) : reject(outcome)), ms),
    );
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe('layer loader', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    resetBlackBoxForTests();
    setLang('es');
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('never shows the overlay for a layer that arrives in 300 ms', async () => {
    const { Layer } = createLayerLoader('rachas', after(300, 'ok'));
    render(<Layer onClose={() => {}} />);
    for (let ms = 0; ms < 300; ms += 50) {
      expect(screen.queryByText('Abriendo…')).toBeNull();
      await advance(50);
    }
    await advance(10);
    expect(screen.getByText('contenido')).toBeTruthy();
    expect(document.querySelector('.hcy-opening')).toBeNull();
    expect(tagged('capa:pide')).toEqual(['rachas']);
    expect(tagged('capa:carga')).toEqual(['rachas']);
    expect(tagged('capa:cargada')[0]).toMatch(/^rachas \d+ms$/);
    expect(tagged('capa:monta')).toEqual(['rachas']);
  });

  it('says it is taking long and offers Close for a layer that takes 3 s', async () => {
    const onClose = vi.fn();
    const { Layer } = createLayerLoader('bitacora', after(3000, 'ok'));
    render(<Layer onClose={onClose} />);
    await advance(399);
    expect(document.querySelector('.hcy-opening')?.getAttribute('data-stage')).toBe('espera');
    await advance(1);
    expect(screen.getByText('Abriendo…')).toBeTruthy();
    expect(screen.queryByText('Cerrar')).toBeNull();
    await advance(2100);
    expect(screen.getByText('Está tardando más de lo normal.')).toBeTruthy();
    fireEvent.click(screen.getByText('Cerrar'));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByText('Reiniciar la app')).toBeNull();
    await advance(500);
    expect(screen.getByText('contenido')).toBeTruthy();
  });

  it('offers Restart after 8 s', async () => {
    const { Layer } = createLayerLoader('planvuelo', after(20_000, 'ok'));
    render(<Layer onClose={() => {}} />);
    await advance(8000);
    expect(screen.getByText('Reiniciar la app')).toBeTruthy();
  });

  it('retries once after 500 ms and opens on the second try', async () => {
    let calls = 0;
    const { Layer } = createLayerLoader('realidad', () => {
      calls += 1;
      return calls === 1 ? after(10, new Error('red caída'))() : after(10, 'ok')();
    });
    render(<Layer onClose={() => {}} />);
    await advance(10);
    expect(tagged('capa:carga-falla')).toEqual(['realidad red caída']);
    await advance(499);
    expect(calls).toBe(1);
    await advance(20);
    expect(calls).toBe(2);
    expect(screen.getByText('contenido')).toBeTruthy();
  });

  it('shows the failure with Close and Restart at once when both tries fail', async () => {
    const { Layer } = createLayerLoader('rachas', after(10, new Error('no está')));
    render(<Layer onClose={() => {}} />);
    await advance(600);
    expect(screen.getByText('No se pudo abrir esta sección.')).toBeTruthy();
    expect(screen.getByText('Cerrar')).toBeTruthy();
    expect(screen.getByText('Reiniciar la app')).toBeTruthy();
    expect(tagged('capa:falla')).toEqual(['rachas no está']);
    expect(tagged('capa:monta')).toEqual([]);
  });

  it('shows the failure when the layer breaks while drawing, and logs closing', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    function Broken(): never {
      throw new Error('dibujo roto');
    }
    const { Layer } = createLayerLoader('rota', async () => ({ default: Broken }));
    const view = render(<Layer onClose={() => {}} />);
    await advance(0);
    expect(screen.getByText('No se pudo abrir esta sección.')).toBeTruthy();
    expect(tagged('capa:falla')).toEqual(['rota dibujo roto']);
    view.unmount();
    expect(tagged('capa:cierra')).toEqual(['rota']);
    errors.mockRestore();
  });
});
