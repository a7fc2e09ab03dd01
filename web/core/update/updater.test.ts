import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, installFakeBridge, removeFakeBridge, type FakeBridge } from './fakeBridge';

type Updater = typeof import('./updater');

let fake: FakeBridge;
let u: Updater;

const FOUND = { rid: 3, version: '1.1.50', notes: null, date: null };

/** download_and_install that sends these steps (for its own rid and another) first. */
function downloading(steps: Array<[string, Record<string, number>]>, fail?: string) {
  return (args: Record<string, unknown>) => {
    fake.send('updater://download', { rid: 99, event: 'Progress', data: { chunkLength: 1 } });
    for (const [event, data] of steps) fake.send('updater://download', { rid: args.rid, event, data });
    return fail ? Promise.reject(fail) : null;
  };
}

async function load(handlers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  vi.resetModules();
  fake = createFakeBridge({ 'updater.check': () => FOUND, 'process.restart': () => null, ...handlers });
  installFakeBridge(fake);
  u = await import('./updater');
}

beforeEach(() => localStorage.clear());
afterEach(() => removeFakeBridge());

describe('install progress', () => {
  beforeEach(() => load());

  it('reports fractions of the announced length, capped at 1, and 1 when finished', () => {
    const seen: number[] = [];
    const track = u.progressTracker((f) => seen.push(f));
    track({ event: 'Started', data: { contentLength: 1000 } });
    track({ event: 'Progress', data: { chunkLength: 250 } });
    track({ event: 'Progress', data: { chunkLength: 500 } });
    track({ event: 'Progress', data: { chunkLength: 900 } });
    track({ event: 'Finished' });
    expect(seen).toEqual([0.25, 0.75, 1, 1]);
  });

  it('reports nothing until finished when no length is announced', () => {
    for (const data of [{}, { contentLength: 0 }]) {
      const seen: number[] = [];
      const track = u.progressTracker((f) => seen.push(f));
      track({ event: 'Started', data });
      track({ event: 'Progress', data: { chunkLength: 500 } });
      track({ event: 'Finished' });
      expect(seen).toEqual([1]);
    }
  });
});

describe('updates in the desktop program', () => {
  beforeEach(() => load());

  it('checks and installs the found update with its own progress only', async () => {
    fake.on(
      'updater.download_and_install',
      downloading([
        ['Started', { contentLength: 200 }],
        ['Progress', { chunkLength: 50 }],
        ['Finished', {}],
      ]),
    );
    const found = await u.checkForUpdate();
    expect(found).toMatchObject({ version: '1.1.50', notes: null, date: null });
    const seen: number[] = [];
    await u.installUpdate(found!, (f) => seen.push(f));
    expect(seen).toEqual([0.25, 1]);
    expect(fake.calls.at(-1)).toEqual({ op: 'updater.download_and_install', args: { rid: 3 } });
    expect(fake.listeners('updater://download')).toBe(0);
  });

  it('answers none when nothing newer is published and rejects with the reason on failure', async () => {
    fake.on('updater.check', () => null);
    expect(await u.checkForUpdate()).toBeNull();
    fake.on('updater.check', () => Promise.reject('network: dns lookup failed'));
    await expect(u.checkForUpdate()).rejects.toBe('network: dns lookup failed');
  });

  it('publishes, tells every screen and forgets', async () => {
    const heard: unknown[] = [];
    const onListo = (e: Event) => heard.push((e as CustomEvent).detail);
    window.addEventListener('hcy-desktop-update-listo', onListo);
    const found = (await u.checkForUpdate())!;
    u.publishUpdate(found, false);
    expect(u.currentUpdate()).toEqual({ version: '1.1.50', applied: false, pending: found });
    u.publishUpdate(found, true);
    expect(u.currentUpdate()).toEqual({ version: '1.1.50', applied: true });
    expect(heard).toEqual([
      { version: '1.1.50', aplicada: false },
      { version: '1.1.50', aplicada: true },
    ]);
    u.forgetUpdate();
    expect(u.currentUpdate()).toBeNull();
    window.removeEventListener('hcy-desktop-update-listo', onListo);
  });

  it('install and restart installs a found update first, an applied one not again', async () => {
    fake.on(
      'updater.download_and_install',
      downloading([
        ['Started', {}],
        ['Finished', {}],
      ]),
    );
    const found = (await u.checkForUpdate())!;
    u.publishUpdate(found, false);
    const seen: number[] = [];
    await u.installAndRestart((f) => seen.push(f));
    expect(fake.calls.map((c) => c.op).slice(-2)).toEqual([
      'updater.download_and_install',
      'process.restart',
    ]);
    expect(seen).toEqual([1]);

    u.publishUpdate(found, true);
    const before = fake.count('updater.download_and_install');
    await u.installAndRestart();
    expect(fake.count('updater.download_and_install')).toBe(before);
    expect(fake.count('process.restart')).toBe(2);
  });

  it('does not restart when the install fails', async () => {
    fake.on('updater.download_and_install', downloading([], 'the download was cut short'));
    u.publishUpdate((await u.checkForUpdate())!, false);
    await expect(u.installAndRestart()).rejects.toBe('the download was cut short');
    expect(fake.count('process.restart')).toBe(0);
  });

  it('keeps the mode in hcy-desktop-update-pref: manual, anything else automatic', () => {
    expect(u.updateMode()).toBe('auto');
    u.setUpdateMode('manual');
    expect(localStorage.getItem('hcy-desktop-update-pref')).toBe('manual');
    expect(u.updateMode()).toBe('manual');
    localStorage.setItem('hcy-desktop-update-pref', 'Manual');
    expect(u.updateMode()).toBe('auto');
  });
});

describe('outside the desktop program', () => {
  it('every operation does nothing', async () => {
    vi.resetModules();
    removeFakeBridge();
    const web = await import('./updater');
    expect(await web.checkForUpdate()).toBeNull();
    web.publishUpdate({ version: '9.9.9', notes: null, date: null, install: async () => {} }, false);
    expect(web.currentUpdate()).toBeNull();
    web.setUpdateMode('manual');
    expect(localStorage.getItem('hcy-desktop-update-pref')).toBeNull();
    await expect(web.installAndRestart()).resolves.toBeUndefined();
    await expect(web.restartProgram()).resolves.toBeUndefined();
  });
});
