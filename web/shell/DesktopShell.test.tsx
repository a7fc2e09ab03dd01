import { act, cleanup, fireEvent, render } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Signal } from '@preact/signals';
import { authState, type AuthSnapshot } from '../core/auth/provider';
import { feedback } from '../core/sensory';
import { DesktopShell } from './DesktopShell';

vi.mock('../core/auth/provider', async () => {
  const { signal } = await import('@preact/signals');
  return { authState: signal({ loaded: true, userId: null, user: null, sessionId: null }) };
});

vi.mock('../core/sensory', () => ({
  feedback: vi.fn(() => () => {}),
  startCue: vi.fn(() => ({ ok: false, cancel: () => {} })),
}));

type Heard = Array<[string, unknown]>;
const NAMES = [
  'hcy-tab-tapped',
  'hcy-request-auth-gate',
  'hcy-goto-tab',
  'hcy-open-oraculo',
  'hcy-espejo-volver',
];

function listen(): { heard: Heard; stop: () => void } {
  const heard: Heard = [];
  const fns = NAMES.map((name) => {
    const fn = (e: Event) => heard.push([name, (e as CustomEvent).detail ?? undefined]);
    window.addEventListener(name, fn);
    return () => window.removeEventListener(name, fn);
  });
  return { heard, stop: () => fns.forEach((f) => f()) };
}

function mount() {
  const view = render(<DesktopShell />);
  const shell = () => view.container.querySelector('[data-hcy-shell]')!;
  const tabEl = (name: string) => view.container.querySelector(`[data-hcy-tab="${name}"]`) as HTMLElement;
  const press = (name: string, x = 10, y = 10) => {
    fireEvent.pointerDown(tabEl(name), { button: 0, pointerId: 1, clientX: x, clientY: y });
  };
  const up = (x = 10, y = 10) => {
    act(() => {
      window.dispatchEvent(new PointerEvent('pointerup', { pointerId: 1, clientX: x, clientY: y }));
    });
  };
  return { ...view, shell, tabEl, press, up, current: () => shell().getAttribute('data-hcy-tab-current') };
}

function signIn(on: boolean) {
  (authState as Signal<AuthSnapshot>).value = {
    loaded: true,
    userId: on ? 'u1' : null,
    user: on ? { id: 'u1' } : null,
    sessionId: on ? 's1' : null,
  };
}

let events: ReturnType<typeof listen>;
beforeEach(() => {
  sessionStorage.clear();
  localStorage.clear();
  events = listen();
  vi.mocked(feedback).mockClear();
});
afterEach(() => {
  cleanup();
  events.stop();
  signIn(false);
  vi.useRealTimers();
});

describe('desktop shell navigation', () => {
  it('pressing the current tab again only announces the tap', () => {
    const s = mount();
    s.press('radar');
    s.up();
    expect(events.heard).toEqual([['hcy-tab-tapped', { tab: 'radar' }]]);
    expect(s.current()).toBe('radar');
    expect(feedback).toHaveBeenCalledWith('toque');
  });

  it('a press selects at once, remembers the tab and the click that follows does not select again', () => {
    const s = mount();
    s.press('decodificador');
    expect(s.current()).toBe('decodificador');
    expect(sessionStorage.getItem('hcy-shell-tab')).toBe('decodificador');
    s.up();
    fireEvent.click(s.tabEl('decodificador'), { detail: 1 });
    expect(events.heard).toEqual([]);
  });

  it('Núcleo while signed out asks for sign-in and keeps the tab', () => {
    const s = mount();
    s.press('nucleo');
    s.up();
    expect(events.heard).toEqual([['hcy-request-auth-gate', undefined]]);
    expect(s.current()).toBe('radar');
  });

  it('Núcleo while signed in opens My Core on its dashboard', () => {
    signIn(true);
    sessionStorage.setItem('hcy-nucleo-tab', 'ajustes');
    const s = mount();
    s.press('nucleo');
    s.up();
    expect(s.current()).toBe('nucleo');
    expect(sessionStorage.getItem('hcy-nucleo-tab')).toBe('dashboard');
  });

  it('follows hcy-goto-tab with a section and ignores unknown tabs', () => {
    const s = mount();
    act(
      () =>
        void window.dispatchEvent(
          new CustomEvent('hcy-goto-tab', { detail: { tab: 'nucleo', sub: 'ajustes' } }),
        ),
    );
    expect(s.current()).toBe('nucleo');
    expect(sessionStorage.getItem('hcy-nucleo-tab')).toBe('ajustes');
    act(() => void window.dispatchEvent(new CustomEvent('hcy-goto-tab', { detail: { tab: 'mirror' } })));
    act(() => void window.dispatchEvent(new CustomEvent('hcy-goto-tab')));
    expect(s.current()).toBe('nucleo');
  });

  it.each([
    ['comunidad', 'comunidad'],
    ['modulos', 'modulos'],
    ['espejo', 'radar'],
  ])('restores a stored %j as %s', (stored, tab) => {
    sessionStorage.setItem('hcy-shell-tab', stored);
    expect(mount().current()).toBe(tab);
  });

  it('keeps the Radar view mounted and hides it under the tabs drawn above it', () => {
    const s = mount();
    const radar = s.container.querySelector('[data-hcy-view="radar"]')!;
    const hiddenFor = (tab: string) => {
      act(() => void window.dispatchEvent(new CustomEvent('hcy-goto-tab', { detail: { tab } })));
      expect(s.container.querySelector('[data-hcy-view="radar"]')).toBe(radar);
      return radar.getAttribute('aria-hidden') === 'true' && radar.hasAttribute('inert');
    };
    expect(
      ['holoteca', 'nucleo', 'sendero', 'comunidad', 'modulos', 'decodificador', 'radar'].map(hiddenFor),
    ).toEqual([true, true, true, true, false, false, false]);
  });

  it('a submenu pick opens the Holoteca on that section', () => {
    const s = mount();
    fireEvent.pointerEnter(s.tabEl('holoteca'));
    const entry = s.container.querySelector('[data-hcy-sub="codices"]') as HTMLElement;
    expect(entry).not.toBeNull();
    fireEvent.click(entry);
    expect(s.current()).toBe('holoteca');
    expect(sessionStorage.getItem('hcy-holoteca-tab')).toBe('codices');
    expect(events.heard).toEqual([['hcy-goto-tab', { tab: 'holoteca', sub: 'codices' }]]);
    expect(s.container.querySelector('[data-hcy-sub]')).toBeNull();
  });

  it('the submenu survives a 120 ms crossing from the tab to the panel, not a longer absence', () => {
    vi.useFakeTimers();
    const s = mount();
    const holo = s.tabEl('holoteca');
    fireEvent.pointerEnter(holo);
    fireEvent.pointerLeave(holo);
    act(() => void vi.advanceTimersByTime(100));
    fireEvent.pointerEnter(s.container.querySelector('.hcy-submenu')!);
    act(() => void vi.advanceTimersByTime(500));
    expect(s.container.querySelector('.hcy-submenu')).not.toBeNull();
    fireEvent.pointerLeave(s.container.querySelector('.hcy-submenu')!);
    act(() => void vi.advanceTimersByTime(119));
    expect(s.container.querySelector('.hcy-submenu')).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(s.container.querySelector('.hcy-submenu')).toBeNull();
  });
});

describe('sign-out gesture on the Núcleo tab', () => {
  const target = () => document.body.querySelector('[data-hcy-signout]');

  it('arms after a full second of holding, not before, and resets on release elsewhere', () => {
    vi.useFakeTimers();
    signIn(true);
    const s = mount();
    s.press('nucleo');
    act(() => void vi.advanceTimersByTime(900));
    expect(target()).toBeNull();
    act(() => void vi.advanceTimersByTime(100));
    expect(target()?.getAttribute('aria-label')).toBeTruthy();
    s.up(500, 500);
    expect(target()).toBeNull();
  });

  it('moving 30 px before arming cancels it', () => {
    vi.useFakeTimers();
    signIn(true);
    const s = mount();
    s.press('nucleo', 10, 10);
    act(
      () =>
        void window.dispatchEvent(
          new PointerEvent('pointermove', { pointerId: 1, clientX: 40, clientY: 10 }),
        ),
    );
    act(() => void vi.advanceTimersByTime(2000));
    expect(target()).toBeNull();
  });

  it('never arms for a signed-out member', () => {
    vi.useFakeTimers();
    const s = mount();
    s.press('nucleo');
    act(() => void vi.advanceTimersByTime(2000));
    expect(target()).toBeNull();
  });
});

describe('Mirror button', () => {
  it('opens the Mirror, then brings it back while open, stacking above it', () => {
    const s = mount();
    const button = s.container.querySelector('[data-hcy-mirror]') as HTMLElement;
    const level = () => (button.parentElement as HTMLElement).style.zIndex;
    expect(level()).toBe('1200');
    fireEvent.click(button);
    act(() => void window.dispatchEvent(new CustomEvent('hcy-espejo-abierto')));
    expect(level()).toBe('2147483200');
    fireEvent.click(button);
    expect(events.heard).toEqual([
      ['hcy-open-oraculo', undefined],
      ['hcy-espejo-volver', undefined],
    ]);
    act(() => void window.dispatchEvent(new CustomEvent('hcy-espejo-cerrado')));
    act(() => void window.dispatchEvent(new CustomEvent('hcy-sigilo-encima', { detail: { on: true } })));
    expect(level()).toBe('1252');
  });
});

describe('page visibility', () => {
  it('asks for the home state again each time the page becomes visible, not when it hides', () => {
    mount();
    let refreshes = 0;
    const count = () => void refreshes++;
    window.addEventListener('hcy-home-refresh', count);
    const visibility = vi.spyOn(document, 'visibilityState', 'get');
    for (const state of ['hidden', 'visible', 'hidden', 'visible'] as const) {
      visibility.mockReturnValue(state);
      document.dispatchEvent(new Event('visibilitychange'));
    }
    visibility.mockRestore();
    window.removeEventListener('hcy-home-refresh', count);
    expect(refreshes).toBe(2);
  });
});

describe('desktop shell appearance', () => {
  it('switching between light and dark keeps the views mounted, so an open layer stays open', async () => {
    const s = mount();
    const views = s.container.querySelector('.hcy-views');
    for (const light of [true, false]) {
      document.documentElement.classList.toggle('hcy-light', light);
      await act(async () => {
        await new Promise((r) => setTimeout(r, 0)); // the class is seen through a mutation observer
      });
      expect(s.shell().classList.contains('is-light')).toBe(light);
      expect(s.container.querySelector('.hcy-views')).toBe(views);
    }
  });
});
