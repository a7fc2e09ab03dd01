import { describe, expect, it, vi } from 'vitest';
import { clampMinute, inWindow, parseMinute } from './schedule';
import { createTheme, type ThemeDeps } from './service';

const at = (h: number, m: number) => new Date(2025, 5, 1, h, m);

function setup(stored: Record<string, string>, time: Date) {
  const store = new Map(Object.entries(stored));
  let now = time;
  const apply = vi.fn<ThemeDeps['apply']>();
  const theme = createTheme({
    read: (k) => store.get(k) ?? null,
    write: (k, v) => void store.set(k, v),
    now: () => now,
    apply,
  });
  return {
    theme,
    store,
    apply,
    setTime(d: Date) {
      now = d;
    },
  };
}

describe('clock windows', () => {
  it.each([
    [1200, 240, 23 * 60 + 59, true],
    [1200, 240, 3 * 60 + 59, true],
    [1200, 240, 4 * 60, false],
    [1200, 240, 19 * 60 + 59, false],
    [1200, 240, 20 * 60, true],
    [360, 1080, 720, true],
    [360, 1080, 1080, false],
    [600, 600, 600, false],
    [0, 0, 0, false],
  ])('[%i, %i) contains %i: %s', (from, to, m, expected) => {
    expect(inWindow(from, to, m)).toBe(expected);
  });

  it.each([
    ['720', 720],
    ['1439', 1439],
    ['1440', 99],
    ['-1', 99],
    ['7.5', 99],
    ['', 99],
    ['abc', 99],
  ])('stored minute %j reads as %i', (raw, expected) => {
    expect(parseMinute(raw, 99)).toBe(expected);
  });

  it('truncates and clamps given times', () => {
    expect([clampMinute(90.9), clampMinute(-5), clampMinute(5000), clampMinute(NaN)]).toEqual([90, 0, 1439, 0]);
  });
});

describe('theme service', () => {
  it.each([
    [at(23, 59), true],
    [at(3, 59), true],
    [at(4, 0), false],
    [at(19, 59), false],
  ])('automatic night 20:00–04:00 at %s is %s', (time, on) => {
    const { theme } = setup({ 'hcy-night-auto': '1', 'hcy-night-from': '1200', 'hcy-night-to': '240' }, time);
    expect(theme.night()).toBe(on);
  });

  it('automatic appearance shows light at noon even with a dark base', () => {
    const { theme } = setup({ 'hcy-theme-auto': '1', 'hcy-theme-base': 'dark' }, at(12, 0));
    expect(theme.base()).toBe('light');
    expect(theme.lightActive()).toBe(true);
  });

  it('the night filter always shows the dark appearance', () => {
    const { theme } = setup({ 'hcy-theme-base': 'light', 'hcy-night-on': '1' }, at(12, 0));
    expect(theme.base()).toBe('light');
    expect(theme.lightActive()).toBe(false);
  });

  it('choosing the base by hand turns automatic appearance off, and vice versa for night', () => {
    const { theme, store } = setup({ 'hcy-theme-auto': '1', 'hcy-night-auto': '1' }, at(12, 0));
    theme.setBase('dark');
    expect(store.get('hcy-theme-auto')).toBe('0');
    expect(theme.schedule().autoAppearance).toBe(false);
    expect(theme.base()).toBe('dark');
    theme.setNight(true);
    expect(store.get('hcy-night-auto')).toBe('0');
    expect(theme.night()).toBe(true);
  });

  it('turning automatic appearance off returns to the stored manual base', () => {
    const { theme } = setup({ 'hcy-theme-auto': '1', 'hcy-theme-base': 'dark' }, at(12, 0));
    expect(theme.base()).toBe('light');
    theme.setAutoAppearance(false);
    expect(theme.base()).toBe('dark');
  });

  it('equal start and end times never switch anything on', () => {
    const { theme } = setup(
      { 'hcy-night-auto': '1', 'hcy-night-from': '300', 'hcy-night-to': '300', 'hcy-theme-auto': '1', 'hcy-theme-dark-at': '300', 'hcy-theme-light-at': '300' },
      at(5, 0),
    );
    expect(theme.night()).toBe(false);
    expect(theme.base()).toBe('light'); // dark only inside [darkAt, lightAt)
  });

  it('re-evaluates the clock and notifies only when the result changes', () => {
    const t = setup({ 'hcy-night-auto': '1' }, at(19, 58));
    const heard = vi.fn();
    t.theme.onThemeChange(heard);
    t.theme.tick();
    expect(heard).not.toHaveBeenCalled();
    t.setTime(at(20, 0));
    t.theme.tick();
    t.theme.tick();
    expect(heard).toHaveBeenCalledTimes(1);
    expect(heard).toHaveBeenCalledWith({ base: 'dark', night: true, light: false });
    // A night change fades; only a base change is applied without transition.
    expect(t.apply).toHaveBeenLastCalledWith({ base: 'dark', night: true, light: false }, false);
    t.theme.setBase('light');
    expect(t.apply).toHaveBeenLastCalledWith(expect.objectContaining({ base: 'light' }), true);
  });

  it('stores clamped schedule times and tells schedule listeners', () => {
    const { theme, store } = setup({}, at(12, 0));
    const heard = vi.fn();
    theme.onScheduleChange(heard);
    theme.setNightTimes(1300.7, 2000);
    expect(store.get('hcy-night-from')).toBe('1300');
    expect(store.get('hcy-night-to')).toBe('1439');
    expect(heard).toHaveBeenCalledWith(expect.objectContaining({ nightFrom: 1300, nightTo: 1439 }));
  });
});
