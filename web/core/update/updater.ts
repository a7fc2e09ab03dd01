// The page's side of desktop updates: the mode, checking, installing with progress, the
// one update record the page holds, and restarting. Outside the desktop program every
// operation does nothing and answers nothing.
import { invoke, isDesktop, listen } from '../desktop';
import { emit } from '../events';
import { lsGet, lsSet } from '../storage';

export type UpdateMode = 'auto' | 'manual';

/** Progress of an install, a fraction from 0 to 1. */
export type InstallProgress = (fraction: number) => void;

/** An update found by a check. */
export interface FoundUpdate {
  version: string;
  notes: string | null;
  date: string | null;
  /** Downloads, verifies and installs it; rejects with the updater's reason. */
  install(progress?: InstallProgress): Promise<void>;
}

/** The update the page knows of: found (applied false) or installed (applied true). */
export interface UpdateRecord {
  version: string;
  applied: boolean;
  /** The updater's handle while not applied. */
  pending?: FoundUpdate;
}

export const UPDATE_PREF_KEY = 'hcy-desktop-update-pref';
/** Native event with the download's steps: {rid, event, data}. */
export const DOWNLOAD_EVENT = 'updater://download';

interface CheckAnswer {
  rid: number;
  version: string;
  notes?: string | null;
  date?: string | null;
}

interface DownloadEvent {
  rid?: number;
  event?: 'Started' | 'Progress' | 'Finished';
  data?: { contentLength?: number; chunkLength?: number };
}

let record: UpdateRecord | null = null;

export function updateMode(): UpdateMode {
  return lsGet(UPDATE_PREF_KEY) === 'manual' ? 'manual' : 'auto';
}

export function setUpdateMode(mode: UpdateMode): void {
  if (!isDesktop()) return;
  lsSet(UPDATE_PREF_KEY, mode === 'manual' ? 'manual' : 'auto');
}

/** Asks the updater for a newer version; null when there is none. Rejects on failure. */
export async function checkForUpdate(): Promise<FoundUpdate | null> {
  if (!isDesktop()) return null;
  const answer = await invoke<CheckAnswer | null>('updater.check', {});
  if (!answer || typeof answer.version !== 'string' || typeof answer.rid !== 'number') return null;
  const rid = answer.rid;
  return {
    version: answer.version,
    notes: typeof answer.notes === 'string' ? answer.notes : null,
    date: typeof answer.date === 'string' ? answer.date : null,
    install: (progress) => downloadAndInstall(rid, progress),
  };
}

/** Progress fractions from the download's steps, by the length the server announced. */
export function progressTracker(report: InstallProgress): (step: DownloadEvent) => void {
  let total = 0;
  let received = 0;
  return (step) => {
    try {
      if (step.event === 'Started') {
        total = Number(step.data?.contentLength) || 0;
        received = 0;
      } else if (step.event === 'Progress') {
        received += Number(step.data?.chunkLength) || 0;
        if (total > 0) report(Math.min(1, received / total));
      } else if (step.event === 'Finished') {
        report(1);
      }
    } catch {
      /* a failing progress display must not stop the install */
    }
  };
}

async function downloadAndInstall(rid: number, progress?: InstallProgress): Promise<void> {
  let stop: (() => void) | undefined;
  if (progress) {
    const track = progressTracker(progress);
    // Listening first, so the "Started" step is not missed.
    stop = await listen<DownloadEvent>(DOWNLOAD_EVENT, (step) => {
      if (step && step.rid === rid) track(step);
    }).catch(() => undefined);
  }
  try {
    await invoke('updater.download_and_install', { rid });
  } finally {
    stop?.();
  }
}

/** Downloads and installs a found update; the progress callback gets fractions. */
export async function installUpdate(found: FoundUpdate, progress?: InstallProgress): Promise<void> {
  if (!isDesktop()) return;
  await found.install(progress);
}

/** Holds the update as the page's record and tells every screen. */
export function publishUpdate(found: FoundUpdate, applied: boolean): void {
  if (!isDesktop()) return;
  record = applied
    ? { version: found.version, applied: true }
    : { version: found.version, applied: false, pending: found };
  emit('hcy-desktop-update-listo', { version: found.version, aplicada: applied });
}

/** The member dismissed the update: the next check finds it again. */
export function forgetUpdate(): void {
  if (!isDesktop()) return;
  record = null;
}

export function currentUpdate(): UpdateRecord | null {
  return isDesktop() ? record : null;
}

export async function restartProgram(): Promise<void> {
  if (!isDesktop()) return;
  await invoke('process.restart', {});
}

/** Installs the recorded update if it is not installed yet, then restarts. */
export async function installAndRestart(progress?: InstallProgress): Promise<void> {
  if (!isDesktop()) return;
  const current = record;
  if (current && !current.applied && current.pending) await installUpdate(current.pending, progress);
  await restartProgram();
}
