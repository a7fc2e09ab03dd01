// The whole catalogue, assembled from one group file per feature. To add a group, import
// it here and list it in `groups`; catalogue.test.ts checks that both languages agree.
import type { Lang, TextGroup } from './group';
import common from './groups/common';
import nav from './groups/nav';
import shared from './groups/shared';
import llegada from './groups/llegada';
import esc from './groups/esc';
import shell from './groups/shell';
import auth from '../../shell/auth/texts';
import radar from '../../radar/texts';
import escUpd from '../../shell/update/texts';
import rachas from '../../practice/streaks/texts';
import calib from '../../radar/calibration/texts';

export const groups: Record<string, TextGroup> = {
  common,
  nav,
  shared,
  llegada,
  esc,
  shell,
  auth,
  radar,
  escUpd,
  rachas,
  calib,
};

function assemble(lang: Lang): Record<string, string> {
  const out: Record<string, string> = {};
  for (const group of Object.values(groups)) Object.assign(out, group[lang]);
  return out;
}

export const catalogue: Record<Lang, Record<string, string>> = { es: assemble('es'), en: assemble('en') };
