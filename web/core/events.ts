// The page-wide event bus. Screens never call one another: they send named events on the
// window. Delivery is synchronous, to every current listener, in registration order, and a
// failing listener never reaches the sender or the other listeners.
//
// Feature modules add their own events by declaration merging:
//   declare module '<path>/core/events' { interface HcyEventMap { 'hcy-x': { id: string } } }
// `undefined` means the event carries no detail.

export type PresenceLayerSource =
  'presencia' | 'convVoz' | 'teclado' | 'decoder-score' | 'simulador' | 'wallpaper';

export interface HcyEventMap {
  'hcy-goto-tab': { tab: string; sub?: string };
  'hcy-tab-tapped': { tab: string };
  'hcy-request-auth-gate': { context?: 'decoder' | 'sonda' | 'general' } | undefined;
  'hcy-open-auth-modal': { view?: 'login' | 'register' } | undefined;
  'hcy-auth-changed': undefined;
  'hcy-signout-complete': undefined;
  'hcy-terms-accepted': undefined;
  'hcy-open-oraculo': undefined;
  'hcy-espejo-volver': undefined;
  'hcy-espejo-abierto': undefined;
  'hcy-espejo-cerrado': undefined;
  'hcy-overlay-open': undefined;
  'hcy-overlay-close': undefined;
  'hcy-immersive-on': undefined;
  'hcy-immersive-off': undefined;
  'hcy-audiobar-off': undefined;
  'hcy-audiobar-on': undefined;
  'hcy-sigilo-encima': { on: boolean };
  'hcy-capa-presencia': { on: boolean; fuente: PresenceLayerSource };
  'hcy-orbe-alza': { px: number };
  'hcy-voz-pref': undefined;
  'hcy-sello-apertura': { open: boolean };
  'hcy-sessdiag': string;
  'hcy-desktop-update-listo': { version: string; aplicada: boolean };
  /** Opens a feature's tile action by its key (see core/features). */
  'hcy-abrir-acceso': { clave: string };
  'hcy-atras': { atendido: boolean };
  'hcy-atras-shell': undefined;
  'hcy-navigate': undefined;
  'hcy-crop-terminal': { on: boolean };
  'hcy-abrir-decodificador': { clave: string };
  'hcy-open-dream': { recordId: string | number };
  'hcy-open-matter': { recordId: string | number };
  'hcy-open-crop': { cropId: string | number };
  'hcy-decoder-reset': undefined;
  'hcy-open-messages': { conversationId: number | null };
  'hcy-chat-inbox': { uid: string };
  'hcy-home-refresh': undefined;
  'hcy-check-medals': undefined;
  'hcy-open-medallas': undefined;
  'hcy-sendero-refresh': undefined;
  'hcy-plan-refresh': undefined;
  'hcy-plan-rollover': { op: string; ids: Array<string | number>; fecha?: string };
  'hcy-plan-ver-dia': { fecha: string };
  'hcy-realidad-accion': { op: string; [extra: string]: unknown };
  'hcy-abrir-nucleo': { clave: string };
  'hcy-abrir-simulador': { clave: string };
  'hcy-abrir-meditacion': { id: string | number };
  'hcy-meditation-play': { id: string | number };
  'hcy-open-soporte': { ticketId: string | number | null } | undefined;
}

export type HcyEventName = keyof HcyEventMap;
type DetailArgs<K extends HcyEventName> = undefined extends HcyEventMap[K]
  ? [detail?: HcyEventMap[K]]
  : [detail: HcyEventMap[K]];

/** Receivers get the detail or undefined: an event can arrive without one. */
export type HcyHandler<K extends HcyEventName> = (detail: HcyEventMap[K] | undefined) => void;

function reportLater(err: unknown): void {
  try {
    if (typeof reportError === 'function') reportError(err);
    else console.error(err);
  } catch {
    console.error(err);
  }
}

/** Sends `name` with `detail` to every current listener, synchronously. Never throws. */
export function emit<K extends HcyEventName>(name: K, ...args: DetailArgs<K>): void {
  try {
    window.dispatchEvent(new CustomEvent(name, { detail: args[0] }));
  } catch (err) {
    reportLater(err);
  }
}

/** Listens to `name` until the returned function is called. */
export function on<K extends HcyEventName>(name: K, handler: HcyHandler<K>): () => void {
  const listener = (ev: Event): void => {
    try {
      const detail = (ev as CustomEvent<HcyEventMap[K]>).detail ?? undefined;
      handler(detail === null ? undefined : detail);
    } catch (err) {
      reportLater(err);
    }
  };
  try {
    window.addEventListener(name, listener);
  } catch {
    return () => {};
  }
  return () => {
    try {
      window.removeEventListener(name, listener);
    } catch {
      /* window gone: nothing to remove */
    }
  };
}
