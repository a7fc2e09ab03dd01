// The usage view's arithmetic: the fixed quotas, the bar's warning level and voice time.
import { t } from '../../core/i18n';

export interface Usage {
  ok?: boolean;
  carril?: 'miembro' | 'admin';
  reflejos_dia?: number;
  libera_reflejos?: string | null;
  imagenes_dia?: number;
  libera_imagenes?: string | null;
  voz_dia_unidades?: number;
  libera_voz_dia?: string | null;
  voz_mes_unidades?: number;
  libera_voz_mes?: string | null;
}

export const QUOTA = { reflejos: 150, imagenes: 2, vozDia: 600, vozDiaAdmin: 6000, vozMes: 5000 } as const;
export const WARN_FROM = 0.85;

/** Voice units (6 s each) as time: "0 min", under a minute, minutes, or hours and minutes. */
export function voiceTime(units: number): string {
  const minutes = (units * 6) / 60;
  if (minutes <= 0) return '0 min';
  if (minutes < 1) return t('espejo.uso.menosMin');
  if (minutes < 60) return `${Math.floor(minutes)} min`;
  const h = Math.floor(minutes / 60);
  const m = Math.floor(minutes - h * 60);
  return m > 0 ? `${h} h ${m} min` : `${h} h`;
}

export function warns(used: number, quota: number): boolean {
  return quota > 0 && used / quota >= WARN_FROM;
}
