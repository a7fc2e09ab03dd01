// The theme: base appearance, the amber night filter and the clock schedules that can
// switch both. Screens read the state and subscribe; nobody changes colours on their own.
import { clampMinute, inWindow, minuteOfDay, parseMinute } from './schedule';

export type Appearance = 'dark' | 'light';

export interface ThemeSchedule {
  autoAppearance: boolean;
  darkAt: number;
  lightAt: number;
  nightAuto: boolean;
  nightFrom: number;
  nightTo: number;
}

export interface ThemeState {
  base: Appearance;
  night: boolean;
  light: boolean;
}

export interface ThemeDeps {
  read(key: string): string | null;
  write(key: string, value: string): void;
  now(): Date;
  /** Puts the state on the page; `instant` means without transition. */
  apply(state: ThemeState, instant: boolean): void;
}

const K = {
  base: 'hcy-theme-base',
  night: 'hcy-night-on',
  auto: 'hcy-theme-auto',
  darkAt: 'hcy-theme-dark-at',
  lightAt: 'hcy-theme-light-at',
  nightAuto: 'hcy-night-auto',
  nightFrom: 'hcy-night-from',
  nightTo: 'hcy-night-to',
} as const;

export function createTheme(deps: ThemeDeps) {
  const readSchedule = (): ThemeSchedule => ({
    autoAppearance: deps.read(K.auto) === '1',
    darkAt: parseMinute(deps.read(K.darkAt), 1080),
    lightAt: parseMinute(deps.read(K.lightAt), 360),
    nightAuto: deps.read(K.nightAuto) === '1',
    nightFrom: parseMinute(deps.read(K.nightFrom), 1200),
    nightTo: parseMinute(deps.read(K.nightTo), 240),
  });
  const manualBase = (): Appearance => (deps.read(K.base) === 'light' ? 'light' : 'dark');
  const manualNight = (): boolean => deps.read(K.night) === '1';

  let schedule = readSchedule();

  function evaluate(): ThemeState {
    const m = minuteOfDay(deps.now());
    const base: Appearance = schedule.autoAppearance
      ? inWindow(schedule.darkAt, schedule.lightAt, m)
        ? 'dark'
        : 'light'
      : manualBase();
    const night = schedule.nightAuto ? inWindow(schedule.nightFrom, schedule.nightTo, m) : manualNight();
    // The night filter always shows the dark appearance.
    return { base, night, light: base === 'light' && !night };
  }

  let state = evaluate();
  const themeListeners = new Set<(s: ThemeState) => void>();
  const scheduleListeners = new Set<(s: ThemeSchedule) => void>();

  function call<T>(set: Set<(v: T) => void>, value: T): void {
    for (const cb of [...set]) {
      try {
        cb(value);
      } catch (err) {
        console.error('[HCY] theme listener', err);
      }
    }
  }

  function refresh(): void {
    const next = evaluate();
    if (next.base === state.base && next.night === state.night) return;
    const baseChanged = next.base !== state.base;
    state = next;
    deps.apply(state, baseChanged);
    call(themeListeners, state);
  }

  function scheduleChanged(): void {
    schedule = readSchedule();
    call(scheduleListeners, { ...schedule });
    refresh();
  }

  return {
    state: (): ThemeState => ({ ...state }),
    base: (): Appearance => state.base,
    night: (): boolean => state.night,
    lightActive: (): boolean => state.light,
    schedule: (): ThemeSchedule => ({ ...schedule }),
    /** Choosing the appearance by hand turns automatic appearance off. */
    setBase(a: Appearance): void {
      deps.write(K.base, a === 'light' ? 'light' : 'dark');
      deps.write(K.auto, '0');
      scheduleChanged();
    },
    /** Switching the filter by hand turns automatic night off. */
    setNight(on: boolean): void {
      deps.write(K.night, on ? '1' : '0');
      deps.write(K.nightAuto, '0');
      scheduleChanged();
    },
    setAutoAppearance(on: boolean): void {
      deps.write(K.auto, on ? '1' : '0');
      scheduleChanged();
    },
    setAppearanceTimes(darkAt: number, lightAt: number): void {
      deps.write(K.darkAt, String(clampMinute(darkAt)));
      deps.write(K.lightAt, String(clampMinute(lightAt)));
      scheduleChanged();
    },
    setAutoNight(on: boolean): void {
      deps.write(K.nightAuto, on ? '1' : '0');
      scheduleChanged();
    },
    setNightTimes(from: number, to: number): void {
      deps.write(K.nightFrom, String(clampMinute(from)));
      deps.write(K.nightTo, String(clampMinute(to)));
      scheduleChanged();
    },
    /** Re-reads the clock (every 30 s, on return and on focus). */
    tick: refresh,
    onThemeChange(cb: (s: ThemeState) => void): () => void {
      themeListeners.add(cb);
      return () => themeListeners.delete(cb);
    },
    onScheduleChange(cb: (s: ThemeSchedule) => void): () => void {
      scheduleListeners.add(cb);
      return () => scheduleListeners.delete(cb);
    },
  };
}

export type Theme = ReturnType<typeof createTheme>;
