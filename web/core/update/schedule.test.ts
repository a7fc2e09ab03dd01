import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, installFakeBridge, removeFakeBridge, type FakeBridge } from './fakeBridge';

type Schedule = typeof import('./schedule');
type Updater = typeof import('./updater');

let fake: FakeBridge;
let schedule: Schedule;
let updater: Updater;
let stop: () => void = () => {};
let published: Array<{ version: string; aplicada: boolean }>;
const onListo = (e: Event) => published.push((e as CustomEvent).detail);

const FOUND = { rid: 7, version: '1.1.50', notes: 'Notas', date: '2025-12-01T10:00:00Z' };

async function load(handlers: Record<string, (args: Record<string, unknown>) => unknown>) {
  vi.resetModules();
  fake = createFakeBridge(handlers);
  installFakeBridge(fake);
  updater = await import('./updater');
  schedule = await import('./schedule');
}

/** Lets pending promise chains settle without moving the clock. */
async function settle() {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

async function at(ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  published = [];
  window.addEventListener('hcy-desktop-update-listo', onListo);
});

afterEach(() => {
  stop();
  stop = () => {};
  window.removeEventListener('hcy-desktop-update-listo', onListo);
  removeFakeBridge();
  vi.useRealTimers();
});

describe('update schedule', () => {
  it('checks at 4 s, 20 s and 60 s, then every 10 minutes', async () => {
    await load({ 'updater.check': () => null });
    stop = schedule.startUpdateScheduler();
    const counts: number[] = [];
    for (const step of [3_999, 1, 15_999, 1, 39_999, 1]) {
      await at(step);
      counts.push(fake.count('updater.check'));
    }
    expect(counts).toEqual([0, 1, 1, 2, 2, 3]);
    await at(10 * 60_000 - 60_000);
    expect(fake.count('updater.check')).toBe(4);
    await at(10 * 60_000);
    expect(fake.count('updater.check')).toBe(5);
  });

  it('adds an earlier run for another first delay and starts only once', async () => {
    await load({ 'updater.check': () => null });
    stop = schedule.startUpdateScheduler(1_000);
    schedule.startUpdateScheduler(1_000);
    await at(1_000);
    expect(fake.count('updater.check')).toBe(1);
    await at(3_000);
    expect(fake.count('updater.check')).toBe(2);
    await at(56_000);
    expect(fake.count('updater.check')).toBe(4);
  });

  it('in automatic mode publishes, installs in the background and publishes it applied', async () => {
    await load({ 'updater.check': () => FOUND, 'updater.download_and_install': () => null });
    stop = schedule.startUpdateScheduler();
    await at(4_000);
    expect(fake.calls.find((c) => c.op === 'updater.download_and_install')?.args).toEqual({ rid: 7 });
    expect(published).toEqual([
      { version: '1.1.50', aplicada: false },
      { version: '1.1.50', aplicada: true },
    ]);
    expect(updater.currentUpdate()).toMatchObject({ version: '1.1.50', applied: true });
    // Nothing more happens while a record exists.
    await at(20 * 60_000);
    expect(fake.count('updater.check')).toBe(1);
  });

  it('in manual mode stops at found and downloads nothing', async () => {
    localStorage.setItem('hcy-desktop-update-pref', 'manual');
    await load({ 'updater.check': () => FOUND, 'updater.download_and_install': () => null });
    stop = schedule.startUpdateScheduler();
    await at(60_000);
    expect(published).toEqual([{ version: '1.1.50', aplicada: false }]);
    expect(fake.count('updater.download_and_install')).toBe(0);
    expect(fake.count('updater.check')).toBe(1);
    expect(updater.currentUpdate()).toMatchObject({ version: '1.1.50', applied: false });
  });

  it('swallows failures and tries again at the next trigger', async () => {
    let fail = true;
    await load({
      'updater.check': () => {
        if (fail) throw new Error('network: connection refused');
        return FOUND;
      },
      'updater.download_and_install': () => Promise.reject('the update was signed with another key'),
    });
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    stop = schedule.startUpdateScheduler();
    await at(4_000);
    expect(updater.currentUpdate()).toBeNull();
    fail = false;
    await at(16_000);
    // Found, the automatic install failed: the record stays found, not applied.
    expect(updater.currentUpdate()).toMatchObject({ version: '1.1.50', applied: false });
    expect(published).toEqual([{ version: '1.1.50', aplicada: false }]);
    process.off('unhandledRejection', unhandled);
    expect(unhandled).not.toHaveBeenCalled();
  });

  it.each([
    ['nothing newer', 'auto', () => null, 'ninguna'],
    ['found in manual mode', 'manual', () => FOUND, 'encontrada 1.1.50'],
    ['installed in automatic mode', 'auto', () => FOUND, 'instalada 1.1.50'],
    [
      'a failed check',
      'auto',
      () => {
        throw new Error('network: connection refused');
      },
      'fallo',
    ],
  ])(
    'leaves the outcome of a run in the black box once it has ended: %s',
    async (_, mode, check, outcome) => {
      localStorage.setItem('hcy-desktop-update-pref', mode);
      let finish: () => void = () => {};
      await load({
        'updater.check': check,
        'updater.download_and_install': () => new Promise<null>((resolve) => (finish = () => resolve(null))),
      });
      const { blackBoxEntries } = await import('../blackbox');
      const outcomes = () =>
        blackBoxEntries()
          .filter((e) => e[2] === 'actualizacion:comprobada')
          .map((e) => e[3]);
      stop = schedule.startUpdateScheduler();
      await at(4_000);
      if (outcome.startsWith('instalada')) {
        expect(outcomes()).toEqual([]); // still installing
        finish();
        await settle();
      }
      expect(outcomes()).toEqual([outcome]);
    },
  );

  it('checks when the page becomes visible, the page gets focus or the window gains focus', async () => {
    await load({ 'updater.check': () => null });
    stop = schedule.startUpdateScheduler();
    await settle();
    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
    await settle();
    expect(fake.count('updater.check')).toBe(1);
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(fake.count('updater.check')).toBe(2);
    fake.send('window://focus-changed', { focused: false });
    await settle();
    expect(fake.count('updater.check')).toBe(2);
    fake.send('window://focus-changed', { focused: true });
    await settle();
    expect(fake.count('updater.check')).toBe(3);
  });

  it('finds a dismissed update again at the next run', async () => {
    localStorage.setItem('hcy-desktop-update-pref', 'manual');
    await load({ 'updater.check': () => FOUND });
    stop = schedule.startUpdateScheduler();
    await at(4_000);
    updater.forgetUpdate();
    expect(updater.currentUpdate()).toBeNull();
    await at(16_000);
    expect(updater.currentUpdate()).toMatchObject({ version: '1.1.50' });
    expect(published).toHaveLength(2);
  });

  it('runs one check at a time', async () => {
    let answer: (v: unknown) => void = () => {};
    await load({ 'updater.check': () => new Promise((r) => (answer = r)) });
    stop = schedule.startUpdateScheduler();
    await at(4_000);
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(fake.count('updater.check')).toBe(1);
    answer(null);
    await settle();
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(fake.count('updater.check')).toBe(2);
  });

  it('does nothing outside the desktop program', async () => {
    vi.resetModules();
    removeFakeBridge();
    const s = await import('./schedule');
    stop = s.startUpdateScheduler();
    await at(60_000);
    const u = await import('./updater');
    expect(u.currentUpdate()).toBeNull();
    expect(await u.checkForUpdate()).toBeNull();
  });
});
