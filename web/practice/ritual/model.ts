// The daily ritual's data and display rules: the wire shapes read defensively, the built-in
// catalogue shown until the server's arrives, which rituals are visible and in what order, the
// counters, own routine slots, and the path's geometry and phases. Pure.

export interface CatalogEntry {
  activity_key: string;
  label: string;
  points: number;
  requires_text: boolean;
  sort_order: number;
}
export interface ConfigEntry {
  activity_key: string;
  enabled: boolean;
  sort_order: number;
}
export interface Sealed {
  activity_key: string;
  note: string | null;
}
export interface DayState {
  catalog: CatalogEntry[];
  config: ConfigEntry[];
  today: Sealed[];
  today_fotones: number;
  total_fotones: number;
  streak: number;
  afirmaciones_chosen: number;
}
export interface Routine {
  slot: number;
  label: string;
}
export interface Affirmation {
  kind: 'cat' | 'custom';
  id: string;
  texto: string;
}
export interface AffirmationCatalog {
  categorias: { id: string; nombre: string; afirmaciones: { id: string; texto: string }[] }[];
  selected_ids: string[];
  custom: { id: string; texto: string; selected: boolean }[];
}

export const AFFIRMATIONS = 'afirmaciones';
export const ROUTINE_MAX = 20;
export const ROUTINE_LABEL_MAX = 80;
export const NOTE_MAX = 900;
export const AFFIRMATION_MAX = 300;
const ROUTINE_POINTS = 10;

export const BUILT_IN_CATALOG: readonly CatalogEntry[] = [
  ['sol', 'Sol diario', 10, false],
  ['ejercicio', 'Ejercicio', 10, false],
  ['meditacion', 'Meditación', 10, false],
  [AFFIRMATIONS, 'Afirmaciones', 10, false],
  ['agradecimiento', 'Agradecimiento', 15, true],
  ['grounding', 'Grounding', 10, false],
].map(([activity_key, label, points, requires_text], i) => ({
  activity_key: activity_key as string,
  label: label as string,
  points: points as number,
  requires_text: requires_text as boolean,
  sort_order: (i + 1) * 10,
}));

export function emptyDay(): DayState {
  return {
    catalog: [...BUILT_IN_CATALOG],
    config: [],
    today: [],
    today_fotones: 0,
    total_fotones: 0,
    streak: 0,
    afirmaciones_chosen: 0,
  };
}

const HIDDEN = /descenso|plan_vuelo|contemplacion/i;

/** Entries of other screens that share the catalogue are never shown here. */
export function shownHere(key: string): boolean {
  return !HIDDEN.test(key);
}

export function routineKey(slot: number): string {
  return slot === 1 ? 'personalizado' : `personalizado_${slot}`;
}

export function isRoutineKey(key: string): boolean {
  return /^personalizado(_\d+)?$/.test(key);
}

const num = (v: unknown, d = 0): number => (typeof v === 'number' && Number.isFinite(v) ? v : d);
const str = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const obj = (v: unknown): Record<string, unknown> | null =>
  v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
const list = (v: unknown): Record<string, unknown>[] =>
  Array.isArray(v) ? v.map(obj).filter((o): o is Record<string, unknown> => o !== null) : [];

/** The day state of a `get_ritual_diario` answer, or null when it is not one. */
export function parseDay(raw: unknown): DayState | null {
  const o = obj(raw);
  if (!o || !Array.isArray(o.catalog)) return null;
  const catalog = list(o.catalog).flatMap((e) => {
    const key = str(e.activity_key);
    return key
      ? [
          {
            activity_key: key,
            label: str(e.label) ?? key,
            points: num(e.points),
            requires_text: e.requires_text === true,
            sort_order: num(e.sort_order),
          },
        ]
      : [];
  });
  const config = list(o.config).flatMap((e) => {
    const key = str(e.activity_key);
    return key ? [{ activity_key: key, enabled: e.enabled !== false, sort_order: num(e.sort_order) }] : [];
  });
  const today = list(o.today).flatMap((e) => {
    const key = str(e.activity_key);
    return key ? [{ activity_key: key, note: str(e.note) }] : [];
  });
  return {
    catalog: catalog.length > 0 ? catalog : [...BUILT_IN_CATALOG],
    config,
    today,
    today_fotones: num(o.today_fotones),
    total_fotones: num(o.total_fotones),
    streak: num(o.streak),
    afirmaciones_chosen: num(o.afirmaciones_chosen),
  };
}

/** Own routines of `get_ritual_personalizado`: `{items}`, or the older `{label}` meaning slot 1. */
export function parseRoutines(raw: unknown): Routine[] | null {
  const o = obj(raw);
  if (!o) return null;
  if (Array.isArray(o.items)) {
    return list(o.items)
      .flatMap((i) => {
        const slot = num(i.slot, NaN);
        const label = str(i.label)?.trim();
        return Number.isInteger(slot) && slot >= 1 && slot <= ROUTINE_MAX && label ? [{ slot, label }] : [];
      })
      .sort((a, b) => a.slot - b.slot);
  }
  const label = str(o.label)?.trim();
  return label ? [{ slot: 1, label }] : [];
}

export function parseAffirmations(raw: unknown): AffirmationCatalog | null {
  const o = obj(raw);
  if (!o || !Array.isArray(o.categorias)) return null;
  return {
    categorias: list(o.categorias).map((c) => ({
      id: str(c.id) ?? '',
      nombre: str(c.nombre) ?? '',
      afirmaciones: list(c.afirmaciones).flatMap((a) =>
        str(a.id) && str(a.texto) ? [{ id: str(a.id)!, texto: str(a.texto)! }] : [],
      ),
    })),
    selected_ids: Array.isArray(o.selected_ids) ? o.selected_ids.filter((i): i is string => typeof i === 'string') : [],
    custom: list(o.custom).flatMap((c) =>
      str(c.id) && str(c.texto) ? [{ id: str(c.id)!, texto: str(c.texto)!, selected: c.selected === true }] : [],
    ),
  };
}

/** The member's set: chosen catalogue affirmations in category order, then their selected own ones. */
export function affirmationSet(cat: AffirmationCatalog | null): Affirmation[] {
  if (!cat) return [];
  const chosen = new Set(cat.selected_ids);
  const out: Affirmation[] = [];
  for (const c of cat.categorias)
    for (const a of c.afirmaciones) if (chosen.has(a.id)) out.push({ kind: 'cat', id: a.id, texto: a.texto });
  for (const c of cat.custom) if (c.selected) out.push({ kind: 'custom', id: c.id, texto: c.texto });
  return out;
}

export const affirmationMark = (a: { kind: string; id: string }): string => `${a.kind}:${a.id}`;

/** The catalogue with the member's routines, each routine an entry of its own. */
export function entriesOf(day: DayState, routines: readonly Routine[]): CatalogEntry[] {
  const out = day.catalog.filter((e) => shownHere(e.activity_key) && !isRoutineKey(e.activity_key));
  for (const r of routines)
    out.push({
      activity_key: routineKey(r.slot),
      label: r.label,
      points: day.catalog.find((e) => e.activity_key === routineKey(r.slot))?.points ?? ROUTINE_POINTS,
      requires_text: false,
      sort_order: 1000 + r.slot,
    });
  return out;
}

export function enabled(config: readonly ConfigEntry[], key: string): boolean {
  return config.find((c) => c.activity_key === key)?.enabled ?? true;
}

/**
 * The rituals shown today, in the member's order (else the catalogue's): affirmations only when
 * switched on and the member's set is not empty, the rest when switched on.
 */
export function visibleRituals(
  day: DayState,
  routines: readonly Routine[],
  affirmationCount: number,
): CatalogEntry[] {
  const order = (e: CatalogEntry) => day.config.find((c) => c.activity_key === e.activity_key)?.sort_order ?? e.sort_order;
  return entriesOf(day, routines)
    .filter((e) => enabled(day.config, e.activity_key))
    .filter((e) => e.activity_key !== AFFIRMATIONS || affirmationCount > 0)
    .map((e, i) => ({ e, i, o: order(e) }))
    .sort((a, b) => a.o - b.o || a.i - b.i)
    .map(({ e }) => e);
}

export function isSealed(day: DayState, key: string): boolean {
  return day.today.some((s) => s.activity_key === key);
}

export function progress(done: number, count: number): number {
  return done / Math.max(1, count);
}

/** The running total shown: today's photons join it only when the day ends. */
export function totalShown(day: Pick<DayState, 'total_fotones' | 'today_fotones'>): number {
  return Math.max(0, day.total_fotones - day.today_fotones);
}

/** The lowest free routine slot, or null at the limit. */
export function freeSlot(routines: readonly Routine[]): number | null {
  const used = new Set(routines.map((r) => r.slot));
  for (let s = 1; s <= ROUTINE_MAX; s++) if (!used.has(s)) return s;
  return null;
}

/** Every catalogue entry's switch, with `change` applied, as `set_ritual_config` takes it. */
export function fullConfig(entries: readonly CatalogEntry[], config: readonly ConfigEntry[], change: Partial<Record<string, Partial<ConfigEntry>>> = {}): ConfigEntry[] {
  return entries.map((e) => {
    const now = config.find((c) => c.activity_key === e.activity_key);
    return {
      activity_key: e.activity_key,
      enabled: change[e.activity_key]?.enabled ?? now?.enabled ?? true,
      sort_order: change[e.activity_key]?.sort_order ?? now?.sort_order ?? e.sort_order,
    };
  });
}

/** The configuration after the visible rituals were dragged into `order`: (position + 1) × 10. */
export function reorderedConfig(entries: readonly CatalogEntry[], config: readonly ConfigEntry[], order: readonly string[]): ConfigEntry[] {
  const change: Record<string, Partial<ConfigEntry>> = {};
  order.forEach((key, i) => (change[key] = { sort_order: (i + 1) * 10 }));
  return fullConfig(entries, config, change);
}

// ── The path ──

export interface Point {
  x: number;
  y: number;
  scale: number;
}

export function pathPoint(t: number): Point {
  return {
    x: 0.5 + Math.sin(2.2 * Math.PI * t + 0.5) * 0.18 * (1 - t),
    y: 0.86 - 0.68 * t,
    scale: 1 - 0.56 * t,
  };
}

export const PATH_POINTS = 47;

export function markerT(i: number, count: number): number {
  return count === 1 ? 0.46 : 0.13 + (0.67 * i) / (count - 1);
}

export type MarkerState = 'done' | 'next' | 'future';

export function markers(count: number, done: number): { t: number; state: MarkerState }[] {
  return Array.from({ length: Math.max(0, count) }, (_, i) => ({
    t: markerT(i, count),
    state: i < done ? 'done' : i === done ? 'next' : 'future',
  }));
}

export function travellerT(p: number): number {
  return 0.03 + 0.94 * p;
}

export type Phase = 'friccionCero' | 'inicia' | 'enCamino' | 'casi';

export function phase(count: number, done: number): Phase {
  if (count > 0 && done >= count) return 'friccionCero';
  if (done === 0) return 'inicia';
  return progress(done, count) < 0.5 ? 'enCamino' : 'casi';
}

/** The sky's per-member seed in [0, 1]: djb2 over the id ("sendero" without one). */
export function skySeed(memberId: string | null): number {
  let h = 5381;
  for (const ch of memberId ?? 'sendero') h = (Math.imul(h, 33) + ch.charCodeAt(0)) | 0;
  return (h >>> 0) / 4294967295;
}
