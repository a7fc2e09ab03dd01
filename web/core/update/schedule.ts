// The update schedule: checks 4 s, 20 s and 60 s after start, every 10 minutes, and
// whenever the page or the window comes back into view or focus. A run does nothing
// while the page holds an update record; failures are silent and retried by the next run.
// Each run that asked the updater leaves its outcome in the black box, so that a run which
// found nothing can be told from one that has not ended.
import { record } from '../blackbox';
import { isDesktop, listen } from '../desktop';
import { checkForUpdate, currentUpdate, installUpdate, publishUpdate, updateMode } from './updater';

const FOCUS_EVENT = 'window://focus-changed';
const LATER_RUNS_MS = [4_000, 20_000, 60_000];
const EVERY_MS = 10 * 60_000;

let started = false;
let running = false;

/** One check run: check, publish, and in automatic mode install in the background. */
export async function runScheduledCheck(): Promise<void> {
  if (running || currentUpdate()) return;
  running = true;
  let outcome = 'ninguna';
  try {
    const found = await checkForUpdate();
    if (!found || currentUpdate()) return;
    publishUpdate(found, false);
    outcome = `encontrada ${found.version}`;
    if (updateMode() === 'auto') {
      await installUpdate(found);
      publishUpdate(found, true);
      outcome = `instalada ${found.version}`;
    }
  } catch {
    outcome = 'fallo'; // silent: the next trigger tries again
  } finally {
    running = false;
    record('actualizacion:comprobada', outcome);
  }
}

/**
 * Starts the schedule once (later calls do nothing); `firstDelay` adds an earlier first
 * run. Answers the function that stops it.
 */
export function startUpdateScheduler(firstDelay = 4_000): () => void {
  if (started || !isDesktop()) return () => {};
  started = true;
  const run = (): void => void runScheduledCheck();
  const delays = firstDelay === LATER_RUNS_MS[0] ? LATER_RUNS_MS : [firstDelay, ...LATER_RUNS_MS];
  const timers = delays.map((delay) => setTimeout(run, delay));
  const every = setInterval(run, EVERY_MS);
  const onVisible = (): void => {
    if (document.visibilityState === 'visible') run();
  };
  try {
    document.addEventListener('visibilitychange', onVisible);
    window.addEventListener('focus', run);
  } catch {
    /* no document */
  }
  let stopped = false;
  let unlisten: (() => void) | undefined;
  listen<{ focused?: boolean }>(FOCUS_EVENT, (payload) => {
    if (payload && payload.focused) run();
  }).then(
    (stop) => (stopped ? stop() : (unlisten = stop)),
    () => undefined,
  );
  return () => {
    stopped = true;
    timers.forEach(clearTimeout);
    clearInterval(every);
    unlisten?.();
    try {
      document.removeEventListener('visibilitychange', onVisible);
      window.removeEventListener('focus', run);
    } catch {
      /* no document */
    }
    started = false;
  };
}
