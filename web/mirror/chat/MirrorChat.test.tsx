import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLang } from '../../core/i18n';

// The server answers only when a test does: the screen's own behaviour is what is tested here.
const sent: Array<Record<string, unknown>> = [];
const answers: Array<(a: Record<string, unknown>) => void> = [];
vi.mock('./transport', () => ({
  canStream: () => false,
  postMirror: (body: Record<string, unknown>) =>
    new Promise((resolve) => {
      sent.push(body);
      answers.push(resolve);
    }),
}));
vi.mock('../../core/auth', () => ({ currentUserId: () => 'user_ana', getSessionToken: async () => 'tok' }));
vi.mock('../../core/sensory', () => ({
  feedback: () => () => {},
  haptic: () => {},
  soundOn: () => true,
  setSound: () => {},
}));

const { MirrorChat } = await import('./MirrorChat');
const escape = () => void fireEvent.keyDown(window, { key: 'Escape' });

beforeEach(() => setLang('es'));
afterEach(() => {
  cleanup();
  localStorage.clear();
  sent.length = 0;
  answers.length = 0;
  vi.useRealTimers();
});
const turns = () => sent.filter((b) => b.mode === undefined);
const tick = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

describe('the Mirror overlay', () => {
  it('gives a message whose picture it could not read back before what was typed since', async () => {
    render(<MirrorChat onClose={() => {}} />);
    const composer = () => screen.getByPlaceholderText('Emite tu señal…') as HTMLTextAreaElement;
    fireEvent.input(composer(), { target: { value: 'Mira esta foto' } });
    fireEvent.keyDown(composer(), { key: 'Enter' });
    fireEvent.input(composer(), { target: { value: 'Y otra cosa' } });
    await act(async () => answers[sent.indexOf(turns()[0]!)]!({ ok: false, vision_failed: true }));
    expect(composer().value).toBe('Mira esta foto\n\nY otra cosa');
  });

  it('tells the window it opened and closed, and closes the innermost layer first on Escape', async () => {
    const heard: string[] = [];
    const names = ['hcy-espejo-abierto', 'hcy-espejo-cerrado', 'hcy-overlay-open', 'hcy-overlay-close'];
    const listener = (e: Event) => heard.push(e.type);
    names.forEach((n) => window.addEventListener(n, listener));
    const onClose = vi.fn();
    const view = render(<MirrorChat onClose={onClose} />);
    expect(heard).toEqual(['hcy-overlay-open', 'hcy-espejo-abierto']);

    fireEvent.click(screen.getByRole('button', { name: 'Tu uso' }));
    fireEvent.click(screen.getByRole('button', { name: 'Conversaciones' }));
    act(escape);
    expect(screen.queryByTestId('espejo-cajon')).toBeNull();
    expect(screen.queryByTestId('espejo-uso')).not.toBeNull();
    act(escape);
    expect(screen.queryByTestId('espejo-uso')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    act(escape);
    expect(onClose).toHaveBeenCalledTimes(1);

    view.unmount();
    expect(heard.slice(2)).toEqual(['hcy-overlay-close', 'hcy-espejo-cerrado']);
    names.forEach((n) => window.removeEventListener(n, listener));
  });

  it('keeps the draft while it is written and fills a blank composer with it next time', () => {
    const first = render(<MirrorChat onClose={() => {}} />);
    fireEvent.input(screen.getByPlaceholderText('Emite tu señal…'), { target: { value: 'A medias' } });
    expect(localStorage.getItem('hcy-espejo-borrador-user_ana')).toBe('A medias');
    first.unmount();
    render(<MirrorChat onClose={() => {}} />);
    expect((screen.getByPlaceholderText('Emite tu señal…') as HTMLTextAreaElement).value).toBe('A medias');
    fireEvent.input(screen.getByPlaceholderText('Emite tu señal…'), { target: { value: '  ' } });
    expect(localStorage.getItem('hcy-espejo-borrador-user_ana')).toBeNull();
  });

  it('arms presence with voice when its button is held 520 ms; a press while armed disarms it', () => {
    vi.useFakeTimers();
    render(<MirrorChat onClose={() => {}} />);
    const button = () => screen.getByRole('button', { name: /^(Modo presencia|Presencia con voz)/ });
    fireEvent.pointerDown(button(), { button: 0 });
    tick(519);
    expect(button().classList.contains('is-armed')).toBe(false);
    tick(1);
    fireEvent.pointerUp(button());
    fireEvent.click(button());
    expect(button().classList.contains('is-armed')).toBe(true);
    expect(button().getAttribute('aria-pressed')).toBe('true');
    expect(localStorage.getItem('hcy-espejo-presencia')).toBe('1');
    fireEvent.click(button());
    expect(button().classList.contains('is-armed')).toBe(false);
    expect(button().getAttribute('aria-pressed')).toBe('true'); // presence itself stays on
  });

  it('sends and listens when the send button is dragged up past 30 px and let go there', () => {
    vi.useFakeTimers();
    render(<MirrorChat onClose={() => {}} />);
    const composer = screen.getByPlaceholderText('Emite tu señal…');
    const send = screen.getByRole('button', { name: 'Enviar' });
    fireEvent.input(composer, { target: { value: 'Léemelo' } });
    const press = { button: 0, pointerId: 1, clientY: 500 };
    fireEvent.pointerDown(send, press);
    tick(139);
    expect(screen.queryByText('Desliza hacia arriba para enviar y escuchar')).toBeNull();
    tick(1);
    expect(screen.getByText('Desliza hacia arriba para enviar y escuchar')).toBeTruthy();
    fireEvent.pointerMove(send, { ...press, clientY: 494 });
    expect(screen.queryByText('Sigue subiendo…')).toBeNull();
    fireEvent.pointerMove(send, { ...press, clientY: 493 });
    expect(screen.getByText('Sigue subiendo…')).toBeTruthy();
    fireEvent.pointerMove(send, { ...press, clientY: 470 });
    expect(screen.queryByText('Suelta para enviar y escuchar')).toBeNull();
    fireEvent.pointerMove(send, { ...press, clientY: 469 });
    expect(screen.getByText('Suelta para enviar y escuchar')).toBeTruthy();
    fireEvent.pointerUp(send, { ...press, clientY: 469 });
    fireEvent.click(send);
    expect(turns()).toHaveLength(1);
    expect(turns()[0]).toMatchObject({ message: 'Léemelo' });
    expect(screen.queryByText('Suelta para enviar y escuchar')).toBeNull();
  });

  it('lets go of a drag that comes back below stage two without sending', () => {
    render(<MirrorChat onClose={() => {}} />);
    fireEvent.input(screen.getByPlaceholderText('Emite tu señal…'), { target: { value: 'Aún no' } });
    const send = screen.getByRole('button', { name: 'Enviar' });
    const press = { button: 0, pointerId: 1, clientY: 500 };
    fireEvent.pointerDown(send, press);
    fireEvent.pointerMove(send, { ...press, clientY: 460 });
    fireEvent.pointerMove(send, { ...press, clientY: 490 });
    fireEvent.pointerUp(send, { ...press, clientY: 490 });
    fireEvent.click(send);
    expect(turns()).toHaveLength(0);
  });

  it('on a narrow window offers its options from the orb, closed by Escape before the Mirror', () => {
    const width = window.innerWidth;
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: 420 });
    try {
      const onClose = vi.fn();
      render(<MirrorChat onClose={onClose} />);
      expect(screen.queryByRole('button', { name: 'Tu uso' })).toBeNull();
      fireEvent.click(screen.getByRole('button', { name: 'Opciones' }));
      fireEvent.click(screen.getByRole('menuitemcheckbox', { name: 'Respuesta en voz' }));
      expect(localStorage.getItem('hcy-espejo-autovoz')).toBe('1');
      // Without an open conversation there is nothing to delete.
      expect(screen.queryByRole('menuitem', { name: 'Eliminar conversación' })).toBeNull();
      act(escape);
      expect(screen.queryByTestId('espejo-menu')).toBeNull();
      expect(onClose).not.toHaveBeenCalled();
      fireEvent.click(screen.getByRole('button', { name: 'Opciones' }));
      fireEvent.click(screen.getByRole('menuitem', { name: '¿Qué es el Espejo?' }));
      expect(screen.queryByTestId('espejo-menu')).toBeNull();
      act(escape);
      expect(onClose).not.toHaveBeenCalled();
      act(escape);
      expect(onClose).toHaveBeenCalledTimes(1);
    } finally {
      Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
    }
  });
});

describe('composer dictation', () => {
  class FakeRecognition {
    static last: FakeRecognition | null = null;
    lang = '';
    continuous = false;
    interimResults = false;
    onresult: ((e: { results: Array<Array<{ transcript: string }>> }) => void) | null = null;
    onend: (() => void) | null = null;
    onerror: (() => void) | null = null;
    start() {
      FakeRecognition.last = this;
    }
    stop() {
      this.onend?.();
    }
    abort() {}
  }
  afterEach(() => {
    delete (window as { SpeechRecognition?: unknown }).SpeechRecognition;
  });

  it('is offered only where recognition exists, and writes after what was typed while sending waits', () => {
    const none = render(<MirrorChat onClose={() => {}} />);
    expect(screen.queryByRole('button', { name: 'Dictar' })).toBeNull();
    none.unmount();

    (window as { SpeechRecognition?: unknown }).SpeechRecognition = FakeRecognition;
    render(<MirrorChat onClose={() => {}} />);
    const composer = screen.getByPlaceholderText('Emite tu señal…') as HTMLTextAreaElement;
    fireEvent.input(composer, { target: { value: 'Hoy siento' } });
    fireEvent.click(screen.getByRole('button', { name: 'Dictar' }));
    act(() => FakeRecognition.last!.onresult!({ results: [[{ transcript: 'mucha calma' }]] }));
    expect(composer.value).toBe('Hoy siento mucha calma');
    expect((screen.getByRole('button', { name: 'Enviar' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Adjuntar imágenes' }) as HTMLButtonElement).disabled).toBe(
      true,
    );
    fireEvent.keyDown(composer, { key: 'Enter' });
    expect(turns()).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Detener el dictado' }));
    fireEvent.keyDown(composer, { key: 'Enter' });
    expect(turns()[0]).toMatchObject({ message: 'Hoy siento mucha calma' });
  });
});

describe('the listening veil', () => {
  it('returns when held 900 ms, and its hint goes after 4 s', async () => {
    vi.useFakeTimers();
    const { Veil } = await import('./Veil');
    const onReturn = vi.fn();
    render(<Veil onReturn={onReturn} />);
    const veil = screen.getByTestId('espejo-velo');
    expect(screen.getByText('Mantén presionado para volver').classList.contains('is-gone')).toBe(false);
    fireEvent.pointerDown(veil, { button: 0 });
    tick(899);
    expect(onReturn).not.toHaveBeenCalled();
    tick(1);
    expect(onReturn).toHaveBeenCalledTimes(1);
    tick(3100);
    expect(screen.getByText('Mantén presionado para volver').classList.contains('is-gone')).toBe(true);
  });
});
