import { afterEach, describe, expect, it, vi } from 'vitest';
import { handlePlayPauseKey, registerAudiobookControl } from './audiobookKey';

function press(target: Element, init: KeyboardEventInit = {}): KeyboardEvent {
  const e = new KeyboardEvent('keydown', { key: 'p', bubbles: true, cancelable: true, ...init });
  Object.defineProperty(e, 'target', { value: target });
  return e;
}

let release: () => void = () => {};
afterEach(() => {
  release();
  document.body.innerHTML = '';
});

function player(loaded = true) {
  const togglePlay = vi.fn();
  release = registerAudiobookControl({ loaded: () => loaded, togglePlay });
  return togglePlay;
}

describe('audiobook "p" key', () => {
  it('toggles a loaded book and prevents the default outside text fields', () => {
    const toggle = player();
    const e = press(document.body, { key: 'P' });
    expect(handlePlayPauseKey(e, false)).toBe(true);
    expect(toggle).toHaveBeenCalledTimes(1);
    expect(e.defaultPrevented).toBe(true);
  });

  it.each([
    ['<input type="text">'],
    ['<input>'],
    ['<input type="search">'],
    ['<textarea></textarea>'],
    ['<select></select>'],
    ['<div contenteditable="true"><span>x</span></div>'],
  ])('leaves the key to %s', (html) => {
    const toggle = player();
    document.body.innerHTML = html;
    const el = document.body.querySelector('span') ?? document.body.firstElementChild!;
    const e = press(el);
    expect(handlePlayPauseKey(e, false)).toBe(false);
    expect(e.defaultPrevented).toBe(false);
    expect(toggle).not.toHaveBeenCalled();
  });

  it.each([
    ['Command', { metaKey: true }],
    ['Control', { ctrlKey: true }],
    ['Option', { altKey: true }],
    ['another key', { key: 'o' }],
  ])('ignores it with %s', (_n, init) => {
    const toggle = player();
    expect(handlePlayPauseKey(press(document.body, init), false)).toBe(false);
    expect(toggle).not.toHaveBeenCalled();
  });

  it('does nothing while the audio bar is off, with no book, or with no player', () => {
    const toggle = player();
    expect(handlePlayPauseKey(press(document.body), true)).toBe(false);
    expect(toggle).not.toHaveBeenCalled();
    player(false);
    expect(handlePlayPauseKey(press(document.body), false)).toBe(false);
    release();
    expect(handlePlayPauseKey(press(document.body), false)).toBe(false);
  });

  it('a focused checkbox does not keep the key', () => {
    const toggle = player();
    document.body.innerHTML = '<input type="checkbox">';
    expect(handlePlayPauseKey(press(document.body.firstElementChild!), false)).toBe(true);
    expect(toggle).toHaveBeenCalled();
  });
});
