// The probe bank (`sondas_config` rows) turned into questions per pillar, the question count
// the hexagon's progress arcs need, and the option label split used by the answer list.
import type { ProbeOption, ProbeQuestion } from './builtinQuestions';
import type { Pillar } from './pillars';

export interface ProbeRow {
  pilar?: unknown;
  question_text?: unknown;
  question_text_en?: unknown;
  options_json?: unknown;
  options_json_en?: unknown;
  step_order?: unknown;
  is_active?: unknown;
}

export type Lang = 'es' | 'en';
/** Questions per probe key (FISICO … ORBITA). */
export type ProbeBank = Map<string, ProbeQuestion[]>;

export const BANK_QUERY = 'is_active=eq.true&order=step_order.asc';

function parseOptions(raw: unknown): ProbeOption[] | null {
  let value = raw;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  if (!Array.isArray(value)) return null;
  const out: ProbeOption[] = [];
  for (const item of value) {
    if (!item || typeof item !== 'object') continue;
    const { label, value: v } = item as { label?: unknown; value?: unknown };
    const n = typeof v === 'string' ? Number(v) : v;
    if (typeof label !== 'string' || typeof n !== 'number' || !Number.isFinite(n)) continue;
    out.push({ label, value: n });
  }
  return out;
}

/** Groups the rows by pillar in the order received; English fields win in English when present. */
export function parseBank(rows: unknown, lang: Lang): ProbeBank {
  const bank: ProbeBank = new Map();
  if (!Array.isArray(rows)) return bank;
  for (const row of rows as ProbeRow[]) {
    if (!row || typeof row !== 'object' || typeof row.pilar !== 'string') continue;
    if (row.is_active === false) continue;
    const es = typeof row.question_text === 'string' ? row.question_text : '';
    const en = typeof row.question_text_en === 'string' ? row.question_text_en : '';
    const text = lang === 'en' && en.trim() !== '' ? en : es;
    const enOptions = lang === 'en' ? parseOptions(row.options_json_en) : null;
    const options = enOptions && enOptions.length > 0 ? enOptions : parseOptions(row.options_json) ?? [];
    if (text === '' || options.length === 0) continue;
    const key = row.pilar.toUpperCase();
    const list = bank.get(key) ?? [];
    list.push({ text, options });
    bank.set(key, list);
  }
  return bank;
}

/** How many questions a pillar's probe asks: the bank's when it has rows for it, else the built-in ones. */
export function questionCount(pillar: Pillar, bank: ProbeBank | null): number {
  const fromBank = bank?.get(pillar.probeKey)?.length ?? 0;
  return fromBank > 0 ? fromBank : pillar.builtinQuestionCount;
}

/** "Head. Body" → the head up to and including the first period, and the rest. */
export function splitOptionLabel(label: string): { head: string; rest: string } {
  const dot = label.indexOf('.');
  if (dot < 0) return { head: label, rest: '' };
  return { head: label.slice(0, dot + 1), rest: label.slice(dot + 1).trim() };
}
