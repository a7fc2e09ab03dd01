// Follows the theme's light appearance through the class the theme service keeps on
// the document element, so the shell needs nothing else from it.
import { useEffect, useState } from 'preact/hooks';

function isLight(): boolean {
  try {
    return document.documentElement.classList.contains('hcy-light');
  } catch {
    return false;
  }
}

export function useLightTheme(): boolean {
  const [light, setLight] = useState(isLight);
  useEffect(() => {
    setLight(isLight());
    let observer: MutationObserver | null = null;
    try {
      observer = new MutationObserver(() => setLight(isLight()));
      observer.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
    } catch {
      /* no observer: the appearance stays as it was at mount */
    }
    return () => observer?.disconnect();
  }, []);
  return light;
}
