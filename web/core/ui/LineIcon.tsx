// A line icon on a 24-unit grid, drawn with the current colour so each screen tints it.
import type { ComponentChildren } from 'preact';

export interface LineIconProps {
  size?: number;
  class?: string;
  /** Thinner lines sit better beside light type (the tab bar uses 1.25). */
  strokeWidth?: number;
  children?: ComponentChildren;
}

export function LineIcon({ size = 24, class: cls, strokeWidth = 1.4, children }: LineIconProps) {
  return (
    <svg
      class={cls}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={strokeWidth}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}
