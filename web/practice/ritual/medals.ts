// What a medal check celebrates: the first new unlock found in the constellations, and how
// many more arrived with it. Pure.

export interface Tier {
  tier_index: number;
  label: string;
}
export interface Constellation {
  key: string;
  label: string;
  glyph: string;
  accent: string;
  tiers: Tier[];
}
export interface MedalPick {
  constellation: Constellation;
  tier: Tier;
  /** 1-based level and the number of tiers (5 when none are listed). */
  level: number;
  total: number;
  more: number;
}

export const DEFAULT_ACCENT = '#D4A843';

const rec = (v: unknown): Record<string, unknown> | null =>
  v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;

/** The celebration of a `get_my_medals` answer, or null when nothing new can be shown. */
export function pickMedal(raw: unknown): MedalPick | null {
  const o = rec(raw);
  const unlocks = Array.isArray(o?.new_unlocks) ? o!.new_unlocks.map(rec).filter(Boolean) : [];
  const first = unlocks[0];
  if (!o || !first || !Array.isArray(o.constelaciones)) return null;
  const c = o.constelaciones.map(rec).find((x) => x?.key === first.constelacion_key);
  if (!c) return null;
  const tiers: Tier[] = (Array.isArray(c.tiers) ? c.tiers : []).flatMap((t) => {
    const r = rec(t);
    return r && typeof r.tier_index === 'number' ? [{ tier_index: r.tier_index, label: typeof r.label === 'string' ? r.label : '' }] : [];
  });
  const tier = tiers.find((x) => x.tier_index === first.tier_index);
  if (!tier) return null;
  return {
    constellation: {
      key: String(c.key),
      label: typeof c.label === 'string' ? c.label : '',
      glyph: typeof c.glyph === 'string' ? c.glyph : '✦',
      accent: typeof c.accent === 'string' && c.accent ? c.accent : DEFAULT_ACCENT,
      tiers,
    },
    tier,
    level: tier.tier_index + 1,
    total: tiers.length || 5,
    more: unlocks.length - 1,
  };
}
