// Starts the local services with a fresh data folder for the browser tests and stops
// them afterwards, with anything else the run started that is still running.
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { endTagged, RUN_TAG } from './desktopProgram';
import { readProfile, repoRoot } from './profile';

async function waitForServices(origin: string, deadline: number): Promise<void> {
  const { request } = await import('node:https');
  const ca = readFileSync(readProfile().HCY_TLS_CERT!);
  while (Date.now() < deadline) {
    const up = await new Promise<boolean>((resolve) => {
      const req = request(`${origin}/`, { ca, method: 'GET' }, (res) => {
        res.resume();
        resolve(true);
      });
      req.on('error', () => resolve(false));
      req.end();
    });
    if (up) return;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`local services did not answer at ${origin}`);
}

export default async function globalSetup(): Promise<() => Promise<void>> {
  const profile = readProfile();
  // Inherited by the workers and everything they start: the teardown's last sweep.
  const run = randomUUID();
  process.env[RUN_TAG] = run;
  const dataDir = mkdtempSync(join(tmpdir(), 'talmeris-e2e-'));
  process.env.HCY_E2E_DATA_DIR = dataDir;
  const services = spawn(`${repoRoot}build/release/services/talmeris-services`, [], {
    env: { ...process.env, ...profile, HCY_DATA_DIR: dataDir },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  const exited = new Promise<never>((_, reject) =>
    services.once('exit', (code) => reject(new Error(`local services exited with ${code}`))),
  );
  await Promise.race([waitForServices(profile.HCY_PUBLIC_WEB_ORIGIN!, Date.now() + 20_000), exited]);
  return async () => {
    await endTagged(RUN_TAG, run);
    rmSync(dataDir, { recursive: true, force: true });
  };
}
