// Work that must not slow the first paint: it waits for the next frame, then for the browser to
// be idle (at most 3 s), or 1.4 s where idle callbacks do not exist (WebKit).

/** Runs `fn` after the next paint once the page is idle; the answer cancels it. */
export function whenIdle(fn: () => void): () => void {
  let cancel = () => {};
  const frame = requestAnimationFrame(() => {
    if (typeof requestIdleCallback === 'function') {
      const id = requestIdleCallback(fn, { timeout: 3000 });
      cancel = () => cancelIdleCallback(id);
    } else {
      const id = setTimeout(fn, 1400);
      cancel = () => clearTimeout(id);
    }
  });
  cancel = () => cancelAnimationFrame(frame);
  return () => cancel();
}
