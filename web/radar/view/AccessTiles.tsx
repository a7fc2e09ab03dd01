// The shortcuts below the Radar: one per feature whose manifest asks for a tile, in tile order.
import { tileFeatures, type FeatureManifest } from '../../core/features';
import { useT } from '../../core/i18n';
import { LineIcon } from '../../core/ui/LineIcon';

/** Whether opening the tile needs a signed-in member on this layout. */
export function tileNeedsMember(feature: FeatureManifest, narrow: boolean): boolean {
  const member = feature.tile?.member ?? 'never';
  return member === 'always' || (member === 'narrow' && narrow);
}

export function AccessTiles({
  unread,
  onOpen,
}: {
  unread: number;
  onOpen: (feature: FeatureManifest) => void;
}) {
  const t = useT();
  return (
    <nav class="rd-tiles" aria-label={t('nav.radar')}>
      {tileFeatures().map((feature) => (
        <button
          key={feature.key}
          type="button"
          class={`rd-tile rd-tile--${feature.key}`}
          data-tile={feature.key}
          aria-label={feature.tile?.ariaKey ? t(feature.tile.ariaKey) : undefined}
          onClick={() => onOpen(feature)}
        >
          <span class="rd-tile__icon">
            <LineIcon size={22}>{feature.icon}</LineIcon>
            {feature.tile?.badge === 'unread' && unread > 0 && (
              <span class="rd-tile__badge" data-testid="rd-unread">
                {unread > 99 ? '99+' : unread}
              </span>
            )}
          </span>
          <span class="rd-tile__label">{t(feature.labelKey)}</span>
        </button>
      ))}
    </nav>
  );
}
