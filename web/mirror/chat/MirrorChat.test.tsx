import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLang } from '../../core/i18n';

// The server never answers: the screen's own behaviour is what is tested here.
vi.mock('./transport', () => ({ canStream: () => false, postMirror: () => new Promise(() => {}) }));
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
});

describe('the Mirror overlay', () => {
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
});
