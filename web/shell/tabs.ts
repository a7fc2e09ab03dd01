// Tabs of the desktop shell and the rules that turn a press or a page event into
// a tab change. Pure: the shell carries out the returned steps in order.

export const SHELL_TABS = [
  'radar',
  'modulos',
  'holoteca',
  'decodificador',
  'nucleo',
  'sendero',
  'comunidad',
] as const;
export type ShellTab = (typeof SHELL_TABS)[number];

/** Tabs drawn in the bar, in order. */
export const BAR_TABS = ['radar', 'holoteca', 'decodificador', 'nucleo'] as const;
export type BarTab = (typeof BAR_TABS)[number];

export const HOLOTECA_SUBS = [
  'biblioteca',
  'codices',
  'meditaciones',
  'fragmentos',
  'codigos',
  'wallpapers',
] as const;
export type HolotecaSub = (typeof HOLOTECA_SUBS)[number];

export const TAB_KEY = 'hcy-shell-tab';
export const HOLOTECA_KEY = 'hcy-holoteca-tab';
export const NUCLEO_KEY = 'hcy-nucleo-tab';

export type RadarPage = 'radar' | 'modulos' | 'decodificador';

export function isShellTab(value: unknown): value is ShellTab {
  return typeof value === 'string' && (SHELL_TABS as readonly string[]).includes(value);
}

/** The stored tab, or "radar" for anything missing or unknown. */
export function parseStoredTab(value: string | null | undefined): ShellTab {
  return isShellTab(value) ? value : 'radar';
}

/** Which page the Radar main view shows for a tab, or null when it is hidden under the tab's own view. */
export function radarPageFor(tab: ShellTab): RadarPage | null {
  if (tab === 'radar' || tab === 'modulos' || tab === 'decodificador') return tab;
  return null;
}

/** My Core section a tab reduces My Core to (null: the whole of My Core, or not My Core at all). */
export function coreSectionFor(tab: ShellTab): 'ritual' | 'comunidad' | null {
  if (tab === 'sendero') return 'ritual';
  if (tab === 'comunidad') return 'comunidad';
  return null;
}

export type ShellStep =
  | { kind: 'emit'; name: 'hcy-request-auth-gate' }
  | { kind: 'emit'; name: 'hcy-tab-tapped'; detail: { tab: ShellTab } }
  | { kind: 'emit'; name: 'hcy-goto-tab'; detail: { tab: 'holoteca'; sub: string } }
  | { kind: 'store'; key: string; value: string }
  | { kind: 'switch'; tab: ShellTab };

/**
 * Selecting a tab from the tab bar (optionally with a Holoteca sub). Switching also
 * stores the tab and scrolls to the top; that is the shell's part of a 'switch' step.
 */
export function planSelect(current: ShellTab, tab: ShellTab, sub: string | undefined, signedIn: boolean): ShellStep[] {
  if (tab === 'nucleo' && !signedIn) return [{ kind: 'emit', name: 'hcy-request-auth-gate' }];
  if (tab === current && !sub) return [{ kind: 'emit', name: 'hcy-tab-tapped', detail: { tab } }];
  const steps: ShellStep[] = [];
  if (!sub && tab === 'holoteca') steps.push({ kind: 'store', key: HOLOTECA_KEY, value: 'dashboard' });
  if (!sub && tab === 'nucleo') steps.push({ kind: 'store', key: NUCLEO_KEY, value: 'dashboard' });
  steps.push({ kind: 'switch', tab });
  if (sub) steps.push({ kind: 'emit', name: 'hcy-goto-tab', detail: { tab: 'holoteca', sub } });
  return steps;
}

/** A `hcy-goto-tab` event: anything that is not one of the seven tabs changes nothing. */
export function planGoto(detail: unknown): ShellStep[] {
  if (!detail || typeof detail !== 'object') return [];
  const { tab, sub } = detail as { tab?: unknown; sub?: unknown };
  if (!isShellTab(tab)) return [];
  const steps: ShellStep[] = [];
  const hasSub = typeof sub === 'string' && sub !== '';
  if (hasSub && tab === 'nucleo') steps.push({ kind: 'store', key: NUCLEO_KEY, value: sub });
  if (hasSub && tab === 'holoteca') steps.push({ kind: 'store', key: HOLOTECA_KEY, value: sub });
  steps.push({ kind: 'switch', tab });
  return steps;
}
