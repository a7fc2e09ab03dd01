// The picker's rules: who matches a query, what counts as an e-mail address, and the line an
// invitation's answer reads.
import type { TextKey } from '../../core/i18n';
import type { CrewTarget, InviteOutcome } from './types';

export interface CrewMember {
  id: string;
  alias: string | null;
  avatar: string | null;
}

export const SEARCH_FROM = 2;
export const SEARCH_DELAY_MS = 350;
export const CLOSE_AFTER_MS = 1100;

/** Lower case without accents, for matching names. */
export const fold = (s: string): string =>
  s
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase();

export const isEmail = (s: string): boolean => /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/.test(s.trim());

/** The members of a wire answer (an array of `{id, alias, avatar}`); anything else is none. */
export function parseCrew(raw: unknown): CrewMember[] {
  if (!Array.isArray(raw)) return [];
  return raw.flatMap((r) => {
    const o = r as Record<string, unknown> | null;
    if (!o || typeof o.id !== 'string') return [];
    return [
      {
        id: o.id,
        alias: typeof o.alias === 'string' && o.alias.trim() ? o.alias : null,
        avatar: typeof o.avatar === 'string' ? o.avatar : null,
      },
    ];
  });
}

export function filterContacts(contacts: readonly CrewMember[], query: string): CrewMember[] {
  const q = fold(query.trim());
  return q ? contacts.filter((c) => c.alias !== null && fold(c.alias).includes(q)) : [...contacts];
}

/** Whether the community is searched for this query. */
export const searches = (query: string): boolean => query.trim().length >= SEARCH_FROM && !isEmail(query);

/** The line of one invitation's answer, with the name it is about. */
export function resultLine(
  outcome: InviteOutcome | null,
  target: CrewTarget,
): { key: TextKey; alias?: string; ok: boolean } {
  const alias = outcome?.alias || target.alias || target.email;
  if (outcome?.ok)
    return {
      key: outcome.already_invited ? 'invitar.res.yaInvitado' : 'invitar.res.enviada',
      alias: alias ?? undefined,
      ok: true,
    };
  switch (outcome?.error) {
    case 'no_account':
      return { key: 'invitar.res.sinCuenta', ok: false };
    case 'already_member':
      return { key: 'invitar.res.yaDentro', alias: alias ?? undefined, ok: false };
    case 'group_full':
    case 'nota_full':
      return { key: 'invitar.res.lleno', ok: false };
    case 'self':
      return { key: 'invitar.res.tuCuenta', ok: false };
    case 'unavailable':
    case 'banned':
    case 'bad_target':
      return { key: 'invitar.res.noSePudo', ok: false };
    default:
      return { key: 'invitar.res.error', ok: false };
  }
}
