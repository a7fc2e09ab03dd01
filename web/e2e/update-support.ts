// Helpers of the update tests: the desktop harness they share with the other desktop tests,
// file digests, and the processes running a given executable.
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';

export {
  freePort,
  ProgramSession,
  removeTree,
  startDesktop,
  waitFor,
  type Desktop,
  type Program,
} from './desktopProgram';

export function sha256(file: string): string {
  return createHash('sha256').update(readFileSync(file)).digest('hex');
}

/** Processes whose executable is `path` (a replaced file reads as "<path> (deleted)"). */
export function processesRunning(path: string): Array<{ pid: number; exe: string }> {
  const out: Array<{ pid: number; exe: string }> = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const exe = readlinkSync(`/proc/${entry}/exe`);
      if (exe === path || exe === `${path} (deleted)`) out.push({ pid: Number(entry), exe });
    } catch {
      /* gone, or not ours */
    }
  }
  return out;
}
