// How the board shows its parts: an angle's colour as CSS variables (dark and light theme),
// an angle's label and question, and the sealing date in the member's local format.
import type { TextKey, TValues } from '../../core/i18n';
import { angleColour, isPillarAngle, type Answer } from './model';

type T = (key: TextKey, values?: TValues) => string;

export function angleStyle(key: string): Record<string, string> {
  const c = angleColour(key);
  return { '--rl-angle-dark': c.dark, '--rl-angle-light': c.light };
}

export function angleLabel(t: T, key: string): string {
  if (isPillarAngle(key)) return t(`realidad.pilar.${key}`);
  return t('realidad.pilar.custom');
}

/** The question of a pillar angle, or the member's own prompt. */
export function angleQuestion(t: T, key: string, answer?: Answer): string {
  if (isPillarAngle(key)) return t(`realidad.q.${key}`);
  return answer?.prompt_custom || t('realidad.pilar.custom');
}

export function sealedDate(iso: string | undefined, locale: string): string {
  const ms = iso ? Date.parse(iso) : NaN;
  if (!Number.isFinite(ms)) return '';
  try {
    return new Intl.DateTimeFormat(locale, { dateStyle: 'long' }).format(new Date(ms));
  } catch {
    return new Date(ms).toLocaleDateString();
  }
}
