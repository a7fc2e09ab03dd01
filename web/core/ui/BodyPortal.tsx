// Draws its children straight into <body>, out of every stacking context of the page that holds
// it, with Preact's own `render` into a host element: preact/compat's createPortal would bring
// compat to the first screen for the tab bar's sign-out target. The children form a root of
// their own, so they see no Preact context of their drawer (the page uses none).
import { render, type ComponentChildren } from 'preact';
import { useLayoutEffect, useState } from 'preact/hooks';

export function BodyPortal({ children }: { children?: ComponentChildren }) {
  const [host] = useState(() => {
    const el = document.createElement('div');
    // The host box takes no part in layout: its children lay out as direct children of <body>.
    el.style.display = 'contents';
    return el;
  });
  useLayoutEffect(() => {
    document.body.appendChild(host);
    return () => {
      render(null, host);
      host.remove();
    };
  }, []);
  // Every draw of the holder redraws the children in their root, before the browser paints.
  useLayoutEffect(() => render(<>{children}</>, host));
  return null;
}
