// Line icons of the Radar: one per pillar and one per access tile. Drawn on a 24-unit grid
// with the current colour so each screen tints them.
import type { PillarId } from './pillars';

interface IconProps {
  size?: number;
  class?: string;
}

function Svg({ size = 24, class: cls, children }: IconProps & { children: preact.ComponentChildren }) {
  return (
    <svg
      class={cls}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.4"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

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
  return <Svg {...rest}>{PILLAR_PATHS[id]}</Svg>;
}

export type TileIconName =
  | 'sendero'
  | 'comunidad'
  | 'calibracion'
  | 'trayectoria'
  | 'rachas'
  | 'bitacora'
  | 'planvuelo'
  | 'realidad';

const TILE_PATHS: Record<TileIconName, preact.JSX.Element> = {
  sendero: (
    <>
      <path d="M6 21c0-4 3-5.5 6-7s6-3 6-7" />
      <path d="M9.5 21c0-2.2 1.6-3.3 3.4-4.2M14.8 3.5c0 1.7-1 2.8-2.4 3.6" opacity="0.6" />
      <circle cx="18" cy="4.5" r="1.4" />
    </>
  ),
  comunidad: (
    <>
      <circle cx="9" cy="8.5" r="2.8" />
      <circle cx="16.6" cy="9.6" r="2.2" />
      <path d="M3.8 19c.6-3.2 2.7-5 5.2-5s4.6 1.8 5.2 5M14.4 14.3c.7-.3 1.4-.5 2.2-.5 2 0 3.6 1.4 4 4.2" />
    </>
  ),
  calibracion: (
    <>
      <path d="M5 4v16M12 4v16M19 4v16" opacity="0.5" />
      <circle cx="5" cy="14.5" r="1.9" />
      <circle cx="12" cy="8.5" r="1.9" />
      <circle cx="19" cy="12.5" r="1.9" />
    </>
  ),
  trayectoria: (
    <>
      <path d="M3.5 19.5h17" opacity="0.5" />
      <path d="M4.5 16 9 11.5l3.5 2.8L19.5 6" />
      <circle cx="19.5" cy="6" r="1.5" />
    </>
  ),
  rachas: (
    <>
      <path d="M12 21c3.6 0 6-2.4 6-5.8 0-3.9-3.3-5.8-4.1-9.7-1.9 1.3-2.6 3.3-2.6 4.9-1-.6-1.7-1.7-1.9-2.9C7.6 9.3 6 11.9 6 15.2 6 18.6 8.4 21 12 21z" />
      <path d="M12 21c-1.5 0-2.6-1.1-2.6-2.6 0-1.8 1.6-2.6 2.6-4.3 1 1.7 2.6 2.5 2.6 4.3 0 1.5-1.1 2.6-2.6 2.6z" opacity="0.6" />
    </>
  ),
  bitacora: (
    <>
      <path d="M5.5 4.5h10.5a2 2 0 0 1 2 2v13H7.5a2 2 0 0 1-2-2z" />
      <path d="M5.5 17.5a2 2 0 0 1 2-2H18M9 8.5h5.5M9 11.5h3.5" />
    </>
  ),
  planvuelo: (
    <>
      <path d="M20.5 3.5 3.5 10.2l6.4 2.4 2.4 6.4z" />
      <path d="M9.9 12.6 20.5 3.5" opacity="0.6" />
    </>
  ),
  realidad: (
    <>
      <path d="M2.8 12S6.2 5.8 12 5.8 21.2 12 21.2 12 17.8 18.2 12 18.2 2.8 12 2.8 12z" />
      <circle cx="12" cy="12" r="3" />
      <circle cx="12" cy="12" r="0.8" fill="currentColor" />
    </>
  ),
};

export function TileIcon({ name, ...rest }: IconProps & { name: TileIconName }) {
  return <Svg {...rest}>{TILE_PATHS[name]}</Svg>;
}

export function CheckGlyph({ size = 16 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" fill="none" aria-hidden="true">
      <path d="M3.2 8.4 6.4 11.4 12.8 4.8" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" />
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
