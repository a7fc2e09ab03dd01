// A stand-in for the desktop program's bridge in page tests: scripted answers per
// operation, a log of calls, and native events sent on demand.
import type { TalmerisBridge } from '../desktop';

type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  bridge: TalmerisBridge;
  calls: Array<{ op: string; args: Record<string, unknown> }>;
  count(op: string): number;
  /** Replaces the answer of one operation (a thrown error or rejected promise refuses). */
  on(op: string, handler: Handler): void;
  /** Sends a native event to the page's listeners. */
  send(event: string, payload: unknown): void;
  listeners(event: string): number;
}

export function createFakeBridge(handlers: Record<string, Handler> = {}): FakeBridge {
  const table = new Map<string, Handler>(Object.entries(handlers));
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const calls: FakeBridge['calls'] = [];
  const bridge: TalmerisBridge = {
    invoke(op, args) {
      const a = (args ?? {}) as Record<string, unknown>;
      calls.push({ op, args: a });
      const handler = table.get(op);
      if (!handler) return Promise.reject(`${op} is not available`);
      try {
        return Promise.resolve(handler(a));
      } catch (err) {
        return Promise.reject(err instanceof Error ? err.message : String(err));
      }
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return Promise.resolve(() => void set.delete(handler));
    },
  };
  return {
    bridge,
    calls,
    count: (op) => calls.filter((c) => c.op === op).length,
    on: (op, handler) => void table.set(op, handler),
    send(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
    listeners: (event) => listeners.get(event)?.size ?? 0,
  };
}

/** Puts the fake where the host puts the real bridge. */
export function installFakeBridge(fake: FakeBridge): void {
  (window as unknown as { __talmerisBridge?: TalmerisBridge }).__talmerisBridge = fake.bridge;
}

export function removeFakeBridge(): void {
  delete (window as unknown as { __talmerisBridge?: TalmerisBridge }).__talmerisBridge;
}
