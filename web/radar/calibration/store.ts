// The calibration tab's data: the protocol library (public, per language) and the member's
// progress on each tome, with the optimistic toggle. Nothing here throws into a screen.
import { effect, signal } from '@preact/signals';
import { gateway } from '../../core/gateway/client';
import { getLang, onLangChange } from '../../core/i18n';
import { sleep } from '../../core/sleep';
import { radarController } from '../radarState';
import {
  loadLibraryWithRetries,
  parseProgress,
  toggleProgress,
  type LibraryRow,
  type ProgressRow,
} from './rules';

export const library = signal<LibraryRow[]>([]);
export const progress = signal<ProgressRow[]>([]);
export const libraryLoaded = signal(false);

let librarySeq = 0;
let progressSeq = 0;

export async function loadLibrary(): Promise<void> {
  const seq = ++librarySeq;
  const lang = getLang();
  const rows = await loadLibraryWithRetries(
    () => gateway.rpc('get_libreria_protocolos', { p_lang: lang }),
    sleep,
    () => seq === librarySeq,
  );
  if (seq !== librarySeq) return;
  if (rows) library.value = rows;
  libraryLoaded.value = true;
}

export async function loadProgress(memberId: string | null): Promise<void> {
  const seq = ++progressSeq;
  if (!memberId) {
    progress.value = [];
    return;
  }
  const answer = await gateway.action('get_my_active_protocols', {
    p_lang: getLang(),
  });
  if (seq !== progressSeq || answer === null) return;
  progress.value = parseProgress(answer);
}

/** Flips one anchoring at once on screen, then tells the server; the screen keeps the flip. */
export function toggleAnchoring(tomeId: string, taskId: string): void {
  progressSeq++; // an older progress answer must not undo the flip
  progress.value = toggleProgress(progress.value, tomeId, taskId);
  void gateway
    .action('toggle_my_protocol_tarea', {
      p_protocolo_id: tomeId,
      p_tarea_id: taskId,
    })
    .then((answer) => {
      if (answer === null) console.warn('[Calibracion] toggle persist fail:', 'no answer');
    })
    .catch((err: unknown) => console.warn('[Calibracion] toggle persist fail:', err));
}

let started = false;

/** Follows the member: the library on start and on every member change, progress with every data load. */
export function startCalibrationData(): void {
  if (started) return;
  started = true;
  const radar = radarController();
  let lastMember: string | null | undefined;
  effect(() => {
    const id = radar.memberId.value;
    void radar.history.value; // every load of the member's data
    const memberChanged = id !== lastMember;
    lastMember = id;
    if (memberChanged) void loadLibrary();
    void loadProgress(id);
  });
  onLangChange(() => {
    void loadLibrary();
    void loadProgress(radar.memberId.value);
  });
}
