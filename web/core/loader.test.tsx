import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBlackBoxForTests } from './blackbox';
import { defineGroup, setLang, t, type TextKey } from './i18n';
import { emit } from './events';
import { lazy, LazyLayer, useLazy, WakeLayer, type Lazy, type WokenProps } from './loader';

const entries = (): Array<[number, string, string, string?]> =>
  JSON.parse(localStorage.getItem('hcy_caja_negra') ?? '[]') as Array<[number, string, string, string?]>;
const tagged = (tag: string) =>
  entries()
    .filter((e) => e[2] === tag)
    .map((e) => e[3]);

function Content() {
  return <p>contenido</p>;
}

function after(ms: number, outcome: 'ok' | Error) {
  return () =>
    new Promise<typeof Content>((resolve, reject) =>
      setTimeout(() => (outcome === 'ok' ? resolve(Content) : reject(outcome)), ms),
    );
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe('layers loaded on demand', () => {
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
    const layer = lazy<{ onClose: () => void }>('rachas', after(300, 'ok'));
    render(<LazyLayer of={layer} onClose={() => {}} />);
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
    const layer = lazy<{ onClose: () => void }>('bitacora', after(3000, 'ok'));
    render(<LazyLayer of={layer} onClose={onClose} />);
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
    const layer = lazy<{ onClose: () => void }>('planvuelo', after(20_000, 'ok'));
    render(<LazyLayer of={layer} onClose={() => {}} />);
    await advance(8000);
    expect(screen.getByText('Reiniciar la app')).toBeTruthy();
  });

  it('retries once after 500 ms and opens on the second try', async () => {
    let calls = 0;
    const layer = lazy<{ onClose: () => void }>('realidad', () => {
      calls += 1;
      return calls === 1 ? after(10, new Error('red caída'))() : after(10, 'ok')();
    });
    render(<LazyLayer of={layer} onClose={() => {}} />);
    await advance(10);
    expect(tagged('capa:carga-falla')).toEqual(['realidad red caída']);
    await advance(499);
    expect(calls).toBe(1);
    await advance(20);
    expect(calls).toBe(2);
    expect(screen.getByText('contenido')).toBeTruthy();
  });

  it('shows the failure with Close and Restart at once when both tries fail', async () => {
    const layer = lazy<{ onClose: () => void }>('rachas', after(10, new Error('no está')));
    render(<LazyLayer of={layer} onClose={() => {}} />);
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
    const layer = lazy<{ onClose: () => void }>('rota', async () => Broken);
    const view = render(<LazyLayer of={layer} onClose={() => {}} />);
    await advance(0);
    expect(screen.getByText('No se pudo abrir esta sección.')).toBeTruthy();
    expect(tagged('capa:falla')).toEqual(['rota dibujo roto']);
    view.unmount();
    expect(tagged('capa:cierra')).toEqual(['rota']);
    errors.mockRestore();
  });

  it('closes on Escape while its code is still arriving', async () => {
    const onClose = vi.fn();
    const layer = lazy<{ onClose: () => void }>('lenta', after(5000, 'ok'));
    render(<LazyLayer of={layer} onClose={onClose} />);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('adds its texts to the catalogue before it first draws', async () => {
    const texts = defineGroup({ es: { 'zzcarga.hola': 'Hola' }, en: { 'zzcarga.hola': 'Hello' } });
    const key = 'zzcarga.hola' as TextKey;
    function Greeting() {
      return <p>{t(key)}</p>;
    }
    const layer = lazy<{ onClose: () => void }>(
      'saludo',
      async () => Greeting,
      async () => ({ default: texts }),
    );
    expect(t(key)).toBe(key);
    render(<LazyLayer of={layer} onClose={() => {}} />);
    await advance(10);
    expect(screen.getByText('Hola')).toBeTruthy();
    setLang('en');
    await advance(0);
    expect(t(key)).toBe('Hello');
  });
});

describe('views loaded on demand', () => {
  afterEach(cleanup);

  function Host({ of }: { of: Lazy<{ label: string }> | null }) {
    const View = useLazy(of);
    return View ? <View label="hola" /> : <p>vacío</p>;
  }
  const Named = ({ label }: { label: string }) => <p>vista {label}</p>;

  it('draws nothing while loading, then the view; a later mount shows it at once', async () => {
    const view = lazy('vista', async () => Named);
    render(<Host of={view} />);
    expect(screen.getByText('vacío')).toBeTruthy();
    expect(await screen.findByText('vista hola')).toBeTruthy();
    cleanup();
    render(<Host of={view} />);
    expect(screen.getByText('vista hola')).toBeTruthy();
  });

  it('stays empty for no view and for a view whose code fails twice, and logs the failure', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<Host of={null} />);
    render(<Host of={lazy('rota', () => Promise.reject(new Error('red')))} />);
    await waitFor(() => expect(errors).toHaveBeenCalledTimes(1), { timeout: 2000 });
    expect(screen.getAllByText('vacío')).toHaveLength(2);
    errors.mockRestore();
  });
});

describe('layers that only listen until their event', () => {
  afterEach(cleanup);

  const Woke = ({ woken }: WokenProps) => <p>despierta {woken ? `${woken.name} ${JSON.stringify(woken.detail)}` : 'sola'}</p>;

  it.each([
    ['an event', false, 'despierta hcy-open-auth-modal {"view":"register"}'],
    ['a request already waiting', true, 'despierta sola'],
  ])('loads nothing before %s, then mounts with it', async (_case, waiting, shown) => {
    const importer = vi.fn(async () => Woke);
    const onWake = vi.fn();
    render(
      <WakeLayer
        of={lazy('despertable', importer)}
        events={['hcy-open-auth-modal', 'hcy-request-auth-gate']}
        ready={() => waiting}
        onWake={onWake}
      />,
    );
    if (!waiting) {
      await act(async () => {});
      expect(importer).not.toHaveBeenCalled();
      act(() => emit('hcy-open-auth-modal', { view: 'register' }));
      expect(onWake).toHaveBeenCalledWith({ name: 'hcy-open-auth-modal', detail: { view: 'register' } });
    }
    expect(await screen.findByText(shown)).toBeTruthy();
    expect(importer).toHaveBeenCalledTimes(1);
  });
});
