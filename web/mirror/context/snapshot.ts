// The living-context snapshot as the view shows it: the request (`oraculo-chat` mode
// "context"), its answer's parts, and the fixed display rules of the cards.
import { currentUserId, getSessionToken } from '../../core/auth';
import { gateway } from '../../core/gateway';
import type { Lang, TextKey, TValues } from '../../core/i18n';
import { sleep } from '../../core/sleep';

export interface Pillar {
  key: string;
  val: number;
  prev?: number;
}
export interface Snapshot {
  perfil?: { nombre?: string; meses_en_el_talmeris?: number };
  indice_luz?: number;
  pilares?: Pillar[];
  ultimo_escaneo_dias?: number;
  rachas?: Array<{ titulo: string; en_pausa?: boolean; dias?: number; record_dias?: number }>;
  sendero?: { dias_activos_30?: number; fotones_maestria?: number };
  plan_vuelo?: { hoy?: Array<{ t: string; sellada?: boolean }>; semana_pendientes?: number };
  realidad_elegida?: Array<{ pilar: string; vision: string }>;
  suenos?: Array<{ dias?: number; banda?: string; esencia: string }>;
  medallas?: { n?: number; ultima?: string };
  memoria?: string;
  memoria_enabled?: boolean;
  dreams_enabled?: boolean;
}
export interface SnapshotAnswer {
  enabled?: boolean;
  context?: Snapshot;
  block?: string;
  error?: string;
}

const TOKEN_RETRIES = 3;
const TOKEN_RETRY_MS = 250;

/** Asks for the snapshot now; failures answer `{error}`: `config`, `auth_required`, or `network` for no readable answer. */
export async function requestSnapshot(
  lang: Lang,
  wait: (ms: number) => Promise<void> = sleep,
): Promise<SnapshotAnswer> {
  if (!gateway.configured) return { error: 'config' };
  let token = await getSessionToken();
  for (let i = 0; !token && currentUserId() && i < TOKEN_RETRIES; i++) {
    await wait(TOKEN_RETRY_MS);
    token = await getSessionToken();
  }
  if (!token) return { error: 'auth_required' };
  const answer = await gateway.fn<unknown>('oraculo-chat', { token, mode: 'context', lang });
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) return { error: 'network' };
  return answer as SnapshotAnswer;
}

// --- display rules ------------------------------------------------------------------------

type Translate = (key: TextKey, values?: TValues) => string;

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const KNOWN_PILLARS = new Set(['fisico', 'mental', 'emocional', 'financiero', 'vector', 'orbita', 'propio']);

/** "1 month…" or "n months…"; null (hidden) under one month. */
export function monthsText(t: Translate, n: unknown): string | null {
  if (!isNum(n) || n < 1) return null;
  return n === 1 ? t('espejo.ctx.persona.mes1') : t('espejo.ctx.persona.meses', { n: Math.floor(n) });
}

/** A pillar's label; a key this view does not know is shown as it came. */
export function pillarLabel(t: Translate, key: string): string {
  return KNOWN_PILLARS.has(key) ? t(`espejo.ctx.pilar.${key}` as TextKey) : key;
}

/** The arrow and previous value, only when the previous reading is a number that differs. */
export function pillarTrend(val: number, prev: unknown): { arrow: '↑' | '↓'; prev: number } | null {
  if (!isNum(prev) || prev === val) return null;
  return { arrow: prev < val ? '↑' : '↓', prev };
}

export type Band = 'bajo' | 'medio' | 'alto';
/** Below 40 red, below 70 gold, else cyan. */
export function band(value: number): Band {
  return value < 40 ? 'bajo' : value < 70 ? 'medio' : 'alto';
}

/** today, yesterday, n days ago; nothing for a missing or negative count. */
export function relativeDay(t: Translate, days: unknown): string {
  if (!isNum(days) || days < 0) return '';
  if (days === 0) return t('espejo.ctx.hoy');
  if (days === 1) return t('espejo.ctx.ayer');
  return t('espejo.ctx.haceDias', { n: Math.floor(days) });
}

export function streakLine(t: Translate, r: NonNullable<Snapshot['rachas']>[number]): string {
  const state = r.en_pausa
    ? t('espejo.ctx.rachas.pausa')
    : t('espejo.ctx.rachas.dias', { n: isNum(r.dias) ? r.dias : 0 });
  const record =
    isNum(r.record_dias) && r.record_dias > 0
      ? ` · ${t('espejo.ctx.rachas.record', { n: r.record_dias })}`
      : '';
  return `«${r.titulo}» · ${state}${record}`;
}

export function visionLine(t: Translate, r: NonNullable<Snapshot['realidad_elegida']>[number]): string {
  return `${pillarLabel(t, r.pilar)}: ${r.vision}`;
}

export function dreamLine(t: Translate, d: NonNullable<Snapshot['suenos']>[number]): string {
  const when = relativeDay(t, d.dias);
  const bandText = d.banda ? ` · ${d.banda}` : '';
  return `${when}${bandText}: ${d.esencia}`;
}

export function medalsLine(t: Translate, m: Snapshot['medallas']): string | null {
  if (!m || !isNum(m.n) || m.n <= 0) return null;
  return `${t('espejo.ctx.medallas.n', { n: m.n })}${m.ultima ? ` · ${m.ultima}` : ''}`;
}

export function hasPlan(p: Snapshot['plan_vuelo']): boolean {
  return !!p && ((p.hoy?.length ?? 0) > 0 || (isNum(p.semana_pendientes) && p.semana_pendientes > 0));
}
