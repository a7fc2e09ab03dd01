import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/preact';
import { setLang } from '../../core/i18n';
import type { SignInService } from '../../core/auth/client/types';
import { AuthModal } from './AuthModal';

function open(view?: 'login' | 'register') {
  act(() => {
    window.dispatchEvent(new CustomEvent('hcy-open-auth-modal', { detail: view ? { view } : undefined }));
  });
}

const dialog = () => document.querySelector('[data-hcy-auth-window]');
const input = (name: string) => document.querySelector<HTMLInputElement>(`input[name=${name}]`)!;

beforeEach(() => {
  setLang('es');
  window.Clerk = {
    loaded: true,
    user: null,
    client: { signIn: {}, signUp: {}, sessions: [] },
  } as unknown as SignInService;
  render(<AuthModal />);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.Clerk;
});

describe('sign-in window', () => {
  it('opens on the event, stamps the window and starts at the e-mail step', () => {
    expect(dialog()).toBeNull();
    const before = Date.now();
    open();
    expect(dialog()).not.toBeNull();
    expect(window.__hcyAuthModalStamp).toBeGreaterThanOrEqual(before);
    expect(document.querySelector('[data-hcy-auth-step]')?.getAttribute('data-hcy-auth-step')).toBe('email');
    expect(document.querySelector('h2')?.textContent).toBe('Acceder al Talmeris');
  });

  it('opens on a sign-in request while nobody is signed in', () => {
    act(() => {
      window.dispatchEvent(new CustomEvent('hcy-request-auth-gate', { detail: { context: 'general' } }));
    });
    expect(dialog()).not.toBeNull();
  });

  it('Enter submits the step and the password field takes focus 200 ms later', async () => {
    vi.useFakeTimers();
    open('register');
    fireEvent.input(input('email'), { target: { value: 'ana@example.com' } });
    fireEvent.submit(input('email').form!);
    expect(document.body.textContent).toContain('Crea tu contraseña para: ana@example.com');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(199);
    });
    expect(document.activeElement).not.toBe(input('password'));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(document.activeElement).toBe(input('password'));
  });

  it('leaves the focus where it is when a field of the step is already in use', async () => {
    vi.useFakeTimers();
    open('register');
    fireEvent.input(input('email'), { target: { value: 'ana@example.com' } });
    fireEvent.submit(input('email').form!);
    input('password2').focus();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(250);
    });
    expect(document.activeElement).toBe(input('password2'));
  });

  it('shows the e-mail error', () => {
    open();
    fireEvent.input(input('email'), { target: { value: 'ana@example' } });
    fireEvent.submit(input('email').form!);
    expect(document.querySelector('[data-hcy-auth-error]')?.textContent).toBe('Email inválido.');
  });

  it('closes on a click on the backdrop but not on the card', () => {
    open();
    fireEvent.click(document.querySelector('.hcy-auth-card')!);
    expect(dialog()).not.toBeNull();
    fireEvent.click(dialog()!);
    expect(dialog()).toBeNull();
  });

  it('a new opening starts from the initial state', () => {
    open();
    fireEvent.input(input('email'), { target: { value: 'ana@example.com' } });
    fireEvent.submit(input('email').form!);
    open('login');
    expect(input('email').value).toBe('');
  });
});
