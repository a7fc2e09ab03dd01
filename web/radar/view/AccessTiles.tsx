// The shortcuts below the Radar, in their fixed order.
import { useT } from '../../core/i18n';
import { TileIcon, type TileIconName } from '../icons';
import { PRACTICE_SLOTS } from '../slots';

export type TileKey = TileIconName;

export interface Tile {
  key: TileKey;
  labelKey: string;
}

export const TILES: readonly Tile[] = [
  { key: 'sendero', labelKey: 'esc.radar.acceso.sendero' },
  { key: 'comunidad', labelKey: 'esc.radar.acceso.comunidad' },
  { key: 'calibracion', labelKey: 'esc.radar.acceso.calibracion' },
  { key: 'trayectoria', labelKey: 'esc.radar.acceso.trayectoria' },
  { key: 'rachas', labelKey: 'rachas.acceso' },
  { key: 'bitacora', labelKey: 'bitacora.acceso' },
  { key: 'planvuelo', labelKey: 'planvuelo.acceso' },
  { key: 'realidad', labelKey: 'realidad.acceso' },
];

/** Tiles that open a member's own practice and so need a signed-in member. */
export const PRACTICE_TILES: readonly TileKey[] = ['rachas', 'bitacora', 'planvuelo', 'realidad'];

export function tileNeedsMember(key: TileKey, narrow: boolean): boolean {
  if (PRACTICE_TILES.includes(key)) return true;
  return narrow && (key === 'sendero' || key === 'comunidad');
}

/** A practice whose screen is not part of this build gets no tile. */
function isAvailable(tile: Tile): boolean {
  const slot = PRACTICE_SLOTS[tile.key as keyof typeof PRACTICE_SLOTS];
  return !slot || slot.loader !== null;
}

export function AccessTiles({ unread, onOpen }: { unread: number; onOpen: (key: TileKey) => void }) {
  const t = useT();
  return (
    <nav class="rd-tiles" aria-label={t('nav.radar')}>
      {TILES.filter(isAvailable).map((tile) => (
        <button
          key={tile.key}
          type="button"
          class={`rd-tile rd-tile--${tile.key}`}
          data-tile={tile.key}
          aria-label={tile.key === 'trayectoria' ? t('esc.radar.trayectoriaAria') : undefined}
          onClick={() => onOpen(tile.key)}
        >
          <span class="rd-tile__icon">
            <TileIcon name={tile.key} size={22} />
            {tile.key === 'comunidad' && unread > 0 && (
              <span class="rd-tile__badge" data-testid="rd-unread">
                {unread > 99 ? '99+' : unread}
              </span>
            )}
          </span>
          <span class="rd-tile__label">{t(tile.labelKey)}</span>
        </button>
      ))}
    </nav>
  );
}
