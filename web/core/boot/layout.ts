// Narrow or wide layout. The desktop window's minimum size always gives the wide one.
import { useEffect, useState } from 'preact/hooks';

export type Layout = 'narrow' | 'wide';

const PHONE_UA = /iPhone|iPod|Android.*Mobile/i;

export function chooseLayout(userAgent: string, width: number | undefined, height: number | undefined): Layout {
  const w = width || 1024;
  const h = height || 1024;
  if (PHONE_UA.test(userAgent)) return 'narrow';
  return w <= 768 || h <= 600 ? 'narrow' : 'wide';
}

function current(): Layout {
  try {
    return chooseLayout(navigator.userAgent, window.innerWidth, window.innerHeight);
  } catch {
    return 'wide';
  }
}

/** The layout, re-evaluated on every resize and orientation change. */
export function useLayout(): Layout {
  const [layout, setLayout] = useState<Layout>(current);
  useEffect(() => {
    const update = (): void => setLayout(current());
    window.addEventListener('resize', update);
    window.addEventListener('orientationchange', update);
    return () => {
      window.removeEventListener('resize', update);
      window.removeEventListener('orientationchange', update);
    };
  }, []);
  return layout;
}
