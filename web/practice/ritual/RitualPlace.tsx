// The ritual where My Core's view goes: shown for the "sendero" tab (My Core reduced to its
// ritual section). The rest of My Core is another feature's.
import type { PlaceProps } from '../../core/features';
import { RitualView } from './RitualView';

export function RitualPlace({ only, onBack }: PlaceProps['nucleo']) {
  return only === 'ritual' ? <RitualView onBack={onBack} /> : null;
}
