// The page side of the desktop program's bridge. The host injects `window.__talmerisBridge`
// before any page script runs; outside the desktop program it is absent and every helper
// here answers with a rejected promise (callers check `isDesktop()` first).

// Operations the main window may call (anything else is refused with a reason):
//   app.version | app.name | app.identifier | app.shell_version       -> string
//   window.is_fullscreen | is_maximized | is_focused | ...            -> boolean
//   window.inner_size | outer_size                                    -> {width, height}
//   window.set_fullscreen {value: boolean} | window.maximize          -> null
//   deep-link.get_current                                             -> string[] | null
//   opener.open_url {url, scope?} (https on the product's sites, mailto:, tel:; links inside an
//                                  element with data-opener-scope="sources" send that scope and
//                                  reach the medical notice's sources instead)
//   process.restart
//   updater.check | download | install | download_and_install
//   event.emit {event, payload}   (delivered back to listen())
//   speech.*                      (use core/speech: the host's recogniser as SpeechRecognition)
//   http.*                        (use nativeFetch)
export interface TalmerisBridge {
  invoke(op: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __talmerisBridge?: TalmerisBridge;
  }
}

/** Native events the desktop program sends to the page. */
export const DESKTOP_EVENTS = {
  /** A link opened with the app scheme reached the running program: payload string[]. */
  deepLink: 'deep-link://new-url',
  /** The window's page area changed size: payload {width, height} in logical pixels. */
  resized: 'window://resized',
  /** The window gained or lost focus: payload {focused}. */
  focusChanged: 'window://focus-changed',
} as const;

function currentBridge(): TalmerisBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  const bridge = window.__talmerisBridge;
  return bridge && typeof bridge.invoke === 'function' && typeof bridge.listen === 'function'
    ? bridge
    : undefined;
}

let cached: boolean | undefined;

/** True inside the desktop program (the bridge is present); computed once. */
export function isDesktop(): boolean {
  if (cached === undefined) cached = currentBridge() !== undefined;
  return cached;
}

function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

/** Calls a native operation ("<service>.<operation>"); a refusal rejects with its reason. */
export function invoke<T = unknown>(op: string, args?: object): Promise<T> {
  const bridge = currentBridge();
  if (!bridge) return Promise.reject('not running in the desktop program');
  try {
    return bridge.invoke(op, args).then(
      (value) => value as T,
      (err: unknown) => Promise.reject(errorText(err)),
    );
  } catch (err) {
    return Promise.reject(errorText(err));
  }
}

/** Listens for a native event; resolves to the function that stops listening. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const bridge = currentBridge();
  if (!bridge) return Promise.reject('not running in the desktop program');
  try {
    return bridge.listen(event, (payload) => handler(payload as T));
  } catch (err) {
    return Promise.reject(errorText(err));
  }
}
