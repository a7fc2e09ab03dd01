// The black box: a ring of the last 180 tagged events in local storage, always on. It
// survives restarts, so the next start can report what the previous run left open (a
// layer that never mounted, an arrival seal that never ended) and a heartbeat shows
// whether the frame clock was alive. Read it from the console with __cajaNegra().
import { lsGet, lsSet } from './storage';

export type BlackBoxEntry = [time: number, bootId: string, tag: string, detail?: string];

const STORE_KEY = 'hcy_caja_negra';
const MAX_ENTRIES = 180;
const MAX_DETAIL = 180;
const HEARTBEAT_SPAN_MS = 30_000;
const HEARTBEAT_EVERY_MS = 2_000;
const RESCUE_AGE_MS = 200;

declare global {
  interface Window {
    __cajaNegra?: () => string;
    __hcyRescatesDeCuadro?: () => number;
  }
}

function randomId(length: number): string {
  let out = '';
  while (out.length < length) out += Math.random().toString(36).slice(2);
  return out.slice(0, length);
}

export const bootId = randomId(5);

function readStore(): BlackBoxEntry[] {
  const raw = lsGet(STORE_KEY);
  if (!raw) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(
      (e): e is BlackBoxEntry =>
        Array.isArray(e) && typeof e[0] === 'number' && typeof e[1] === 'string' && typeof e[2] === 'string',
    );
  } catch {
    return []; // corrupt: read as empty, rewritten by the next record
  }
}

let entries: BlackBoxEntry[] | null = null;

function store(): BlackBoxEntry[] {
  if (entries === null) entries = readStore();
  return entries;
}

function detailText(detail: unknown): string | undefined {
  if (detail === undefined || detail === null) return undefined;
  let text: string;
  if (typeof detail === 'string') text = detail;
  else {
    try {
      text = JSON.stringify(detail) ?? String(detail);
    } catch {
      text = String(detail);
    }
  }
  return text.slice(0, MAX_DETAIL);
}

/** Appends an entry; never throws. */
export function record(tag: string, detail?: unknown): void {
  try {
    const list = store();
    const text = detailText(detail);
    const entry: BlackBoxEntry = text === undefined ? [Date.now(), bootId, tag] : [Date.now(), bootId, tag, text];
    list.push(entry);
    if (list.length > MAX_ENTRIES) list.splice(0, list.length - MAX_ENTRIES);
    lsSet(STORE_KEY, JSON.stringify(list));
  } catch {
    /* the black box must never be the thing that breaks */
  }
}

export function blackBoxEntries(): readonly BlackBoxEntry[] {
  return store();
}

/**
 * What the previous run left open: the arrival seal (opened more often than it ended)
 * and layers requested but never mounted or closed. Empty when nothing was left open.
 */
export function leftOpen(list: readonly BlackBoxEntry[]): { bootId: string; items: string[] } | null {
  const last = list[list.length - 1];
  if (!last) return null;
  const prevBoot = last[1];
  let seals = 0;
  const layers = new Map<string, number>();
  for (const [, boot, tag, detail] of list) {
    if (boot !== prevBoot) continue;
    const name = (detail ?? '').split(' ')[0] ?? '';
    if (tag === 'sello:abre') seals += 1;
    else if (tag === 'sello:fin') seals = Math.max(0, seals - 1);
    else if (tag === 'capa:pide') layers.set(name, (layers.get(name) ?? 0) + 1);
    else if (tag === 'capa:monta' || tag === 'capa:cierra') layers.delete(name);
  }
  const items = [...(seals > 0 ? ['sello'] : []), ...[...layers.keys()].map((n) => `capa:${n}`)];
  return items.length > 0 ? { bootId: prevBoot, items } : null;
}

// Heartbeat: for 30 s after a start or a return, count delivered frames every 2 s.
let deadline = 0;
let beatTimer: ReturnType<typeof setInterval> | null = null;
let frames = 0;
let frameLoop = false;

function rescues(): number | null {
  try {
    const fn = window.__hcyRescatesDeCuadro;
    return typeof fn === 'function' ? fn() : null;
  } catch {
    return null;
  }
}

function visibility(): string {
  try {
    return document.visibilityState;
  } catch {
    return '-';
  }
}

function countFrames(): void {
  if (frameLoop) return;
  frameLoop = true;
  const request = (): void => {
    const askedAt = performance.now();
    const rescuesAtAsk = rescues();
    try {
      requestAnimationFrame(() => {
        // A frame served by the watchdog is not a delivered frame.
        const rescued = rescues() !== rescuesAtAsk && performance.now() - askedAt >= RESCUE_AGE_MS;
        if (!rescued) frames += 1;
        if (beatTimer !== null) request();
        else frameLoop = false;
      });
    } catch {
      frameLoop = false;
    }
  };
  request();
}

export function heartbeat(reason: string): void {
  try {
    deadline = Date.now() + HEARTBEAT_SPAN_MS;
    if (beatTimer !== null) return; // a period is running: only extended
    frames = 0;
    record('latido:inicio', reason);
    beatTimer = setInterval(() => {
      const r = rescues();
      record('latido', `cuadros=${frames} rescates=${r === null ? '-' : r} vis=${visibility()}`);
      frames = 0;
      if (Date.now() > deadline && beatTimer !== null) {
        clearInterval(beatTimer);
        beatTimer = null;
      }
    }, HEARTBEAT_EVERY_MS);
    countFrames();
  } catch {
    /* ignored */
  }
}

function pad(n: number, width = 2): string {
  return String(n).padStart(width, '0');
}

export function formatEntries(list: readonly BlackBoxEntry[]): string {
  return list
    .map(([time, boot, tag, detail]) => {
      const d = new Date(time);
      const clock = `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`;
      return `${clock} [${boot}] ${tag}${detail === undefined ? '' : ` ${detail}`}`;
    })
    .join('\n');
}

let started = false;

/** Starts the black box once; the first step of the application module. */
export function startBlackBox(platform = 'web'): void {
  if (started) return;
  started = true;
  try {
    const open = leftOpen(store());
    if (open) record('anterior:quedo-abierto', `${open.bootId} ${open.items.join(',')}`);
    record('arranque', platform);
    heartbeat('arranque');
    window.addEventListener('error', (ev: ErrorEvent) => {
      const err: unknown = ev.error;
      record('error', ev.message || (err instanceof Error ? err.message : '') || 'error');
    });
    window.addEventListener('unhandledrejection', (ev: PromiseRejectionEvent) => {
      const reason: unknown = ev.reason;
      record('rechazo', reason instanceof Error ? reason.message : String(reason));
    });
    document.addEventListener('visibilitychange', () => {
      const state = visibility();
      record('vis', state);
      if (state === 'visible') heartbeat('visible');
    });
    window.__cajaNegra = () => {
      const text = formatEntries(store());
      console.log(text);
      return text;
    };
  } catch {
    /* ignored */
  }
}

/** For tests: forget the in-memory copy and the heartbeat. */
export function resetBlackBoxForTests(): void {
  entries = null;
  started = false;
  deadline = 0;
  if (beatTimer !== null) clearInterval(beatTimer);
  beatTimer = null;
  frames = 0;
  frameLoop = false;
}
