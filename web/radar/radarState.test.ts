import { beforeEach, describe, expect, it, vi } from 'vitest';
import { pendingCeremony } from './ceremony';
import { getLightIndex, reloadLightIndexForTests } from './lightIndex';
import { createRadarController, type RadarDeps } from './radarState';
import type { ScanRecord } from './cycle';

const NOW = Date.parse('2025-03-20T12:00:00Z');
const MIN = 60_000;
const DAY = 86_400_000;
const ALL = ['fisico', 'mental', 'emocional', 'financiero', 'vector', 'orbita'];

type Handler = (params: Record<string, unknown>) => unknown;

function setup(actions: Record<string, Handler>, over: Partial<RadarDeps> = {}) {
  const calls: { action: string; params: Record<string, unknown> }[] = [];
  const dispatch = vi.fn(async () => 'function');
  const deps: RadarDeps = {
    gateway: {
      configured: true,
      action: async <T>(action: string, params: Record<string, unknown> = {}) => {
        calls.push({ action, params });
        const h = actions[action];
        return (h ? h(params) : null) as T | null;
      },
      rpc: async <T>() => [] as T,
      table: async <T>() => [] as T,
      functionUrl: (name: string) => `https://db.local/functions/v1/${name}`,
    },
    now: () => NOW,
    dispatch,
    member: () => ({ email: 'ana@example.com', fullName: 'Ana', avatarUrl: '' }),
    ...over,
  };
  const radar = createRadarController(deps);
  return { radar, calls, dispatch };
}

function rec(ago: number, values: (number | null)[], scanned: string[] | null): ScanRecord {
  const [f, m, e, g, v, o] = values;
  return {
    created_at: new Date(NOW - ago).toISOString(),
    hardware_fisico: f,
    procesador_mental: m,
    motor_emocional: e,
    gravedad_financiera: g,
    vector_expansion: v,
    orbita_relacional: o,
    indice_silicio: 0,
    cycle_scanned_json: scanned === null ? null : JSON.stringify(scanned),
    last_update_vector: new Date(NOW - ago).toISOString(),
  };
}

describe('Radar controller', () => {
  beforeEach(() => {
    localStorage.clear();
    reloadLightIndexForTests();
    pendingCeremony.value = null;
  });

  it('sealing the sixth pillar joins the other device, saves, seals the cycle and sends one notice', async () => {
    // Five pillars sealed here today; another device sealed vector 10 minutes ago with 80.
    const inProgress = rec(
      2 * 60 * MIN,
      [90, 80, 70, 60, null, null],
      ['fisico', 'mental', 'emocional', 'financiero'],
    );
    const other = rec(
      10 * MIN,
      [90, 80, 70, 60, 80, null],
      ['fisico', 'mental', 'emocional', 'financiero', 'vector'],
    );
    let saved: Record<string, unknown> | null = null;
    const { radar, calls, dispatch } = setup({
      get_my_scan_history: (p) =>
        p.p_limit === 1
          ? [other]
          : saved
            ? [{ ...saved, created_at: new Date(NOW).toISOString() }]
            : [inProgress],
      save_scan_vibracional: (p) => {
        saved = Object.fromEntries(Object.entries(p).map(([k, v]) => [k.slice(2), v]));
        return { ok: true };
      },
      get_my_profile_basics: () => ({ email: 'basics@example.com', full_name: 'Basics' }),
    });
    await radar.load('user_1');
    expect(radar.scanned.value).toEqual(['fisico', 'mental', 'emocional', 'financiero']);
    expect(getLightIndex()).toBe(75);

    expect(await radar.sealPillar('orbita', 40)).toBe(true);
    const save = calls.find((c) => c.action === 'save_scan_vibracional')!.params;
    expect(JSON.parse(save.p_cycle_scanned_json as string)).toEqual(ALL);
    expect(save.p_vector_expansion).toBe(80); // the other device's reading, not a placeholder
    expect(save.p_orbita_relacional).toBe(40);
    expect(save.p_indice_silicio).toBe(70); // round(420 / 6)
    expect(save.p_last_update_orbita).toBe(new Date(NOW).toISOString());

    expect(radar.lastCycleTs.value).toBe(NOW);
    expect(radar.scanned.value).toEqual(ALL);
    expect(localStorage.getItem('hcy-esc-hadcycle-user_1')).toBe('1');
    expect(pendingCeremony.value).toMatchObject({ index: 70 });
    await vi.waitFor(() => expect(dispatch).toHaveBeenCalledTimes(1));
    expect(dispatch.mock.calls[0]).toEqual([
      expect.objectContaining({
        memberId: 'user_1',
        cycleTs: NOW,
        indice: 70,
        fallbackEmail: 'basics@example.com',
      }),
    ]);
    expect(radar.history.value).toHaveLength(1);
  });

  it('sends 50 for purpose and connections when they have no reading, and the index with nulls as 0', async () => {
    const { radar, calls } = setup({
      get_my_scan_history: (p) =>
        p.p_limit === 1
          ? []
          : [rec(HOUR(1), [90, 80, 70, null, null, null], ['fisico', 'mental', 'emocional'])],
      save_scan_vibracional: () => ({ ok: true }),
    });
    await radar.load('user_1');
    expect(await radar.sealPillar('financiero', 60)).toBe(true);
    const save = calls.find((c) => c.action === 'save_scan_vibracional')!.params;
    expect(save).toMatchObject({
      p_vector_expansion: 50,
      p_orbita_relacional: 50,
      p_indice_silicio: 50,
      p_gravedad_financiera: 60,
    });
    expect(pendingCeremony.value).toBeNull();
  });

  it('a failed save answers false but keeps the pillar shown as scanned here', async () => {
    const { radar } = setup({ get_my_scan_history: () => [], save_scan_vibracional: () => null });
    await radar.load('user_1');
    expect(await radar.sealPillar('mental', 55)).toBe(false);
    expect(radar.scanned.value).toEqual(['mental']);
    expect(radar.scores.value.mental).toBe(55);
  });

  it('a sixth pillar refused for the rest after a cycle sealed elsewhere shows that cycle and seals nothing', async () => {
    const inProgress = rec(
      DAY,
      [90, 80, 70, 60, 50, null],
      ['fisico', 'mental', 'emocional', 'financiero', 'vector'],
    );
    const sealedElsewhere = rec(5 * MIN, [60, 60, 60, 60, 60, 60], ALL);
    let refused = false;
    const { radar, dispatch } = setup({
      get_my_scan_history: (p) =>
        p.p_limit === 1 ? [] : refused ? [sealedElsewhere, inProgress] : [inProgress],
      save_scan_vibracional: () => {
        refused = true;
        return { ok: false, error: 'cycle_cooldown', until: new Date(NOW + 7 * DAY).toISOString() };
      },
    });
    await radar.load('user_1');
    expect(await radar.sealPillar('orbita', 40)).toBe(false);
    expect(pendingCeremony.value).toBeNull();
    expect(dispatch).not.toHaveBeenCalled();
    expect(radar.scanned.value).toEqual(ALL);
    expect(radar.scores.value.orbita).toBe(60);
    expect(radar.lastCycleTs.value).toBe(NOW - 5 * MIN);
  });

  it('without a member the seal shows locally and answers false without calling the server', async () => {
    const { radar, calls } = setup({});
    await radar.load(null);
    expect(await radar.sealPillar('fisico', 20)).toBe(false);
    expect(calls).toEqual([]);
  });

  it('shows the device cache first, keeps it when the history fails, and clears on an empty history', async () => {
    localStorage.setItem(
      'hcy-radar-cycle-user_1',
      JSON.stringify({ scanned: ['fisico'], lastCycleTs: null, scores: { fisico: 64 } }),
    );
    let answer: unknown = null;
    const { radar } = setup({ get_my_scan_history: () => answer });
    await radar.load('user_1');
    expect(radar.scores.value.fisico).toBe(64);
    expect(radar.scanned.value).toEqual(['fisico']);
    expect(localStorage.getItem('hcy-esc-last-uid')).toBe('user_1');
    answer = [];
    await radar.load('user_1');
    expect(radar.scores.value.fisico).toBeNull();
    expect(getLightIndex()).toBeNull();
    expect(JSON.parse(localStorage.getItem('hcy-radar-cycle-user_1')!).scanned).toEqual([]);
  });

  it('reloads a known member with no scores at most 12 times', async () => {
    const { radar, calls } = setup({ get_my_scan_history: () => [] });
    const waits: number[] = [];
    await radar.loadWithRetries('user_1', true, async (ms) => void waits.push(ms));
    expect(waits).toEqual(Array(12).fill(700));
    expect(calls.filter((c) => c.action === 'get_my_scan_history')).toHaveLength(13);
  });

  it('opening a pillar after a sealed cycle has rested a week starts a new cycle', async () => {
    const { radar } = setup({ get_my_scan_history: () => [rec(6 * DAY, [1, 2, 3, 4, 5, 6], ALL)] });
    await radar.load('user_1');
    radar.beforeOpen();
    expect(radar.scanned.value).toHaveLength(6);
    radar.lastCycleTs.value = NOW - 7 * DAY;
    radar.beforeOpen();
    expect(radar.scanned.value).toEqual([]);
  });

  it('sign-out forgets the member', async () => {
    const { radar } = setup({ get_my_scan_history: () => [rec(DAY, [1, 2, 3, 4, 5, 6], ALL)] });
    await radar.load('user_1');
    radar.signOutReset();
    expect(radar.scores.value.fisico).toBeNull();
    expect(radar.history.value).toEqual([]);
    expect(localStorage.getItem('hcy-esc-last-uid')).toBeNull();
  });
});

function HOUR(n: number): number {
  return n * 3_600_000;
}
