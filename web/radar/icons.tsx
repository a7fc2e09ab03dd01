// Line icons of the Radar: one per pillar, and the glyphs of its controls.
import { LineIcon, type LineIconProps } from '../core/ui/LineIcon';
import type { PillarId } from './pillars';

type IconProps = Omit<LineIconProps, 'children'>;

const PILLAR_PATHS: Record<PillarId, preact.JSX.Element> = {
  // A standing figure inside its field.
  fisico: (
    <>
      <circle cx="12" cy="5.2" r="2.1" />
      <path d="M12 7.6v6.6M8 10.2l4 1.4 4-1.4M9.6 20.2l2.4-6 2.4 6" />
      <path d="M4.2 16.5a9 9 0 0 1 0-9M19.8 7.5a9 9 0 0 1 0 9" opacity="0.55" />
    </>
  ),
  // A processor with a calm core.
  mental: (
    <>
      <rect x="6.5" y="6.5" width="11" height="11" rx="2.4" />
      <circle cx="12" cy="12" r="2.2" />
      <path d="M9.5 3.5v3M14.5 3.5v3M9.5 17.5v3M14.5 17.5v3M3.5 9.5h3M3.5 14.5h3M17.5 9.5h3M17.5 14.5h3" />
    </>
  ),
  // A wave held inside a heart.
  emocional: (
    <>
      <path d="M12 20s-7.2-4.4-7.2-10a4.1 4.1 0 0 1 7.2-2.7A4.1 4.1 0 0 1 19.2 10c0 5.6-7.2 10-7.2 10z" />
      <path d="M7.6 11.4h2.1l1.2-2.2 1.8 4.2 1.2-2h2.5" />
    </>
  ),
  // A faceted crystal.
  financiero: (
    <>
      <path d="M7 4.5h10l3.5 5L12 20 3.5 9.5z" />
      <path d="M3.5 9.5h17M9.5 4.5 8 9.5l4 10.5 4-10.5-1.5-5" />
    </>
  ),
  // A heading arrow through a ring.
  vector: (
    <>
      <circle cx="12" cy="12" r="7.6" opacity="0.6" />
      <circle cx="12" cy="12" r="3.2" />
      <path d="M12 12 20.5 3.5M15.6 3.5h4.9v4.9" />
    </>
  ),
  // Two bodies sharing an orbit.
  orbita: (
    <>
      <ellipse cx="12" cy="12" rx="9" ry="4.6" transform="rotate(-24 12 12)" />
      <circle cx="12" cy="12" r="2.1" />
      <circle cx="19.3" cy="8.6" r="1.5" />
      <circle cx="4.7" cy="15.4" r="1.5" />
    </>
  ),
};

export function PillarIcon({ id, ...rest }: IconProps & { id: PillarId }) {
  return <LineIcon {...rest}>{PILLAR_PATHS[id]}</LineIcon>;
}

export function CheckGlyph({ size = 16 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" fill="none" aria-hidden="true">
      <path
        d="M3.2 8.4 6.4 11.4 12.8 4.8"
        stroke="currentColor"
        stroke-width="1.6"
        stroke-linecap="round"
        stroke-linejoin="round"
      />
    </svg>
  );
}

export function ArrowGlyph({ dir, size = 16 }: { dir: 'left' | 'right'; size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" fill="none" aria-hidden="true">
      <path
        d={dir === 'left' ? 'M10 3.5 5.5 8l4.5 4.5' : 'M6 3.5 10.5 8 6 12.5'}
        stroke="currentColor"
        stroke-width="1.4"
        stroke-linecap="round"
        stroke-linejoin="round"
      />
    </svg>
  );
}
