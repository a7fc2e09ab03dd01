import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLang } from '../../core/i18n';
import type { VoicePosition } from '../voice/engine';
import { partStarts } from '../voice/readingHighlight';
import { cleanForSpeech } from '../voice/text';

vi.mock('../../core/sensory', () => ({ feedback: () => () => {}, haptic: () => {} }));
let pos: Partial<VoicePosition> = {};
const voice = { stop: vi.fn(), pause: vi.fn(), resume: vi.fn() };
vi.mock('../voice/engine', () => ({
  position: () => ({
    activa: false,
    pausada: false,
    buscando: false,
    segsOk: true,
    parte: 0,
    caracter: 0,
    firma: '',
    segundos: 0,
    ...pos,
  }),
  stop: () => voice.stop(),
  pause: () => voice.pause(),
  resume: () => voice.resume(),
}));

const { Presence } = await import('./PresenceOverlay');
type Ceremony = import('./PresenceOverlay').Ceremony;

// Three pages of about 500 characters each (wide layout).
const para = (word: string) => `${`${word} es una frase que llena la página. `.repeat(13)}`.trim();
const TEXT = [para('Uno'), para('Dos'), para('Tres')].join('\n\n');
const spoken = cleanForSpeech(TEXT);
const page = () => screen.getByTestId('espejo-presencia').querySelector('.ec-presence__page')!.textContent!;
const show = (voiceOn = false, on: { close?: () => void; reply?: (text: string) => void } = {}) =>
  render(
    <Presence
      ceremony={{ state: 'reveal', text: TEXT, cta: null, voice: voiceOn }}
      onClose={on.close ?? (() => {})}
      onAnswer={() => {}}
      onReply={on.reply ?? (() => {})}
    />,
  );
const reader = () => screen.getByTestId('espejo-presencia');
const tick = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

beforeEach(() => {
  setLang('es');
  vi.useFakeTimers();
  pos = {};
  Object.values(voice).forEach((f) => f.mockClear());
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the presence reader', () => {
  it('turns a page per tap, and a 550 ms hold shows the whole reply without turning one', () => {
    show();
    expect(page()).toContain('Uno');
    fireEvent.click(reader());
    expect(page()).toContain('Dos');
    fireEvent.pointerDown(reader(), { button: 0 });
    tick(549);
    expect(page()).not.toContain('Tres');
    tick(1);
    fireEvent.pointerUp(reader());
    fireEvent.click(reader());
    expect(page()).toContain('Uno');
    expect(page()).toContain('Tres');
    expect(screen.getByText('Toca para integrar')).toBeTruthy();
  });

  it('says the voice is late after 9 s, stops it after 24 s and goes back to taps', () => {
    pos = { activa: true, segsOk: false, firma: spoken.slice(0, 64), segundos: 2 };
    show(true);
    tick(8750);
    expect(screen.queryByText('La voz aún no llega al paso de las páginas…')).toBeNull();
    tick(250);
    expect(screen.getByText('La voz aún no llega al paso de las páginas…')).toBeTruthy();
    tick(14_750);
    expect(voice.stop).not.toHaveBeenCalled();
    tick(250);
    expect(voice.stop).toHaveBeenCalledTimes(1);
    expect(screen.getByText('La voz tardó demasiado. Avanza tocando.')).toBeTruthy();
    fireEvent.click(reader());
    expect(page()).toContain('Dos');
  });

  it('shows the page the voice reads; a tap pauses it, and paused it offers resume and integrate', () => {
    // The voice reads the reply in parts: the one holding the second page's start, a little in.
    const second = spoken.indexOf('Dos es') + 20;
    const starts = partStarts(spoken);
    const part = starts.findLastIndex((s) => s <= second);
    pos = {
      activa: true,
      firma: spoken.slice(0, 64),
      segundos: 3,
      parte: part,
      caracter: second - starts[part]!,
    };
    show(true);
    tick(250);
    expect(page()).toContain('Dos');
    expect(screen.getByText('Toca para pausar la voz')).toBeTruthy();
    fireEvent.click(reader());
    expect(voice.pause).toHaveBeenCalledTimes(1);
    expect(page()).toContain('Dos'); // a tap while reading turns no page
    pos = { ...pos, pausada: true };
    tick(250);
    fireEvent.click(screen.getByRole('button', { name: 'Reanudar' }));
    expect(voice.resume).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: 'Integrar' })).toBeTruthy();
  });

  it('takes a reply written in it: Ctrl+Enter sends, Enter is a new line, Escape closes the field first', () => {
    const reply = vi.fn();
    const close = vi.fn();
    const view = show(false, { reply, close });
    fireEvent.pointerDown(reader(), { button: 0 });
    tick(550);
    fireEvent.pointerUp(reader());
    fireEvent.click(screen.getByRole('button', { name: 'Responder aquí' }));
    const field = screen.getByPlaceholderText('Escribe tu respuesta…');
    fireEvent.input(field, { target: { value: 'Sí, sigamos' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(reply).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: 'Enter', ctrlKey: true });
    expect(reply).toHaveBeenCalledWith('Sí, sigamos');
    // The reply is a turn: the overlay waits, then reveals the answer with no field open.
    const again = (ceremony: Ceremony) => (
      <Presence ceremony={ceremony} onClose={close} onAnswer={() => {}} onReply={reply} />
    );
    view.rerender(again({ state: 'waiting' }));
    view.rerender(again({ state: 'reveal', text: 'Otra respuesta.', cta: null }));
    expect(screen.queryByPlaceholderText('Escribe tu respuesta…')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Responder aquí' }));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByPlaceholderText('Escribe tu respuesta…')).toBeNull();
    expect(close).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    tick(0);
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('offers no reply field on a replay', () => {
    render(
      <Presence
        ceremony={{ state: 'reveal', text: 'Corto.', cta: null, replay: true }}
        onClose={() => {}}
        onAnswer={() => {}}
        onReply={() => {}}
      />,
    );
    expect(screen.getByText('Toca para integrar')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Responder aquí' })).toBeNull();
  });
});
