import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { holdGesture } from './holdGesture';

export interface HoldButtonProps {
  /** How long the press must last, in ms. */
  durationMs?: number;
  onConfirm: () => void;
  onProgress?: (fraction: number) => void;
  disabled?: boolean;
  class?: string;
  label?: string;
  children?: ComponentChildren;
}

/**
 * Confirms only after being held for the whole duration (pointer, Space or Enter).
 * Letting go early cancels and the fill runs back.
 */
export function HoldButton({
  durationMs = 2000,
  onConfirm,
  onProgress,
  disabled,
  class: cls,
  label,
  children,
}: HoldButtonProps) {
  const [progress, setProgress] = useState(0);
  const frame = useRef<number | null>(null);
  const started = useRef<number | null>(null);
  const done = useRef(false);

  const stopLoop = (): void => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
  };
  useEffect(() => stopLoop, []);

  const step = (): void => {
    if (started.current === null) return;
    const f = Math.min(1, (performance.now() - started.current) / durationMs);
    setProgress(f);
    onProgress?.(f);
    if (f >= 1) {
      started.current = null;
      stopLoop();
      if (!done.current) {
        done.current = true;
        onConfirm();
      }
      return;
    }
    frame.current = requestAnimationFrame(step);
  };

  const begin = (): void => {
    if (disabled || started.current !== null) return;
    done.current = false;
    started.current = performance.now();
    frame.current = requestAnimationFrame(step);
  };
  const release = (): void => {
    if (started.current === null) return;
    started.current = null;
    stopLoop();
    if (!done.current) {
      setProgress(0);
      onProgress?.(0);
    }
  };

  return (
    <button
      type="button"
      class={`hcy-btn hcy-hold${cls ? ` ${cls}` : ''}`}
      aria-label={label}
      disabled={disabled}
      style={{ '--hcy-hold': String(progress) }}
      {...holdGesture(begin, release)}
    >
      <span class="hcy-hold__fill" aria-hidden="true" />
      <span class="hcy-hold__label">{children}</span>
    </button>
  );
}
