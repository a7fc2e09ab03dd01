import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLang } from '../../core/i18n';
import type { PhraseListenerEvents } from '../voice/phraseListener';

// The recogniser is scripted: each start hands the test its events.
let events: PhraseListenerEvents | null = null;
let refuse: string | null = null;
const stopped = vi.fn();
vi.mock('../voice/phraseListener', () => ({
  startPhraseListener: async (e: PhraseListenerEvents) => {
    events = e;
    if (refuse) {
      e.onBlocked?.(refuse);
      return null;
    }
    return { stop: stopped, alive: () => true, recycle: () => {} };
  },
}));

const { HandsFree } = await import('./HandsFree');
const settle = () => act(async () => {});

beforeEach(() => {
  setLang('es');
  events = null;
  refuse = null;
  stopped.mockClear();
});
afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('hands-free presence', () => {
  it('starts by itself when remembered on, turns the page on a continue word and shows what it heard', async () => {
    localStorage.setItem('hcy-espejo-pres-escucha', '1');
    const turn = vi.fn();
    render(<HandsFree onContinue={turn} />);
    await settle();
    expect(screen.getByText('Escuchando · di «sigue» para avanzar')).toBeTruthy();
    act(() => {
      events!.onHeard!('vale, siguiente');
      events!.onMerged!('vale, siguiente');
    });
    expect(turn).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Oyendo: vale, siguiente')).toBeTruthy();
    act(() => events!.onReason!('no-speech'));
    expect(screen.getByText('Escuchando · di «sigue» para avanzar')).toBeTruthy();
    act(() => events!.onReason!('network'));
    expect(screen.getByText('El reconocimiento de voz no responde')).toBeTruthy();
    expect(stopped).toHaveBeenCalled();
  });

  it('waits for the microphone button when not remembered, remembers it, and names a refusal', async () => {
    refuse = 'NotAllowedError';
    render(<HandsFree onContinue={() => {}} />);
    await settle();
    expect(events).toBeNull();
    expect(screen.getByText('Manos libres', { selector: 'p' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Manos libres' }));
    await settle();
    expect(localStorage.getItem('hcy-espejo-pres-escucha')).toBe('1');
    expect(screen.getByText('Micrófono bloqueado (NotAllowedError)')).toBeTruthy();
  });
});
