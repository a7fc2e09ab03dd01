import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, installFakeBridge, removeFakeBridge, type FakeBridge } from './fakeBridge';

let fake: FakeBridge;
let stop: () => void = () => {};
let state = { full: false, max: false };

async function settle() {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

async function start() {
  vi.resetModules();
  fake = createFakeBridge({
    'window.is_fullscreen': () => state.full,
    'window.is_maximized': () => state.max,
    'window.set_fullscreen': (args) => void (state.full = args.value === true),
    'window.maximize': () => void (state.max = true),
  });
  installFakeBridge(fake);
  const memory = await import('./windowMemory');
  stop = memory.restoreWindowState();
  memory.restoreWindowState(); // once only
  await settle();
}

const windowCommands = () =>
  fake.calls.filter((c) => c.op === 'window.set_fullscreen' || c.op === 'window.maximize');

beforeEach(() => {
  localStorage.clear();
  state = { full: false, max: false };
});
afterEach(() => {
  stop();
  removeFakeBridge();
});

describe('window memory', () => {
  it.each([
    ['full screen', '{"full":true,"max":true}', [{ op: 'window.set_fullscreen', args: { value: true } }]],
    ['maximised', '{"full":false,"max":true}', [{ op: 'window.maximize', args: {} }]],
    ['neither', '{"full":false,"max":false}', []],
    ['nothing stored', null, []],
    ['bad JSON', '{full', []],
    ['not an object', '7', []],
  ])('restores %s once at start', async (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem('hcy-desktop-ventana', stored);
    await start();
    expect(windowCommands()).toEqual(expected);
  });

  it('stores the state after every resize and when the page goes away', async () => {
    await start();
    state = { full: false, max: true };
    fake.send('window://resized', { width: 1920, height: 1080 });
    await settle();
    expect(JSON.parse(localStorage.getItem('hcy-desktop-ventana')!)).toEqual({ full: false, max: true });
    state = { full: true, max: false };
    window.dispatchEvent(new Event('pagehide'));
    await settle();
    expect(JSON.parse(localStorage.getItem('hcy-desktop-ventana')!)).toEqual({ full: true, max: false });
  });

  it('ignores refused window calls', async () => {
    localStorage.setItem('hcy-desktop-ventana', '{"full":true,"max":false}');
    vi.resetModules();
    fake = createFakeBridge({}); // everything refused
    installFakeBridge(fake);
    const memory = await import('./windowMemory');
    stop = memory.restoreWindowState();
    await settle();
    fake.send('window://resized', {});
    await settle();
    expect(localStorage.getItem('hcy-desktop-ventana')).toBe('{"full":true,"max":false}');
  });
});
