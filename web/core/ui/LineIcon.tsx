// A line icon on a 24-unit grid, drawn with the current colour so each screen tints it.
import type { ComponentChildren } from 'preact';

export interface LineIconProps {
  size?: number;
  class?: string;
  children?: ComponentChildren;
}

export function LineIcon({ size = 24, class: cls, children }: LineIconProps) {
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
