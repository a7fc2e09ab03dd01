// The floating Mirror button: the sigil with its turning ring and breathing core, a
// label that slides out while hovered, and a stacking level that follows the Mirror.
import { useT } from '../core/i18n';
import { emit } from '../core/events';
import { feedback } from '../core/sensory';
import { Sigil } from './icons';

/** Above the open Mirror, above the journal when it asks, else its ordinary level. */
export function mirrorButtonLevel(mirrorOpen: boolean, raised: boolean): number {
  if (mirrorOpen) return 2147483200;
  if (raised) return 1252;
  return 1200;
}

export function MirrorButton({ mirrorOpen, raised }: { mirrorOpen: boolean; raised: boolean }) {
  const t = useT();
  const label = t(mirrorOpen ? 'shell.espejoFab.volver' : 'shell.espejoFab.label');
  const onPress = (e: MouseEvent) => {
    try {
      feedback('toque');
    } catch {
      /* silent feedback is fine */
    }
    (e.currentTarget as HTMLElement | null)?.blur();
    if (mirrorOpen) emit('hcy-espejo-volver');
    else emit('hcy-open-oraculo');
  };
  return (
    <div class={`hcy-mirror${mirrorOpen ? ' is-open' : ''}`} style={{ zIndex: mirrorButtonLevel(mirrorOpen, raised) }}>
      <button type="button" class="hcy-mirror-button" aria-label={label} data-hcy-mirror="" onClick={onPress}>
        <Sigil size={62} ring class="hcy-mirror-sigil" />
      </button>
      <span class="hcy-mirror-label" aria-hidden="true">
        <span>{label}</span>
      </span>
    </div>
  );
}
