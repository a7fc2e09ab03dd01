// Hand-over slots and deferred openings. A screen that switches tabs and then asks the
// target to open something cannot rely on the event alone: the target may not be mounted
// yet. So the sender also leaves the request in a window slot, which the receiver reads
// and clears when it mounts and after each event (so the request is honoured once).
import { emit, type HcyEventMap, type HcyEventName } from './events';

export interface HcyPendingSlots {
  __hcyPendingDream: string | number;
  __hcyPendingMatter: string | number;
  __hcyPendingCrop: string | number;
  __hcyPendingDecoSub: string;
  __hcyPendingDmConv: string | number;
  __hcyPendingGrp: string | number;
  __hcyPendingNotaId: string | number;
  __hcyPendingBitacoraCarpeta: string;
  __hcyPendingRealidad: HcyEventMap['hcy-realidad-accion'];
  __hcyPendingSimulador: string;
  __hcyPendingSoporte: string | number | true;
  __hcyPendingRachaCelebrar: HcyEventMap['hcy-racha-celebrar'];
}
export type PendingSlot = keyof HcyPendingSlots;

type SlotWindow = Partial<HcyPendingSlots>;

export function handOver<S extends PendingSlot>(slot: S, value: HcyPendingSlots[S]): void {
  try {
    (window as unknown as SlotWindow)[slot] = value;
  } catch {
    /* a frozen window object is not worth failing for */
  }
}

/** Whether a request is waiting in the slot (left unread). */
export function hasPending(slot: PendingSlot): boolean {
  try {
    const value = (window as unknown as SlotWindow)[slot];
    return value !== undefined && value !== null;
  } catch {
    return false;
  }
}

/** Reads and clears a slot; undefined when nothing is waiting. */
export function takePending<S extends PendingSlot>(slot: S): HcyPendingSlots[S] | undefined {
  try {
    const w = window as unknown as SlotWindow;
    const value = w[slot];
    if (value === undefined || value === null) return undefined;
    delete w[slot];
    return value as HcyPendingSlots[S];
  } catch {
    return undefined;
  }
}

/** Waits between a tab switch and the opening that follows it, so the target can mount. */
export const OPEN_DELAY_MS = {
  radarAcceso: 280,
  decodificador: 300,
  nucleo: 300,
  simulador: 320,
  medallas: 340,
  mensajes: 400,
  sueno: 400,
  materia: 400,
  crop: 400,
  soporte: 450,
} as const;

export interface DeferredOpening<K extends HcyEventName, S extends PendingSlot> {
  tab: string;
  sub?: string;
  delayMs: number;
  event: K;
  detail: HcyEventMap[K];
  slot?: S;
  slotValue?: HcyPendingSlots[S];
}

/** Switches tab, leaves the hand-over, then sends the opening after the delay. Returns a cancel. */
export function openAfterTabSwitch<K extends HcyEventName, S extends PendingSlot>(o: DeferredOpening<K, S>): () => void {
  if (o.slot !== undefined && o.slotValue !== undefined) handOver(o.slot, o.slotValue);
  emit('hcy-goto-tab', o.sub === undefined ? { tab: o.tab } : { tab: o.tab, sub: o.sub });
  const timer = setTimeout(() => {
    (emit as (name: HcyEventName, detail?: unknown) => void)(o.event, o.detail);
  }, o.delayMs);
  return () => clearTimeout(timer);
}

/**
 * "Go back": the Radar gets the first chance to close its top layer; if nobody marks the
 * request as handled, the shell goes back one level. Returns true when a screen handled it.
 */
export function goBack(): boolean {
  const detail = { atendido: false };
  emit('hcy-atras', detail);
  if (detail.atendido) return true;
  emit('hcy-atras-shell');
  return false;
}
