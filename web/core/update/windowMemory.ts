// Window memory: the window opens full screen or maximised as it was left. Restored once
// at start; stored after every resize of the native window and when the page goes away.
import { invoke, isDesktop, listen } from '../desktop';
import { lsGetJSON, lsSetJSON } from '../storage';

export const WINDOW_STATE_KEY = 'hcy-desktop-ventana';
const RESIZED_EVENT = 'window://resized';

interface WindowState {
  full: boolean;
  max: boolean;
}

let restored = false;

async function storeWindowState(): Promise<void> {
  try {
    const [full, max] = await Promise.all([
      invoke<boolean>('window.is_fullscreen'),
      invoke<boolean>('window.is_maximized'),
    ]);
    const state: WindowState = { full: full === true, max: max === true };
    lsSetJSON(WINDOW_STATE_KEY, state);
  } catch {
    /* window calls refused: the last stored state stays */
  }
}

async function applyStoredState(): Promise<void> {
  const saved = lsGetJSON<Partial<WindowState> | null>(WINDOW_STATE_KEY, null);
  if (!saved || typeof saved !== 'object') return;
  try {
    if (saved.full === true) await invoke('window.set_fullscreen', { value: true });
    else if (saved.max === true) await invoke('window.maximize');
  } catch {
    /* refused: the window opens as it is */
  }
}

/**
 * Once at start: reopens full screen or maximised, then keeps the state stored. Answers
 * the function that stops storing.
 */
export function restoreWindowState(): () => void {
  if (restored || !isDesktop()) return () => {};
  restored = true;
  let stopped = false;
  let unlisten: (() => void) | undefined;
  const onHide = (): void => void storeWindowState();
  void applyStoredState().finally(() => {
    if (stopped) return;
    listen(RESIZED_EVENT, () => void storeWindowState()).then(
      (stop) => (stopped ? stop() : (unlisten = stop)),
      () => undefined,
    );
    try {
      window.addEventListener('pagehide', onHide);
    } catch {
      /* no window */
    }
  });
  return () => {
    stopped = true;
    unlisten?.();
    try {
      window.removeEventListener('pagehide', onHide);
    } catch {
      /* no window */
    }
    restored = false;
  };
}
