// The six coloured tags of the flight plan: each member names them (16 characters at most) and
// switches them on or off, stored as {key: {label, on}} under hcy-pv-tags-<memberId>.
import type { TextKey } from '../../core/i18n';
import { lsGetJSON, lsSetJSON } from '../../core/storage';
import { PILLAR_COLOURS } from '../pillarColours';
import { TAG_KEYS, type TagKey } from './model';

export const TAG_LABEL_MAX = 16;

export const tagsKey = (memberId: string | null): string => `hcy-pv-tags-${memberId || 'anon'}`;

export const TAG_COLORS: Record<TagKey, { dark: string; light: string }> = PILLAR_COLOURS;

export type TagPrefs = Record<TagKey, { label: string; on: boolean }>;

/** The names a tag shows while its member has given it none. */
const DEFAULT_LABELS: Partial<Record<TagKey, TextKey>> = {
  fisico: 'planvuelo.tags.defCasa',
  mental: 'planvuelo.tags.defProyectos',
};

export function defaultTags(): TagPrefs {
  const out = {} as TagPrefs;
  for (const key of TAG_KEYS) out[key] = { label: '', on: key in DEFAULT_LABELS };
  return out;
}

/** A label as the editor keeps it: at most 16 characters (whole code points). */
export function clampLabel(text: string): string {
  const chars = Array.from(text);
  return chars.length > TAG_LABEL_MAX ? chars.slice(0, TAG_LABEL_MAX).join('') : text;
}

/** Stored preferences over the defaults; anything malformed keeps the default of its tag. */
export function parseTags(raw: unknown): TagPrefs {
  const out = defaultTags();
  if (!raw || typeof raw !== 'object') return out;
  for (const key of TAG_KEYS) {
    const v = (raw as Record<string, unknown>)[key];
    if (!v || typeof v !== 'object') continue;
    const { label, on } = v as { label?: unknown; on?: unknown };
    out[key] = {
      label: typeof label === 'string' ? clampLabel(label.trim()) : '',
      on: typeof on === 'boolean' ? on : out[key].on,
    };
  }
  return out;
}

export function readTags(memberId: string | null): TagPrefs {
  return parseTags(lsGetJSON<unknown>(tagsKey(memberId), null));
}

export function writeTags(memberId: string | null, prefs: TagPrefs): void {
  lsSetJSON(tagsKey(memberId), prefs);
}

/** A tag's shown name: its label, else its default label, else its pillar's name. */
export function tagName(key: TagKey, prefs: TagPrefs, t: (k: TextKey) => string): string {
  return prefs[key].label.trim() || t(DEFAULT_LABELS[key] ?? (`planvuelo.pilar.${key}` as TextKey));
}

/** The tag's two colours as custom properties; the stylesheet picks the current theme's. */
export function tagStyle(key: TagKey): Record<string, string> {
  return { '--pv-tag-dark': TAG_COLORS[key].dark, '--pv-tag-light': TAG_COLORS[key].light };
}
