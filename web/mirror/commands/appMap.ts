// The app map: the command table in the current language, as the Mirror's questions
// (`mapa_app`) and the voice intents (`destinos`) carry it. Built once per language.
import { addGroup, getLang, onLangChange, t, type TextKey } from '../../core/i18n';
import { COMMANDS } from './table';
import texts from './texts';

export interface AppMapEntry {
  id: string;
  nombre: string;
  desc: string;
  ejemplos: string[];
}

const EXAMPLES = 3;

addGroup(texts);

let built: readonly AppMapEntry[] | null = null;
onLangChange(() => {
  built = null;
});

export function appMap(): readonly AppMapEntry[] {
  built ??= Object.freeze(
    COMMANDS.map((c) => ({
      id: c.id,
      nombre: t(`voz.d.${c.id}` as TextKey),
      desc: t(`voz.s.${c.id}` as TextKey),
      ejemplos: c.triggers[getLang()].slice(0, EXAMPLES),
    })),
  );
  return built;
}
