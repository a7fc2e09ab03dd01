// Desktop updates and window memory, as the entry module and the screens use them.
export {
  checkForUpdate,
  currentUpdate,
  forgetUpdate,
  installAndRestart,
  installUpdate,
  publishUpdate,
  restartProgram,
  setUpdateMode,
  updateMode,
  UPDATE_PREF_KEY,
} from './updater';
export type { FoundUpdate, InstallProgress, UpdateMode, UpdateRecord } from './updater';
export { startUpdateScheduler } from './schedule';
export { restoreWindowState, WINDOW_STATE_KEY } from './windowMemory';
