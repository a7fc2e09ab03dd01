// Keeps --hcy-app-h equal to the window's inner height, and after orientation changes or
// a return to the page forces one repaint: some web views come back with a stale layout
// or an unpainted compositing layer until something moves.

const UNDO_AFTER_MS = 140;
const REMEASURE_MS = [80, 300, 700];

export function startViewportKeeper(win: Window = window): () => void {
  const doc = win.document;
  const measure = (): void => {
    try {
      doc.documentElement.style.setProperty('--hcy-app-h', `${win.innerHeight}px`);
    } catch {
      /* ignored */
    }
  };

  const repaint = (): void => {
    try {
      const root = doc.getElementById('root');
      const layers = [...doc.body.children].filter((el): el is HTMLElement => el instanceof HTMLElement);
      if (root && !layers.includes(root)) layers.unshift(root);
      const saved = layers.map((el) => el.style.transform);
      const savedMin = root?.style.minHeight ?? '';
      if (root) root.style.minHeight = `${win.innerHeight}px`;
      for (const el of layers) el.style.transform = `${el.style.transform} translateZ(0)`.trim();
      let undone = false;
      const undo = (): void => {
        if (undone) return;
        undone = true;
        layers.forEach((el, i) => (el.style.transform = saved[i] ?? ''));
        if (root) root.style.minHeight = savedMin;
        measure();
        win.dispatchEvent(new Event('resize'));
        for (const ms of REMEASURE_MS) win.setTimeout(measure, ms);
      };
      win.requestAnimationFrame(undo);
      win.setTimeout(undo, UNDO_AFTER_MS);
    } catch {
      /* ignored */
    }
  };

  const onVisible = (): void => {
    if (doc.visibilityState === 'visible') repaint();
  };

  measure();
  win.addEventListener('resize', measure);
  win.addEventListener('orientationchange', repaint);
  win.addEventListener('pageshow', repaint);
  doc.addEventListener('visibilitychange', onVisible);
  return () => {
    win.removeEventListener('resize', measure);
    win.removeEventListener('orientationchange', repaint);
    win.removeEventListener('pageshow', repaint);
    doc.removeEventListener('visibilitychange', onVisible);
  };
}
