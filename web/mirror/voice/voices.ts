// The Mirror's voices, in the picker's order (the first is the default), and the chosen one.
import { lsGet, lsSet } from '../../core/storage';

export interface VoiceInfo {
  id: string;
  name: string;
  cloned?: boolean;
}

export const DEFAULT_VOICE: VoiceInfo = { id: 'bennett', name: 'Bennett' };
export const VOICES: readonly VoiceInfo[] = [
  DEFAULT_VOICE,
  { id: 'owen', name: 'Owen' },
  { id: 'cordelia', name: 'Cordelia' },
  { id: 'margo', name: 'Margo' },
  { id: 'vexa', name: 'Vexa', cloned: true },
];

export const VOICE_KEY = 'hcy-espejo-voz';
export const AUTO_KEY = 'hcy-espejo-autovoz';

export function chosenVoice(): string {
  const stored = lsGet(VOICE_KEY);
  return VOICES.some((v) => v.id === stored) ? stored! : DEFAULT_VOICE.id;
}

export function chooseVoice(id: string): void {
  if (VOICES.some((v) => v.id === id)) lsSet(VOICE_KEY, id);
}

export function voiceName(id: string): string {
  return VOICES.find((v) => v.id === id)?.name ?? DEFAULT_VOICE.name;
}
