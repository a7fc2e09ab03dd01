// The desktop program, seen from the page: whether the page runs inside it, native calls,
// native events and fetch through the native HTTP client.
export { DESKTOP_EVENTS, invoke, isDesktop, listen } from './bridge';
export type { TalmerisBridge } from './bridge';
export { nativeFetch } from './nativeFetch';
