import { beforeEach, describe, expect, it } from 'vitest';
import type { RealityApi } from './api';
import type { Answer } from './model';
import { cacheKey, createRealityStore } from './store';

type Handler = (params: Record<string, unknown>) => unknown;

const answer = (angle_key: string, body: string, sort_order = 0): Answer => ({
  angle_key,
  pilar: angle_key,
  prompt_custom: '',
  body,
  sort_order,
});

function storeWith(handlers: Record<string, Handler>, upload: RealityApi['upload'] = async () => null) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const waits: number[] = [];
  const api: RealityApi = {
    action: async (action, params) => {
      calls.push([action, params]);
      return handlers[action]?.(params) ?? null;
    },
    upload,
  };
  const store = createRealityStore({
    memberId: 'user_1',
    api,
    wait: async (ms) => void waits.push(ms),
    now: () => Date.parse('2026-03-04T04:30:00.000Z'),
  });
  return { store, calls, waits, names: () => calls.map(([a]) => a) };
}

const deferred = () => {
  let resolve!: (v: unknown) => void;
  const promise = new Promise((r) => (resolve = r));
  return { promise, resolve };
};
const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => localStorage.clear());

describe('the reality store', () => {
  it('shows the stored copy, then asks up to four times until an answer has a board or answers', async () => {
    localStorage.setItem(
      cacheKey('user_1'),
      JSON.stringify({ board: null, answers: [answer('fisico', 'Guardado')], photos: [] }),
    );
    const answers: unknown[] = [null, { error: 'x' }, { board: null }];
    const { store, waits, names } = storeWith({ get_my_vision: () => answers.shift() ?? null });
    expect(store.vision.value.answers[0]!.body).toBe('Guardado');
    expect(store.loaded.value).toBe(true);
    await store.load();
    expect(names()).toEqual(['get_my_vision', 'get_my_vision', 'get_my_vision']);
    expect(waits).toEqual([700, 1400]);
    expect(store.vision.value).toEqual({ board: null, answers: [], photos: [] });
    expect(JSON.parse(localStorage.getItem(cacheKey('user_1'))!).answers).toEqual([]);
  });

  it('seals only after every answer save still in flight has settled', async () => {
    const saves = [deferred(), deferred()];
    const { store, names } = storeWith({
      upsert_vision_answer: () => saves.shift()!.promise,
      seal_vision: () => ({
        ok: true,
        board: { nombre: 'Aurora', sellada_at: '2026-03-04T04:30:00Z', version_count: 1 },
      }),
    });
    const [first, second] = [...saves];
    void store.saveAnswer(answer('fisico', 'Uno'));
    void store.saveAnswer(answer('mental', 'Dos', 1));
    const sealed = store.seal('  Aurora ');
    await settle();
    expect(names()).not.toContain('seal_vision');
    first!.resolve({ ok: true, answer: answer('fisico', 'Uno') });
    await settle();
    expect(names()).not.toContain('seal_vision');
    second!.resolve(null); // a failed save still lets the seal go
    expect(await sealed).toBe(true);
    expect(names().at(-1)).toBe('seal_vision');
    expect(store.vision.value.board?.nombre).toBe('Aurora');
    expect(store.vision.value.answers.map((a) => a.angle_key)).toEqual(['fisico']);
  });

  it.each([
    ['refused', { ok: false, error: 'too_long' }],
    ['unanswered', null],
  ])('restores an edited answer when the save is %s', async (_, reply) => {
    localStorage.setItem(
      cacheKey('user_1'),
      JSON.stringify({ board: null, answers: [answer('fisico', 'Antes')], photos: [] }),
    );
    const pending = deferred();
    const { store } = storeWith({ upsert_vision_answer: () => pending.promise });
    const saved = store.saveAnswer(answer('fisico', 'Después'));
    expect(store.vision.value.answers[0]!.body).toBe('Después');
    pending.resolve(reply);
    expect(await saved).toBe(false);
    expect(store.vision.value.answers[0]!.body).toBe('Antes');
  });

  it('deletes an answer and a photo at once and puts them back in place when refused', async () => {
    const photos = [1, 2, 3].map((n) => ({ id: `f${n}`, url: `https://m/${n}.jpg`, angle_key: '' }));
    localStorage.setItem(
      cacheKey('user_1'),
      JSON.stringify({ board: null, answers: [answer('fisico', 'A')], photos }),
    );
    const { store } = storeWith({
      delete_vision_answer: () => ({ ok: false, error: 'not_found' }),
      delete_vision_photo: () => null,
    });
    const gone = store.deletePhoto('f2');
    expect(store.vision.value.photos.map((p) => p.id)).toEqual(['f1', 'f3']);
    expect(await gone).toBe(false);
    expect(store.vision.value.photos.map((p) => p.id)).toEqual(['f1', 'f2', 'f3']);
    const answerGone = store.deleteAnswer('fisico');
    expect(store.vision.value.answers).toEqual([]);
    expect(await answerGone).toBe(false);
    expect(store.vision.value.answers.map((a) => a.body)).toEqual(['A']);
  });

  it('an answer deleted while its save is in flight stays deleted when the save answers', async () => {
    const save = deferred();
    const del = deferred();
    const { store } = storeWith({ upsert_vision_answer: () => save.promise, delete_vision_answer: () => del.promise });
    const saved = store.saveAnswer(answer('fisico', 'Nuevo'));
    const deleted = store.deleteAnswer('fisico');
    save.resolve({ ok: true, answer: answer('fisico', 'Nuevo') });
    await saved;
    del.resolve({ ok: true, deleted: true });
    expect(await deleted).toBe(true);
    expect(store.vision.value.answers).toEqual([]);
    expect(JSON.parse(localStorage.getItem(cacheKey('user_1'))!).answers).toEqual([]);
  });

  it('adds a photo with the uploaded address, and nothing when the upload fails', async () => {
    const uploads: unknown[] = [{ url: 'https://m/vision/u/1.jpg' }, { error: 'not_an_image' }];
    const { store, calls } = storeWith(
      { add_vision_photo: (p) => ({ ok: true, photo: { id: 'f1', url: p.p_url, angle_key: '' } }) },
      async () => uploads.shift(),
    );
    expect(await store.addPhoto('AAAA', 'image/jpeg')).toBe(true);
    expect(calls).toEqual([['add_vision_photo', { p_url: 'https://m/vision/u/1.jpg', p_angle_key: '' }]]);
    expect(await store.addPhoto('AAAA', 'image/jpeg')).toBe(false);
    expect(store.vision.value.photos.map((p) => p.id)).toEqual(['f1']);
  });

  it.each([
    [{ ok: true, version_count: 3 }, 3],
    [{ ok: true }, 2],
  ])('re-anchoring %j unseals and counts version %i', async (reply, count) => {
    localStorage.setItem(
      cacheKey('user_1'),
      JSON.stringify({
        board: { nombre: 'Aurora', sellada_at: '2026-03-01T00:00:00Z', version_count: 1 },
        answers: [],
        photos: [],
      }),
    );
    const { store } = storeWith({ reanchor_vision: () => reply });
    expect(await store.reanchor()).toBe(true);
    expect(store.vision.value.board).toEqual({ nombre: 'Aurora', version_count: count });
  });

  it.each([
    [{ ok: true, granted: true, points: 12 }, 12],
    [{ ok: true, granted: true }, 10],
    [{ ok: true, granted: false, points: 0 }, 0],
    [null, null],
  ])('the contemplation bonus %j shows %s points', async (reply, points) => {
    const { store } = storeWith({ grant_contemplacion_bonus: () => reply });
    expect(await store.grantBonus()).toBe(points);
  });

  it("makes today's mission in the flight plan from the bridge: practice day, no tag, not primary", async () => {
    const { store, calls } = storeWith({ upsert_day_task: () => ({ ok: true, task: { id: 'pv_1' } }) });
    expect(await store.bridge('  Caminar al amanecer ')).toBe(true);
    expect(calls).toEqual([
      [
        'upsert_day_task',
        {
          p_id: null,
          p_title: 'Caminar al amanecer',
          p_task_date: '2026-03-03',
          p_pilar: '',
          p_is_primary: false,
        },
      ],
    ]);
  });
});
