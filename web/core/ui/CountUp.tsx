import { useEffect, useRef, useState } from 'preact/hooks';
import { localeTag, useT } from '../i18n';

export interface CountUpProps {
  value: number;
  durationMs?: number;
  decimals?: number;
  class?: string;
}

const easeOut = (x: number): number => 1 - Math.pow(1 - x, 3);

/** A number that counts from its previous value to the new one, formatted for the locale. */
export function CountUp({ value, durationMs = 900, decimals = 0, class: cls }: CountUpProps) {
  useT(); // re-format on language change
  const [shown, setShown] = useState(value);
  const from = useRef(value);
  useEffect(() => {
    const start = performance.now();
    const origin = from.current;
    let id = 0;
    const tick = (): void => {
      const f = Math.min(1, (performance.now() - start) / durationMs);
      const v = origin + (value - origin) * easeOut(f);
      from.current = v;
      setShown(v);
      if (f < 1) id = requestAnimationFrame(tick);
    };
    id = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(id);
  }, [value, durationMs]);
  const text = new Intl.NumberFormat(localeTag(), {
    minimumFractionDigits: decimals,
    maximumFractionDigits: decimals,
  }).format(shown);
  return <span class={`hcy-num${cls ? ` ${cls}` : ''}`}>{text}</span>;
}
