// Whether the Radar view lies under another tab: the shell then marks the layer that holds it
// inert and hidden from assistive technology.
import { useEffect, useState, type MutableRef } from 'preact/hooks';

export function isCovered(el: Element | null): boolean {
  return !!el && !!el.closest('[inert], [aria-hidden="true"]');
}

/** Follows the marks on the view's ancestors, so what waits for the Radar to show can act then. */
export function useCovered(ref: MutableRef<HTMLElement | null>): boolean {
  const [covered, setCovered] = useState(false);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const read = () => setCovered(isCovered(el));
    read();
    const observer = new MutationObserver(read);
    for (let up = el.parentElement; up; up = up.parentElement) {
      observer.observe(up, { attributes: true, attributeFilter: ['inert', 'aria-hidden'] });
    }
    return () => observer.disconnect();
  }, []);
  return covered;
}
