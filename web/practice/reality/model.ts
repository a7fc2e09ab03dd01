// The vision board's data and the fixed display rules the page applies to it: the angles and
// their colours, own-angle keys, the constellation's layout, the contemplation's slide times
// and the size a photo is scaled to before upload.
import { PILLAR_COLOURS } from '../pillarColours';

export const PILLAR_ANGLES = ['fisico', 'mental', 'emocional', 'financiero', 'vector', 'orbita'] as const;
export type PillarAngle = (typeof PILLAR_ANGLES)[number];

export interface Board {
  nombre: string;
  sellada_at?: string;
  version_count: number;
}
export interface Answer {
  angle_key: string;
  /** The angle key for a pillar angle, empty for an own one. */
  pilar: string;
  prompt_custom: string;
  body: string;
  sort_order: number;
}
export interface Photo {
  id: string;
  url: string;
  angle_key: string;
}
export interface Vision {
  board: Board | null;
  answers: Answer[];
  photos: Photo[];
}

export const EMPTY_VISION: Vision = { board: null, answers: [], photos: [] };

/** The longest answer the server keeps (characters): the answer fields stop there. */
export const ANSWER_MAX = 4000;

/** Dark and light colour of each pillar angle; own angles are gold. */
export const ANGLE_COLOURS: Record<PillarAngle | 'custom', { dark: string; light: string }> = {
  ...PILLAR_COLOURS,
  custom: { dark: '#D4A843', light: '#8A6A12' },
};

export function isPillarAngle(key: unknown): key is PillarAngle {
  return typeof key === 'string' && (PILLAR_ANGLES as readonly string[]).includes(key);
}

export function angleColour(key: string): { dark: string; light: string } {
  return ANGLE_COLOURS[isPillarAngle(key) ? key : 'custom'];
}

/** djb2 over UTF-16 units, as an unsigned 32-bit integer. */
export function djb2(text: string): number {
  let h = 5381;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 33) + text.charCodeAt(i)) >>> 0;
  return h;
}

/** The key of a new own angle asked with `question` at `nowMs`. */
export function customKey(question: string, nowMs: number): string {
  return `custom_${djb2(`${question}|${nowMs.toString(36)}`).toString(36)}`;
}

// ---- parsing: what the server or the stored copy holds, never trusted blindly ----

const str = (v: unknown): string => (typeof v === 'string' ? v : '');

function parseBoard(raw: unknown): Board | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  const board: Board = {
    nombre: str(r.nombre),
    version_count: typeof r.version_count === 'number' ? r.version_count : 0,
  };
  if (typeof r.sellada_at === 'string' && r.sellada_at) board.sellada_at = r.sellada_at;
  return board;
}

export function parseAnswer(raw: unknown): Answer | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.angle_key !== 'string' || !r.angle_key) return null;
  return {
    angle_key: r.angle_key,
    pilar: str(r.pilar),
    prompt_custom: str(r.prompt_custom),
    body: str(r.body),
    sort_order: typeof r.sort_order === 'number' ? r.sort_order : 0,
  };
}

export function parsePhoto(raw: unknown): Photo | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if ((typeof r.id !== 'string' && typeof r.id !== 'number') || typeof r.url !== 'string') return null;
  return { id: String(r.id), url: r.url, angle_key: str(r.angle_key) };
}

function parseList<T>(raw: unknown, one: (x: unknown) => T | null): T[] {
  return Array.isArray(raw) ? raw.map(one).filter((x): x is T => x !== null) : [];
}

/** A vision from an answer that has `board` (even null) or `answers`; null otherwise. */
export function parseVision(raw: unknown): Vision | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (!('board' in r) && !Array.isArray(r.answers)) return null;
  return {
    board: parseBoard(r.board),
    answers: sortAnswers(parseList(r.answers, parseAnswer)),
    photos: parseList(r.photos, parsePhoto),
  };
}

export function sortAnswers(list: Answer[]): Answer[] {
  return [...list].sort((a, b) => a.sort_order - b.sort_order || a.angle_key.localeCompare(b.angle_key));
}

export function withAnswer(v: Vision, a: Answer): Vision {
  return { ...v, answers: sortAnswers([...v.answers.filter((x) => x.angle_key !== a.angle_key), a]) };
}

export function withoutAnswer(v: Vision, key: string): Vision {
  return { ...v, answers: v.answers.filter((x) => x.angle_key !== key) };
}

export function answerOf(v: Vision, key: string): Answer | undefined {
  return v.answers.find((a) => a.angle_key === key);
}

export const isSealed = (v: Vision): boolean => Boolean(v.board?.sellada_at);

/** Own angles, in their order. */
export function customAnswers(v: Vision): Answer[] {
  return v.answers.filter((a) => !isPillarAngle(a.angle_key));
}

// ---- the constellation ----

export interface StarNode {
  id: string;
  kind: 'photo' | 'answer';
  /** The photo or the answer's angle key. */
  ref: string;
  angleKey: string;
  angle: number;
  distance: number;
  /** Percent of the area. */
  x: number;
  y: number;
  size: number;
}

export const CENTRE = { x: 50, y: 47 } as const;

const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

/** Photos first, then answers, each placed by its index and the hash of its id. */
export function constellation(v: Vision): StarNode[] {
  const items = [
    ...v.photos.map((p) => ({ id: `ph-${p.id}`, kind: 'photo' as const, ref: p.id, angleKey: p.angle_key })),
    ...v.answers.map((a) => ({
      id: `an-${a.angle_key}`,
      kind: 'answer' as const,
      ref: a.angle_key,
      angleKey: a.angle_key,
    })),
  ];
  const n = Math.max(1, items.length);
  return items.map((item, i) => {
    const h = djb2(item.id);
    const angle = i * 2.399963 + ((h % 628) / 628 - 0.5) * 0.5;
    const distance =
      n === 1 ? 0.27 : 0.15 + 0.27 * Math.sqrt((i + 0.75) / n) + (((h >> 8) % 100) / 100 - 0.5) * 0.05;
    return {
      ...item,
      angle,
      distance,
      x: clamp(50 + distance * 100 * Math.cos(angle), 13, 87),
      y: clamp(47 + distance * 88 * Math.sin(angle), 11, 83),
      size: item.kind === 'photo' ? 52 + (djb2(item.ref) % 16) : 44,
    };
  });
}

/** The nodes in order of their angle around the centre, for the dashed line. */
export function aroundCentre(nodes: readonly StarNode[]): StarNode[] {
  const at = (s: StarNode): number => Math.atan2(s.y - CENTRE.y, s.x - CENTRE.x);
  return [...nodes].sort((a, b) => at(a) - at(b));
}

// ---- the contemplation ----

export const NAME_SLIDE_MS = 6200;
export const CLOSING_SLIDE_MS = 5200;

export function answerSlideMs(body: string): number {
  return 5200 + Math.min(5200, 32 * [...body].length);
}

export type Slide =
  | { kind: 'name'; ms: number }
  | { kind: 'answer'; answer: Answer; ms: number }
  | { kind: 'closing'; ms: number };

export function slides(v: Vision): Slide[] {
  return [
    { kind: 'name', ms: NAME_SLIDE_MS },
    ...v.answers
      .filter((a) => a.body.trim() !== '')
      .map((answer) => ({ kind: 'answer' as const, answer, ms: answerSlideMs(answer.body) })),
    { kind: 'closing', ms: CLOSING_SLIDE_MS },
  ];
}

// ---- photos ----

export const PHOTO_MAX_SIDE = 1400;
export const PHOTO_QUALITY = 0.82;

/** The size a photo is uploaded at: the longer side at most 1,400 px, never enlarged. */
export function scaledSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, PHOTO_MAX_SIDE / Math.max(width, height, 1));
  return { width: Math.round(width * scale), height: Math.round(height * scale) };
}
