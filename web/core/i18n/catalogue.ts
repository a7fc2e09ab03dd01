// The texts loaded so far, in both languages. The core's own groups are here from the
// start; a feature's group arrives with its code (see core/loader) and the page's first
// screen adds the shell's and the Radar's. Both languages of a group come together, so a
// language switch changes every loaded text at once.
import type { Lang, TextGroup } from './group';
import common from './groups/common';
import esc from './groups/esc';
import llegada from './groups/llegada';
import nav from './groups/nav';
import shared from './groups/shared';
import shell from './groups/shell';
import signin from './groups/signin';

export const catalogue: Record<Lang, Record<string, string>> = { es: {}, en: {} };
const loaded = new Set<TextGroup>();

/** Adds a group to the catalogue; a group already added is left as it is. */
export function addGroup(group: TextGroup): void {
  if (loaded.has(group)) return;
  loaded.add(group);
  Object.assign(catalogue.es, group.es);
  Object.assign(catalogue.en, group.en);
}

for (const group of [common, nav, shared, llegada, esc, shell, signin]) addGroup(group);
