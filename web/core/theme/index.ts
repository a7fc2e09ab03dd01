// The page's theme service: state from storage and the clock, applied to the document.
import { useEffect, useState } from 'preact/hooks';
import { lsGet, lsSet } from '../storage';
import { createTheme, type ThemeState } from './service';

export type { Appearance, ThemeSchedule, ThemeState } from './service';
export { lightPalette } from '../ui/tokens';

const NIGHT_FILTER = 'sepia(0.96) saturate(1.45) hue-rotate(-12deg) brightness(0.94) contrast(1.03)';
const STYLE_ID = 'hcy-theme-css';
const CHECK_EVERY_MS = 30_000;

function ensureStyle(): void {
  if (document.getElementById(STYLE_ID)) return;
  const style = document.createElement('style');
  style.id = STYLE_ID;
  style.textContent = [
    `body{transition:filter .55s ease}`,
    `html.hcy-night body{filter:${NIGHT_FILTER}}`,
    `html.hcy-notrans body,html.hcy-notrans body *{transition:none!important}`,
  ].join('\n');
  document.head.appendChild(style);
}

/** Writes the state onto <html>. A change of base appearance is applied without transition. */
export function applyTheme(state: ThemeState, instant: boolean): void {
  try {
    ensureStyle();
    const root = document.documentElement;
    if (instant) root.classList.add('hcy-notrans');
    root.classList.toggle('hcy-light', state.light);
    root.classList.toggle('hcy-night', state.night);
    root.style.colorScheme = state.light ? 'light' : 'dark';
    if (instant) {
      // Two frames: the first lets the new colours land, the second re-enables transitions.
      requestAnimationFrame(() => requestAnimationFrame(() => root.classList.remove('hcy-notrans')));
    }
  } catch {
    /* no document */
  }
}

export const theme = createTheme({
  read: lsGet,
  write: (k, v) => void lsSet(k, v),
  now: () => new Date(),
  apply: applyTheme,
});

let started = false;

/** Applies the theme and keeps the clock schedules running; once per page. */
export function startTheme(): void {
  if (started) return;
  started = true;
  applyTheme(theme.state(), true);
  try {
    setInterval(theme.tick, CHECK_EVERY_MS);
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') theme.tick();
    });
    window.addEventListener('focus', theme.tick);
  } catch {
    /* ignored */
  }
}

/** The current theme state, re-rendering on change. */
export function useTheme(): ThemeState {
  const [s, set] = useState(theme.state());
  useEffect(() => theme.onThemeChange(set), []);
  return s;
}
