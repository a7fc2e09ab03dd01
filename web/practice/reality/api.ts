// The chosen reality's calls through the backend gateway. Nothing here throws: a failure is
// null (no answer) or a result without `ok`.
import { getSessionToken } from '../../core/auth/service';
import { gateway } from '../../core/gateway';
import { dayTaskParams } from '../dayTask';
import { practiceDay } from '../practiceDay';
import { parseAnswer, parsePhoto, type Answer, type Board, type Photo } from './model';

export interface RealityApi {
  action(action: string, params: Record<string, unknown>): Promise<unknown>;
  /** The `upload-vision` function with the member's token; null without one or on failure. */
  upload(base64: string, mime: string): Promise<unknown>;
}

export const defaultApi: RealityApi = {
  action: (action, params) => gateway.action(action, params),
  async upload(base64, mime) {
    const token = await getSessionToken();
    if (!token) return null;
    return gateway.fn('upload-vision', { token, image_base64: base64, image_mime: mime });
  },
};

type Obj = Record<string, unknown>;

async function ask(api: RealityApi, action: string, params: Obj = {}): Promise<Obj | null> {
  try {
    const answer = await api.action(action, params);
    return answer && typeof answer === 'object' ? (answer as Obj) : null;
  } catch {
    return null;
  }
}

const ok = (a: Obj | null): a is Obj => a?.ok === true;

export const realityActions = {
  fetch: (api: RealityApi) => ask(api, 'get_my_vision'),

  /** The saved answer, `deleted` for a blank body, or null when refused. */
  async saveAnswer(api: RealityApi, a: Answer): Promise<Answer | 'deleted' | null> {
    const answer = await ask(api, 'upsert_vision_answer', {
      p_angle_key: a.angle_key,
      p_pilar: a.pilar,
      p_prompt_custom: a.prompt_custom,
      p_body: a.body,
      p_sort_order: a.sort_order,
    });
    if (!ok(answer)) return null;
    if ('deleted' in answer && !answer.answer) return 'deleted';
    return parseAnswer(answer.answer);
  },
  deleteAnswer: async (api: RealityApi, key: string) =>
    ok(await ask(api, 'delete_vision_answer', { p_angle_key: key })),

  async seal(api: RealityApi, nombre: string): Promise<Board | null> {
    const answer = await ask(api, 'seal_vision', { p_nombre: nombre });
    const board = ok(answer) ? (answer.board as Obj | null) : null;
    if (!board || typeof board !== 'object') return null;
    return {
      nombre: typeof board.nombre === 'string' ? board.nombre : nombre,
      sellada_at: typeof board.sellada_at === 'string' ? board.sellada_at : new Date().toISOString(),
      version_count: typeof board.version_count === 'number' ? board.version_count : 1,
    };
  },
  /** The new version count (null when not answered), or false when refused. */
  async reanchor(api: RealityApi): Promise<number | null | false> {
    const answer = await ask(api, 'reanchor_vision');
    if (!ok(answer)) return false;
    return typeof answer.version_count === 'number' ? answer.version_count : null;
  },

  async addPhoto(api: RealityApi, base64: string, mime: string): Promise<Photo | null> {
    let uploaded: unknown = null;
    try {
      uploaded = await api.upload(base64, mime);
    } catch {
      return null;
    }
    const url = uploaded && typeof uploaded === 'object' ? (uploaded as Obj).url : null;
    if (typeof url !== 'string' || !url) return null;
    const answer = await ask(api, 'add_vision_photo', { p_url: url, p_angle_key: '' });
    return ok(answer) ? parsePhoto(answer.photo) : null;
  },
  deletePhoto: async (api: RealityApi, id: string) => ok(await ask(api, 'delete_vision_photo', { p_id: id })),

  /** The points granted (10 when the answer names none), 0 when not granted, null on failure. */
  async grantBonus(api: RealityApi): Promise<number | null> {
    const answer = await ask(api, 'grant_contemplacion_bonus');
    if (!answer) return null;
    if (answer.granted !== true) return 0;
    return typeof answer.points === 'number' && answer.points > 0 ? answer.points : 10;
  },

  /** Today's mission in the flight plan: no tag, not primary. */
  bridge: async (api: RealityApi, title: string, now: number = Date.now()) =>
    ok(await ask(api, 'upsert_day_task', dayTaskParams(null, title, practiceDay(now), ''))),
};
