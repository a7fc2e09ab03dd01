import { afterEach, describe, expect, it, vi } from 'vitest';
import { matchRoute } from '../router';
import { installEscapeGuard, installLiteralTextEntry, makeLiteral } from './desktopInput';
import { chooseLayout } from './layout';
import { startViewportKeeper } from './viewport';

describe('narrow or wide layout', () => {
  const desktop = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';
  it.each([
    ['1440 × 900', desktop, 1440, 900, 'wide'],
    ['700 wide', desktop, 700, 900, 'narrow'],
    ['590 high', desktop, 1440, 590, 'narrow'],
    ['768 wide', desktop, 768, 900, 'narrow'],
    ['880 × 620, the window minimum', desktop, 880, 620, 'wide'],
    ['no size known', desktop, 0, 0, 'wide'],
    ['an iPhone', 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 1440, 900, 'narrow'],
    ['an Android phone', 'Mozilla/5.0 (Linux; Android 14; Pixel 8) Mobile Safari/537.36', 1440, 900, 'narrow'],
    ['an Android tablet', 'Mozilla/5.0 (Linux; Android 14; Tab S9) Safari/537.36', 1440, 900, 'wide'],
  ] as const)('%s', (_n, ua, w, h, expected) => {
    expect(chooseLayout(ua, w, h)).toBe(expected);
  });
});

describe('routes', () => {
  it.each([
    ['/', 'app'],
    ['/espejo', 'app'],
    ['/oauth-callback', 'oauth-callback'],
    ['/oauth-callback/sso', 'oauth-callback'],
    ['/oauth-callbackx', null],
    ['/radar', null],
  ])('%s → %s', (path, route) => {
    expect(matchRoute(path)).toBe(route);
  });
});

describe('desktop input rules', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it.each([
    ['<input>', true],
    ['<input type="search">', true],
    ['<input type="password">', true],
    ['<textarea></textarea>', true],
    ['<div contenteditable="true"></div>', true],
    ['<input type="checkbox">', false],
    ['<input type="number">', false],
    ['<button></button>', false],
  ])('%s becomes literal: %s', (html, literal) => {
    document.body.innerHTML = html;
    const el = document.body.firstElementChild!;
    makeLiteral(el);
    expect(el.getAttribute('spellcheck')).toBe(literal ? 'false' : null);
    expect(el.getAttribute('autocorrect')).toBe(literal ? 'off' : null);
    expect(el.getAttribute('writingsuggestions')).toBe(literal ? 'false' : null);
  });

  it('keeps attributes a screen set itself, and applies on focus', () => {
    installLiteralTextEntry();
    document.body.innerHTML = '<textarea spellcheck="true"></textarea>';
    const el = document.querySelector('textarea')!;
    el.focus();
    el.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    expect(el.getAttribute('spellcheck')).toBe('true');
    expect(el.getAttribute('autocorrect')).toBe('off');
  });

  it('prevents Escape’s default action but lets it reach the page', () => {
    installEscapeGuard();
    const heard = vi.fn();
    window.addEventListener('keydown', heard);
    const esc = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true, bubbles: true });
    document.body.dispatchEvent(esc);
    expect(esc.defaultPrevented).toBe(true);
    expect(heard).toHaveBeenCalledTimes(1);
    const composing = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true, isComposing: true });
    window.dispatchEvent(composing);
    expect(composing.defaultPrevented).toBe(false);
    window.removeEventListener('keydown', heard);
  });
});

describe('viewport-height keeper', () => {
  it('writes the inner height at once and on resize, and undoes the repaint nudge', () => {
    vi.useFakeTimers();
    const root = document.createElement('div');
    root.id = 'root';
    document.body.appendChild(root);
    const stop = startViewportKeeper(window);
    expect(document.documentElement.style.getPropertyValue('--hcy-app-h')).toBe(`${window.innerHeight}px`);
    window.dispatchEvent(new Event('pageshow'));
    expect(root.style.transform).toBe('translateZ(0)');
    vi.advanceTimersByTime(140);
    expect(root.style.transform).toBe('');
    expect(root.style.minHeight).toBe('');
    stop();
    root.remove();
    vi.useRealTimers();
  });
});
