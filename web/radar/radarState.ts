// The Radar's data: the member's scores, the current cycle, the history and the probe bank.
// One controller per page (the Radar main view is never unmounted); screens read its signals.
import { batch, effect, signal } from '@preact/signals';
import { record } from '../core/blackbox';
import { getService } from '../core/auth/service';
import { gateway, type Gateway } from '../core/gateway/client';
import { lsGet, lsRemove, lsSet } from '../core/storage';
import { viewCache } from '../core/viewCache';
import { BANK_QUERY } from './bank';
import { queueCeremony } from './ceremony';
import { dispatchSealedCycle, type SealedCycleInput } from './sealedCycle';
import {
  LAST_UID_KEY,
  cycleCacheKey,
  hadCycleKey,
  historyToState,
  isCompleteRecord,
  mergeScanned,
  orderedIds,
  parseCycleCache,
  recordScores,
  recordTimestamps,
  serializeCycleCache,
  shouldStartNewCycle,
  type ScanRecord,
} from './cycle';
import { setLightIndex } from './lightIndex';
import { PILLARS, PILLAR_IDS, type PillarId } from './pillars';
import {
  emptyScores,
  emptyTimestamps,
  runningIndex,
  storedIndex,
  type PillarTimestamps,
  type Scores,
} from './scores';

export const HISTORY_LIMIT = 120;
export const RELOAD_MAX = 12;

export interface RadarDeps {
  gateway: Pick<Gateway, 'configured' | 'action' | 'rpc' | 'table' | 'functionUrl'>;
  now: () => number;
  dispatch: (input: SealedCycleInput) => Promise<unknown>;
  /** The signed-in member as the sign-in service knows them (for ensure_profile). */
  member: () => { email: string; fullName: string; avatarUrl: string };
}

interface LooseUser {
  primaryEmailAddress?: { emailAddress?: string } | null;
  emailAddresses?: { emailAddress?: string }[];
  fullName?: string | null;
  firstName?: string | null;
  lastName?: string | null;
  imageUrl?: string | null;
  unsafeMetadata?: Record<string, unknown>;
  publicMetadata?: Record<string, unknown>;
}

function serviceMember(): { email: string; fullName: string; avatarUrl: string } {
  try {
    const u = (getService()?.user ?? null) as LooseUser | null;
    if (!u) return { email: '', fullName: '', avatarUrl: '' };
    const email = (u.primaryEmailAddress?.emailAddress || u.emailAddresses?.[0]?.emailAddress || '')
      .trim()
      .toLowerCase();
    const meta = { ...(u.publicMetadata ?? {}), ...(u.unsafeMetadata ?? {}) };
    const preferred = [meta.preferredName, meta.preferred_name, meta.nombre_preferido].find(
      (v): v is string => typeof v === 'string' && v.trim() !== '',
    );
    const joined = [u.firstName, u.lastName]
      .filter((s) => typeof s === 'string' && s.trim() !== '')
      .join(' ');
    return { email, fullName: (preferred || u.fullName || joined || '').trim(), avatarUrl: u.imageUrl ?? '' };
  } catch {
    return { email: '', fullName: '', avatarUrl: '' };
  }
}

export const defaultRadarDeps = (): RadarDeps => ({
  gateway,
  now: () => Date.now(),
  dispatch: (input) => dispatchSealedCycle(input),
  member: serviceMember,
});

export interface IgnitionPulse {
  pillar: PillarId;
  at: number;
}

export type RadarController = ReturnType<typeof createRadarController>;

export function createRadarController(deps: RadarDeps) {
  const memberId = signal<string | null>(null);
  const scores = signal<Scores>(emptyScores());
  const timestamps = signal<PillarTimestamps>(emptyTimestamps());
  const scanned = signal<PillarId[]>([]);
  const lastCycleTs = signal<number | null>(null);
  const lastCompleteTs = signal<number | null>(null);
  const history = signal<ScanRecord[]>([]);
  const loaded = signal(false);
  const bankRows = signal<unknown>(null);
  const ignition = signal<IgnitionPulse | null>(null);
  const resonanceKey = signal(0);
  /** Bumped whenever probe progress may have changed on the device. */
  const progressVersion = signal(0);

  const hasBackend = () => deps.gateway.configured;
  let loadSeq = 0;
  // While a seal is being saved, a history read that started earlier must not overwrite it.
  let sealing = 0;

  // The device cache follows the member's cycle.
  const stopCache = effect(() => {
    const id = memberId.value;
    const cache = { scanned: scanned.value, lastCycleTs: lastCycleTs.value, scores: scores.value };
    if (id) lsSet(cycleCacheKey(id), serializeCycleCache(cache));
  });

  // Every screen that shows the light index follows the running index.
  const stopIndex = effect(() => {
    const value = runningIndex(scores.value);
    if (value !== null) setLightIndex(value);
    else if (loaded.value) setLightIndex(null);
  });

  function applyHistory(rows: ScanRecord[]): void {
    const state = historyToState(rows, deps.now());
    batch(() => {
      scores.value = state.scores;
      timestamps.value = state.timestamps;
      scanned.value = state.scanned;
      lastCycleTs.value = state.lastCycleTs;
      lastCompleteTs.value = state.lastCompleteTs;
      history.value = state.history;
    });
  }

  function clear(): void {
    batch(() => {
      scores.value = emptyScores();
      timestamps.value = emptyTimestamps();
      scanned.value = [];
      lastCycleTs.value = null;
      lastCompleteTs.value = null;
      history.value = [];
    });
  }

  /** What the device last stored for this member, shown before any answer arrives. */
  function showCache(id: string): void {
    const cache = parseCycleCache(lsGet(cycleCacheKey(id)), deps.now());
    if (!cache) return;
    batch(() => {
      scores.value = cache.scores;
      scanned.value = cache.scanned;
      lastCycleTs.value = cache.lastCycleTs;
    });
  }

  function ensureProfile(id: string): void {
    const m = deps.member();
    void deps.gateway
      .rpc('ensure_profile', {
        p_clerk_user_id: id,
        p_email: m.email,
        p_full_name: m.fullName,
        p_avatar_url: m.avatarUrl,
      })
      .then((answer) => {
        if (answer === null) console.warn('[TA] ensure_profile error:', 'no answer');
      })
      .catch((err: unknown) => console.warn('[TA] ensure_profile error:', err));
  }

  async function fetchHistory(limit: number): Promise<ScanRecord[] | null> {
    const answer = await deps.gateway.action('get_my_scan_history', { p_limit: limit });
    return Array.isArray(answer) ? (answer as ScanRecord[]) : null;
  }

  /**
   * Loads the member's history (or, signed out, shows nothing more than the cache). Answers
   * whether the history came back.
   */
  async function load(id: string | null, options: { ensureProfile?: boolean } = {}): Promise<boolean> {
    const seq = ++loadSeq;
    if (id !== memberId.value) {
      // Read the new member's cache before the switch rewrites it.
      const cache = id ? parseCycleCache(lsGet(cycleCacheKey(id)), deps.now()) : null;
      batch(() => {
        clear();
        if (cache) {
          scores.value = cache.scores;
          scanned.value = cache.scanned;
          lastCycleTs.value = cache.lastCycleTs;
        }
        memberId.value = id;
        loaded.value = false;
      });
    }
    if (!id || !hasBackend()) {
      loaded.value = true;
      return false;
    }
    lsSet(LAST_UID_KEY, id);
    if (options.ensureProfile !== false) ensureProfile(id);
    const rows = await fetchHistory(HISTORY_LIMIT);
    if (seq !== loadSeq || memberId.value !== id || sealing > 0) return false;
    if (rows) {
      if (rows.length === 0) clear();
      else applyHistory(rows);
      if (rows.some(isCompleteRecord)) lsSet(hadCycleKey(id), '1');
      viewCache.set(`trayectoria:${id}`, rows);
    }
    loaded.value = true;
    return rows !== null;
  }

  /** Reloads while a known member still shows no scores (a fresh save may not be readable yet). */
  async function loadWithRetries(
    id: string | null,
    memberWasKnown: boolean,
    wait: (ms: number) => Promise<void>,
  ): Promise<void> {
    await load(id);
    for (let i = 0; i < RELOAD_MAX; i++) {
      if (!id || memberId.value !== id) return;
      if (runningIndex(scores.value) !== null) return;
      await wait(memberWasKnown ? 700 : 800);
      if (memberId.value !== id) return;
      await load(id, { ensureProfile: false });
    }
  }

  async function loadBank(): Promise<void> {
    if (!hasBackend()) return;
    const rows = await deps.gateway.table('sondas_config', BANK_QUERY);
    if (Array.isArray(rows)) bankRows.value = rows;
  }

  /** Opening a pillar after a sealed cycle's rest empties the scanned set. */
  function beforeOpen(): void {
    if (shouldStartNewCycle(scanned.value, lastCycleTs.value, deps.now())) {
      batch(() => {
        scanned.value = [];
        lastCycleTs.value = null;
      });
    }
  }

  /** Seals one pillar with score s; answers true once the save succeeded. */
  async function sealPillar(pillar: PillarId, s: number): Promise<boolean> {
    sealing++;
    loadSeq++;
    try {
      return await seal(pillar, s);
    } finally {
      sealing--;
    }
  }

  async function seal(pillar: PillarId, s: number): Promise<boolean> {
    const now = deps.now();
    batch(() => {
      scores.value = { ...scores.value, [pillar]: s };
      timestamps.value = { ...timestamps.value, [pillar]: now };
      scanned.value = orderedIds([...scanned.value, pillar]);
      ignition.value = { pillar, at: now };
    });
    const id = memberId.value;
    if (!id || !hasBackend()) return false;

    try {
      const newest = await fetchHistory(1);
      if (newest) {
        const remote = newest[0];
        const merged = mergeScanned(scanned.value, remote, deps.now());
        if (remote && merged.length > scanned.value.length) {
          // The pillars sealed on the other device carry that device's readings, not the
          // previous cycle's values this device still shows.
          const added = merged.filter((p) => !scanned.value.includes(p));
          const theirs = recordScores(remote);
          const theirTs = recordTimestamps(remote);
          batch(() => {
            const nextScores = { ...scores.value };
            const nextTs = { ...timestamps.value };
            for (const p of added) {
              if (theirs[p] !== null) nextScores[p] = theirs[p];
              if (theirTs[p] > 0) nextTs[p] = theirTs[p];
            }
            scores.value = nextScores;
            timestamps.value = nextTs;
            scanned.value = merged;
          });
        }
      } else throw new Error('no answer');
    } catch (err) {
      console.warn('[TA] merge cycle fetch failed:', err);
    }

    const current = scores.value;
    const ts = timestamps.value;
    const index = storedIndex(current);
    const iso = (ms: number) => (ms > 0 ? new Date(ms).toISOString() : null);
    const params: Record<string, unknown> = {
      p_hardware_fisico: current.fisico,
      p_procesador_mental: current.mental,
      p_motor_emocional: current.emocional,
      p_gravedad_financiera: current.financiero,
      p_vector_expansion: current.vector ?? 50,
      p_orbita_relacional: current.orbita ?? 50,
      p_indice_silicio: index,
      p_cycle_scanned_json: JSON.stringify(scanned.value),
    };
    for (const p of PILLARS) params[`p_${p.lastUpdateField}`] = p.id === pillar ? iso(now) : iso(ts[p.id]);
    const saved = await deps.gateway.action<{ ok?: boolean; error?: string }>(
      'save_scan_vibracional',
      params,
    );
    if (saved === null || saved === undefined) return false;
    if (saved.ok === false) {
      // Another device sealed a cycle less than seven days ago: show that cycle and its rest.
      if (saved.error === 'cycle_cooldown') await reloadHistory(id);
      return false;
    }
    record('radar:sellado', `${pillar} ${s}`);

    if (scanned.value.length === PILLAR_IDS.length) {
      const cycleTs = deps.now();
      lastCycleTs.value = cycleTs;
      lsSet(hadCycleKey(id), '1');
      resonanceKey.value += 1;
      queueCeremony({ scores: { ...current }, index, at: cycleTs });
      void notifySealed(id, cycleTs, { ...current }, index);
    }

    await reloadHistory(id);
    return true;
  }

  async function reloadHistory(id: string): Promise<void> {
    const rows = await fetchHistory(HISTORY_LIMIT);
    if (rows && memberId.value === id) {
      if (rows.length > 0) applyHistory(rows);
      viewCache.set(`trayectoria:${id}`, rows);
    }
  }

  async function notifySealed(id: string, cycleTs: number, s: Scores, index: number): Promise<void> {
    try {
      const basics = (await deps.gateway.action('get_my_profile_basics', {})) as {
        email?: unknown;
        full_name?: unknown;
      } | null;
      await deps.dispatch({
        memberId: id,
        cycleTs,
        scores: s,
        indice: index,
        fallbackEmail: typeof basics?.email === 'string' ? basics.email : null,
        fallbackName: typeof basics?.full_name === 'string' ? basics.full_name : null,
        functionUrl: deps.gateway.configured ? deps.gateway.functionUrl('dispatch-ciclo-sellado') : '',
      });
    } catch (err) {
      console.warn('[CicloSellado] error', err);
    }
  }

  /** Sign-out: forget everything held for the previous member. */
  function signOutReset(): void {
    loadSeq++;
    batch(() => {
      clear();
      memberId.value = null;
      loaded.value = true;
    });
    lsRemove(LAST_UID_KEY);
  }

  function dispose(): void {
    stopCache();
    stopIndex();
  }

  return {
    memberId,
    scores,
    timestamps,
    scanned,
    lastCycleTs,
    lastCompleteTs,
    history,
    loaded,
    bankRows,
    ignition,
    resonanceKey,
    progressVersion,
    hasBackend,
    showCache,
    load,
    loadWithRetries,
    loadBank,
    beforeOpen,
    sealPillar,
    signOutReset,
    dispose,
  };
}

let shared: RadarController | null = null;

/** The page's Radar controller. */
export function radarController(): RadarController {
  if (!shared) shared = createRadarController(defaultRadarDeps());
  return shared;
}
