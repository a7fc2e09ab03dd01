// One member's vision while the layer is open: the stored copy first, then the server's.
// Answer edits and the deletes of answers and photos apply locally at once, are replaced by
// the server's answer and restored when refused. Sealing waits for the answer saves still in
// flight, so the sealed vision holds everything the member anchored.
import { signal, type Signal } from '@preact/signals';
import { record } from '../../core/blackbox';
import { lsGetJSON, lsSetJSON } from '../../core/storage';
import { withAttempts } from '../attempts';
import { defaultApi, realityActions, type RealityApi } from './api';
import {
  answerOf,
  EMPTY_VISION,
  parseVision,
  withAnswer,
  withoutAnswer,
  type Answer,
  type Vision,
} from './model';

export const cacheKey = (memberId: string | null): string => `hcy-realidad-${memberId || 'anon'}`;

export interface RealityStore {
  vision: Signal<Vision>;
  /** True once a load finished (answered or gave up) or a stored copy was shown. */
  loaded: Signal<boolean>;
  load(): Promise<void>;
  refresh(): Promise<void>;
  saveAnswer(a: Answer): Promise<boolean>;
  deleteAnswer(key: string): Promise<boolean>;
  seal(name: string): Promise<boolean>;
  reanchor(): Promise<boolean>;
  addPhoto(base64: string, mime: string): Promise<boolean>;
  deletePhoto(id: string): Promise<boolean>;
  /** Points granted by the contemplation bonus (0: not granted), null when unanswered. */
  grantBonus(): Promise<number | null>;
  bridge(title: string): Promise<boolean>;
  dispose(): void;
}

export interface StoreOptions {
  memberId: string | null;
  api?: RealityApi;
  wait?: (ms: number) => Promise<void>;
  now?: () => number;
}

export function createRealityStore(o: StoreOptions): RealityStore {
  const api = o.api ?? defaultApi;
  const key = cacheKey(o.memberId);
  const stored = parseVision(lsGetJSON<unknown>(key, null));
  const vision = signal<Vision>(stored ?? EMPTY_VISION);
  const loaded = signal<boolean>(stored !== null);
  const saving = new Set<Promise<unknown>>();
  let alive = true;

  const keep = (next: Vision): void => {
    vision.value = next;
    lsSetJSON(key, next);
  };
  const apply = (answer: unknown): void => {
    if (!alive) return;
    const v = parseVision(answer);
    if (v) keep(v);
    loaded.value = true;
  };
  // The answer as it was before a local change, put back when the server refuses it.
  const restoreAnswer = (angleKey: string, before: Answer | undefined): void => {
    keep(before ? withAnswer(vision.value, before) : withoutAnswer(vision.value, angleKey));
  };

  return {
    vision,
    loaded,
    async load() {
      apply(
        await withAttempts(
          async () => parseVision(await realityActions.fetch(api)),
          o.wait,
          () => alive,
        ),
      );
    },
    async refresh() {
      apply(await realityActions.fetch(api));
    },
    async saveAnswer(a) {
      const before = answerOf(vision.value, a.angle_key);
      keep(a.body.trim() ? withAnswer(vision.value, a) : withoutAnswer(vision.value, a.angle_key));
      const sent = realityActions.saveAnswer(api, a);
      saving.add(sent);
      const result = await sent.finally(() => saving.delete(sent));
      if (!alive) return result !== null;
      if (result === null) {
        record('realidad:guardar-falla', a.angle_key);
        restoreAnswer(a.angle_key, before);
        return false;
      }
      keep(
        result === 'deleted' ? withoutAnswer(vision.value, a.angle_key) : withAnswer(vision.value, result),
      );
      return true;
    },
    async deleteAnswer(angleKey) {
      const before = answerOf(vision.value, angleKey);
      keep(withoutAnswer(vision.value, angleKey));
      const done = await realityActions.deleteAnswer(api, angleKey);
      if (!alive) return done;
      // Gone again on success: a save of it sent earlier may have answered meanwhile and put it back.
      if (done) keep(withoutAnswer(vision.value, angleKey));
      else restoreAnswer(angleKey, before);
      return done;
    },
    async seal(name) {
      while (saving.size > 0) await Promise.allSettled([...saving]);
      const board = await realityActions.seal(api, name.trim());
      if (!board || !alive) return board !== null;
      keep({ ...vision.value, board });
      return true;
    },
    async reanchor() {
      const count = await realityActions.reanchor(api);
      if (count === false || !alive) return count !== false;
      const board = vision.value.board;
      const version_count = count ?? (board?.version_count ?? 0) + 1;
      keep({ ...vision.value, board: { nombre: board?.nombre ?? '', version_count } });
      return true;
    },
    async addPhoto(base64, mime) {
      const photo = await realityActions.addPhoto(api, base64, mime);
      if (!photo || !alive) return photo !== null;
      keep({ ...vision.value, photos: [...vision.value.photos.filter((p) => p.id !== photo.id), photo] });
      return true;
    },
    async deletePhoto(id) {
      const before = vision.value.photos;
      keep({ ...vision.value, photos: before.filter((p) => p.id !== id) });
      const done = await realityActions.deletePhoto(api, id);
      const at = before.findIndex((p) => p.id === id);
      if (!done && alive && at >= 0) {
        const photos = [...vision.value.photos];
        photos.splice(Math.min(at, photos.length), 0, before[at]!);
        keep({ ...vision.value, photos });
      }
      return done;
    },
    grantBonus: () => realityActions.grantBonus(api),
    bridge: (title) => realityActions.bridge(api, title.trim(), (o.now ?? Date.now)()),
    dispose() {
      alive = false;
    },
  };
}
