// What the voice service's refusals mean to the member: a limit card (day or month) or a line.
import { t } from '../../core/i18n';

export interface VoiceFailure {
  error?: unknown;
  detail?: unknown;
  status?: unknown;
  scope?: unknown;
  window_hours?: unknown;
  missing?: unknown;
}

export type LimitKind = 'dia' | 'mes';

/** A member's own limit: the monthly one when its window is a week or more (absent is a day). */
export function limitKind(f: VoiceFailure | null): LimitKind | null {
  if (!f || f.error !== 'rate_limited' || f.scope === 'global') return null;
  const hours = typeof f.window_hours === 'number' ? f.window_hours : 24;
  return hours >= 168 ? 'mes' : 'dia';
}

function detailOf(f: VoiceFailure): string {
  return typeof f.detail === 'string' && f.detail !== '' ? f.detail.slice(0, 160) : '';
}

const withDetail = (text: string, detail: string) => (detail ? `${text} · ${detail}` : text);

/** The line for a failed answer with HTTP status `status` and its JSON body (or null). */
export function failureText(status: number, f: VoiceFailure | null): string {
  const code = typeof f?.error === 'string' ? f.error : '';
  const detail = f ? detailOf(f) : '';
  const limit = limitKind(f);
  if (limit === 'dia') return t('espejo.voz.topeDiaTitulo');
  if (limit === 'mes') return t('espejo.voz.topeMesTitulo');
  switch (code) {
    case 'rate_limited':
      return t('espejo.voz.err.saturada');
    case 'missing_secrets':
      return t('espejo.voz.err.llave', { faltan: Array.isArray(f?.missing) ? f.missing.join(', ') : '' });
    case 'text_too_long':
      return t('espejo.voz.err.larga');
    case 'fish_tts_failed':
      return withDetail(
        t('espejo.voz.err.respondio', {
          estado: typeof f?.status === 'number' ? f.status : t('espejo.voz.err.conError'),
        }),
        detail,
      );
    case 'fish_unreachable':
      return withDetail(t('espejo.voz.err.inalcanzable'), detail);
    case 'empty_audio':
      return t('espejo.voz.err.vacia');
  }
  if (status === 401 || code === 'auth_required') return t('espejo.voz.err.sesion');
  if (status === 404) return t('espejo.voz.err.noDesplegada');
  if (code) return withDetail(code, detail);
  return t('espejo.voz.err.estado', { estado: status });
}
