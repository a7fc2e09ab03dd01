// One member's ritual while the Path of Light is shown: the view cache of the day first, then
// the server (its own retry schedule), then the own routines. A seal is shown at once and
// undone when the server refuses it or does not answer; photons always come from the answer.
import { signal, type Signal } from '@preact/signals';
import { gateway } from '../../core/gateway';
import { getLang } from '../../core/i18n';
import { lsGetJSON, lsSet, lsSetJSON } from '../../core/storage';
import { viewCache } from '../../core/viewCache';
import { RITUAL_LOAD_WAITS_MS, withAttempts } from '../attempts';
import { practiceDay } from '../practiceDay';
import {
  affirmationSet,
  emptyDay,
  entriesOf,
  fullConfig,
  parseAffirmations,
  parseDay,
  parseRoutines,
  routineKey,
  visibleRituals,
  type AffirmationCatalog,
  type ConfigEntry,
  type DayState,
  type Routine,
} from './model';

export type Caller = (action: string, params: Record<string, unknown>) => Promise<unknown>;
const defaultCaller: Caller = (action, params) => gateway.action(action, params);

export const dayCacheKey = (memberId: string | null, day: string): string => `ritual:${memberId || 'anon'}:${day}`;
export const countKey = (memberId: string | null): string => `hcy-sendero-n-${memberId || 'anon'}`;
export const saidKey = (memberId: string | null, day: string): string => `hcy-af-said-${memberId || 'anon'}-${day}`;

interface Cached {
  day: DayState;
  routines: Routine[];
}

export interface SealAnswer {
  checked: boolean;
}

export interface BonusAnswer {
  granted: boolean;
  fotones: number;
}

export interface RitualStore {
  day: Signal<DayState>;
  routines: Signal<Routine[]>;
  affirmations: Signal<AffirmationCatalog | null>;
  /** Marks of the affirmations said today (kind:id). */
  said: Signal<string[]>;
  /** True once the cache or the server gave the day. */
  loaded: Signal<boolean>;
  /** Keys whose seal is on its way. */
  sending: Signal<ReadonlySet<string>>;
  /** The stored count of visible rituals, for the path before the data arrives. */
  storedCount(): number;
  today(): string;
  load(): Promise<void>;
  loadAffirmations(): Promise<void>;
  /** Seals or un-seals; null when refused or unanswered (the change is then undone). */
  toggle(key: string, note?: string): Promise<SealAnswer | null>;
  grantBonus(): Promise<BonusAnswer | null>;
  setConfig(config: ConfigEntry[]): Promise<boolean>;
  setEnabled(key: string, on: boolean): Promise<boolean>;
  addRoutine(slot: number, label: string): Promise<boolean>;
  removeRoutine(slot: number): Promise<boolean>;
  setChosen(ids: string[]): Promise<boolean>;
  addOwnAffirmation(texto: string): Promise<boolean>;
  setOwnSelected(id: string, texto: string, selected: boolean): Promise<boolean>;
  deleteOwnAffirmation(id: string): Promise<boolean>;
  markSaid(mark: string): void;
  clearSaid(): void;
}

export interface RitualStoreOptions {
  memberId: string | null;
  call?: Caller;
  now?: () => number;
  wait?: (ms: number) => Promise<void>;
}

const record = (v: unknown): Record<string, unknown> | null =>
  v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;

export function createRitualStore(o: RitualStoreOptions): RitualStore {
  const call = o.call ?? defaultCaller;
  const now = o.now ?? Date.now;
  const today = () => practiceDay(now());
  const cached = viewCache.get<Cached>(dayCacheKey(o.memberId, today()));
  const day = signal<DayState>(cached?.day ?? emptyDay());
  const routines = signal<Routine[]>(cached?.routines ?? []);
  const affirmations = signal<AffirmationCatalog | null>(null);
  const said = signal<string[]>(lsGetJSON<string[]>(saidKey(o.memberId, today()), []));
  const loaded = signal(!!cached);
  const sending = signal<ReadonlySet<string>>(new Set());
  let shownDay = today();
  // The configuration the server holds, as far as the page knows, and the latest change sent.
  let confirmed = day.value.config;
  let configSent = 0;

  const ask = async (action: string, params: Record<string, unknown>) => {
    try {
      return record(await call(action, params));
    } catch {
      return null;
    }
  };
  const okWrite = async (action: string, params: Record<string, unknown>) => {
    const a = await ask(action, params);
    return a && a.ok === true ? a : null;
  };

  const keep = () => {
    viewCache.set(dayCacheKey(o.memberId, today()), { day: day.value, routines: routines.value });
    const count = visibleRituals(day.value, routines.value, affirmationCount()).length;
    if (count >= 1) lsSet(countKey(o.memberId), String(Math.min(40, count)));
  };
  const affirmationCount = () =>
    affirmations.value ? affirmationSet(affirmations.value).length : day.value.afirmaciones_chosen;

  const setSending = (key: string, on: boolean) => {
    const next = new Set(sending.value);
    if (on) next.add(key);
    else next.delete(key);
    sending.value = next;
  };

  const takeTotals = (a: Record<string, unknown>) => {
    const next = { ...day.value };
    if (typeof a.today_fotones === 'number') next.today_fotones = a.today_fotones;
    if (typeof a.total_fotones === 'number') next.total_fotones = a.total_fotones;
    day.value = next;
  };

  const store: RitualStore = {
    day,
    routines,
    affirmations,
    said,
    loaded,
    sending,
    today,
    storedCount() {
      const n = Number(lsGetJSON<number>(countKey(o.memberId), 0));
      return Number.isInteger(n) && n >= 1 && n <= 40 ? n : 0;
    },

    async load() {
      // A new practice day starts with nothing sealed and nothing said, not yesterday's.
      if (shownDay !== today()) {
        shownDay = today();
        day.value = { ...day.value, today: [], today_fotones: 0 };
        said.value = lsGetJSON<string[]>(saidKey(o.memberId, shownDay), []);
      }
      const fresh = await withAttempts(
        async () => parseDay(await ask('get_ritual_diario', { p_lang: getLang() })),
        o.wait,
        () => true,
        RITUAL_LOAD_WAITS_MS,
      );
      if (fresh) {
        day.value = fresh;
        confirmed = fresh.config;
      }
      const own = parseRoutines(await ask('get_ritual_personalizado', {}));
      if (own) routines.value = own;
      if (fresh || own) keep();
      loaded.value = true;
    },

    async loadAffirmations() {
      const cat = parseAffirmations(await ask('get_ritual_afirmaciones', { p_lang: getLang() }));
      if (cat) {
        affirmations.value = cat;
        day.value = { ...day.value, afirmaciones_chosen: affirmationSet(cat).length };
        keep();
      }
    },

    async toggle(key, note) {
      if (sending.value.has(key)) return null;
      const before = day.value;
      const wasSealed = before.today.some((s) => s.activity_key === key);
      day.value = {
        ...before,
        today: wasSealed
          ? before.today.filter((s) => s.activity_key !== key)
          : [...before.today, { activity_key: key, note: note ?? null }],
      };
      setSending(key, true);
      const params: Record<string, unknown> = { p_activity: key };
      if (note !== undefined) params.p_note = note;
      const a = await ask('toggle_ritual', params);
      setSending(key, false);
      if (!a || typeof a.checked !== 'boolean') {
        // Only this ritual goes back: another one's seal may have been answered meanwhile.
        const others = day.value.today.filter((s) => s.activity_key !== key);
        const own = before.today.filter((s) => s.activity_key === key);
        day.value = { ...day.value, today: [...others, ...own] };
        return null;
      }
      const sealedNow = day.value.today.some((s) => s.activity_key === key);
      if (a.checked !== sealedNow)
        day.value = {
          ...day.value,
          today: a.checked
            ? [...day.value.today, { activity_key: key, note: note ?? null }]
            : day.value.today.filter((s) => s.activity_key !== key),
        };
      takeTotals(a);
      keep();
      return { checked: a.checked };
    },

    async grantBonus() {
      const a = await ask('grant_sendero_bonus', {});
      if (!a) return null;
      takeTotals(a);
      keep();
      return { granted: a.granted === true, fotones: typeof a.fotones === 'number' ? a.fotones : 0 };
    },

    async setConfig(config) {
      const sent = ++configSent;
      day.value = { ...day.value, config };
      const a = await okWrite('set_ritual_config', { p_config: config });
      if (a) confirmed = config;
      // A later change on its way carries the whole configuration and settles what shows.
      if (sent === configSent) day.value = { ...day.value, config: confirmed };
      if (a) keep();
      return !!a;
    },

    setEnabled(key, on) {
      const entries = entriesOf(day.value, routines.value);
      return store.setConfig(fullConfig(entries, day.value.config, { [key]: { enabled: on } }));
    },

    async addRoutine(slot, label) {
      const before = routines.value;
      routines.value = [...before, { slot, label }].sort((a, b) => a.slot - b.slot);
      const a = await okWrite('set_ritual_personalizado', { p_slot: slot, p_label: label });
      const items = a ? parseRoutines(a) : null;
      if (!items) {
        routines.value = before;
        return false;
      }
      routines.value = items;
      keep();
      return store.setEnabled(routineKey(slot), true);
    },

    async removeRoutine(slot) {
      const before = routines.value;
      routines.value = before.filter((r) => r.slot !== slot);
      await store.setEnabled(routineKey(slot), false);
      const a = await okWrite('set_ritual_personalizado', { p_slot: slot, p_label: '' });
      const items = a ? parseRoutines(a) : null;
      routines.value = items ?? before;
      keep();
      return !!items;
    },

    async setChosen(ids) {
      const before = affirmations.value;
      if (!before) return false;
      affirmations.value = { ...before, selected_ids: ids };
      const a = await okWrite('set_ritual_afirmaciones_sel', { p_ids: ids });
      if (!a) affirmations.value = before;
      else day.value = { ...day.value, afirmaciones_chosen: affirmationSet(affirmations.value).length };
      keep();
      return !!a;
    },

    async addOwnAffirmation(texto) {
      const a = await okWrite('upsert_ritual_afirmacion_custom', { p_id: null, p_texto: texto, p_selected: true });
      const cat = affirmations.value;
      if (!a || !cat || typeof a.id !== 'string') return false;
      affirmations.value = { ...cat, custom: [...cat.custom, { id: a.id, texto: String(a.texto), selected: true }] };
      day.value = { ...day.value, afirmaciones_chosen: affirmationSet(affirmations.value).length };
      keep();
      return true;
    },

    async setOwnSelected(id, texto, selected) {
      const before = affirmations.value;
      if (!before) return false;
      affirmations.value = { ...before, custom: before.custom.map((c) => (c.id === id ? { ...c, selected } : c)) };
      const a = await okWrite('upsert_ritual_afirmacion_custom', { p_id: id, p_texto: texto, p_selected: selected });
      if (!a) affirmations.value = before;
      day.value = { ...day.value, afirmaciones_chosen: affirmationSet(affirmations.value).length };
      keep();
      return !!a;
    },

    async deleteOwnAffirmation(id) {
      const before = affirmations.value;
      if (!before) return false;
      affirmations.value = { ...before, custom: before.custom.filter((c) => c.id !== id) };
      const a = await okWrite('delete_ritual_afirmacion_custom', { p_id: id });
      if (!a) affirmations.value = before;
      day.value = { ...day.value, afirmaciones_chosen: affirmationSet(affirmations.value).length };
      keep();
      return !!a;
    },

    markSaid(mark) {
      if (said.value.includes(mark)) return;
      said.value = [...said.value, mark];
      lsSetJSON(saidKey(o.memberId, today()), said.value);
    },

    clearSaid() {
      said.value = [];
      lsSetJSON(saidKey(o.memberId, today()), []);
    },
  };
  return store;
}
