// Line icons of the tab bar and the product's hexagonal sigil. Drawn on a 24-unit grid
// with thin strokes so they sit with Inter's light weights.
import type { JSX } from 'preact';
import { LineIcon } from '../core/ui/LineIcon';

type IconProps = { class?: string };

function Svg({ children, class: cls }: IconProps & { children: JSX.Element | JSX.Element[] }) {
  return (
    <LineIcon class={cls} strokeWidth={1.25}>
      {children}
    </LineIcon>
  );
}

/** Hexagon point i (0..5) of radius r around the centre, first point at the top. */
function hex(r: number, cx = 12, cy = 12): string {
  return Array.from({ length: 6 }, (_, i) => {
    const a = (Math.PI / 3) * i - Math.PI / 2;
    return `${(cx + r * Math.cos(a)).toFixed(2)},${(cy + r * Math.sin(a)).toFixed(2)}`;
  }).join(' ');
}

/** The six-pillar radar: two hexagonal rings, the spokes and a sweep. */
export function IconRadar(p: IconProps) {
  return (
    <Svg {...p}>
      <polygon points={hex(9.5)} />
      <polygon points={hex(5.2)} opacity="0.55" />
      <path d="M12 2.5V21.5M3.77 7.25l16.46 9.5M3.77 16.75l16.46-9.5" opacity="0.3" />
      <path d="M12 12 L18.4 6.2" stroke-width="1.5" />
      <circle cx="12" cy="12" r="1.3" fill="currentColor" stroke="none" />
    </Svg>
  );
}

/** The Holoteca: an open codex with a light above it. */
export function IconLibrary(p: IconProps) {
  return (
    <Svg {...p}>
      <path d="M12 9.2c-2.4-1.5-5.3-2-8.3-1.6v10.6c3-.4 5.9.1 8.3 1.6 2.4-1.5 5.3-2 8.3-1.6V7.6c-3-.4-5.9.1-8.3 1.6Z" />
      <path d="M12 9.2v10.6" opacity="0.6" />
      <path d="M12 2.6v2.2M9.1 3.6l.9 1.6M14.9 3.6l-.9 1.6" opacity="0.75" />
    </Svg>
  );
}

/** The decoder: an eye inside scanning brackets. */
export function IconDecodificador(p: IconProps) {
  return (
    <Svg {...p}>
      <path d="M3 7.5V4.8A1.8 1.8 0 0 1 4.8 3h2.7M16.5 3h2.7A1.8 1.8 0 0 1 21 4.8v2.7M21 16.5v2.7a1.8 1.8 0 0 1-1.8 1.8h-2.7M7.5 21H4.8A1.8 1.8 0 0 1 3 19.2v-2.7" opacity="0.6" />
      <path d="M5.2 12c1.8-3 4.1-4.5 6.8-4.5s5 1.5 6.8 4.5c-1.8 3-4.1 4.5-6.8 4.5S7 15 5.2 12Z" />
      <circle cx="12" cy="12" r="2.1" />
      <circle cx="12" cy="12" r="0.6" fill="currentColor" stroke="none" />
    </Svg>
  );
}

/** My Core: a nucleus inside two crossing orbits. */
export function IconCore(p: IconProps) {
  return (
    <Svg {...p}>
      <ellipse cx="12" cy="12" rx="9.4" ry="3.8" transform="rotate(30 12 12)" opacity="0.8" />
      <ellipse cx="12" cy="12" rx="9.4" ry="3.8" transform="rotate(-30 12 12)" opacity="0.8" />
      <circle cx="12" cy="12" r="2.4" />
      <circle cx="12" cy="12" r="0.9" fill="currentColor" stroke="none" />
    </Svg>
  );
}

/** Calibration: three tuned sliders. */
export function IconCalibracion(p: IconProps) {
  return (
    <Svg {...p}>
      <path d="M5 4v16M12 4v16M19 4v16" opacity="0.45" />
      <circle cx="5" cy="14.5" r="1.9" />
      <circle cx="12" cy="8" r="1.9" />
      <circle cx="19" cy="12.5" r="1.9" />
    </Svg>
  );
}

/** Small power glyph inside the sign-out target. */
export function IconSalir(p: IconProps) {
  return (
    <Svg {...p}>
      <path d="M12 3.8v7.4" stroke-width="1.7" />
      <path d="M7.1 6.6a7.2 7.2 0 1 0 9.8 0" stroke-width="1.7" />
    </Svg>
  );
}

/**
 * The hexagonal sigil: an outer hexagon, the hexagram inside it and a core. `ring` adds
 * the dashed outer ring; the class names let the Mirror button animate the parts.
 */
export function Sigil({ size = 62, ring = false, class: cls }: { size?: number; ring?: boolean; class?: string }) {
  return (
    <svg class={cls} viewBox="0 0 62 62" width={size} height={size} fill="none" aria-hidden="true" focusable="false">
      {ring && (
        <g class="hcy-sigil-ring">
          <circle cx="31" cy="31" r="27.5" stroke="currentColor" stroke-width="0.9" stroke-dasharray="1.2 4.6" stroke-linecap="round" opacity="0.7" />
        </g>
      )}
      <polygon points={hex(17, 31, 31)} stroke="currentColor" stroke-width="1" opacity="0.9" />
      <polygon points={hex(17, 31, 31).split(' ').filter((_, i) => i % 2 === 0).join(' ')} stroke="currentColor" stroke-width="0.8" opacity="0.5" />
      <polygon points={hex(17, 31, 31).split(' ').filter((_, i) => i % 2 === 1).join(' ')} stroke="currentColor" stroke-width="0.8" opacity="0.5" />
      <circle class="hcy-sigil-halo" cx="31" cy="31" r="7" fill="currentColor" opacity="0.14" />
      <circle class="hcy-sigil-core" cx="31" cy="31" r="3.4" fill="currentColor" />
    </svg>
  );
}
