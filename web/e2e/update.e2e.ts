// Desktop updates end to end: a program of this build installed in a temporary folder, the
// local web host offering the next version's archive signed by minisign, the page's own
// schedule and pill doing the rest, and a restart into the new program. Also the window
// memory across a quit.
//
// Programs: the 1.1.49 build (TALMERIS_UPDATE_BUILD, default build/release) and the next
// version, that build's objects re-linked with the version 1.1.50 (its update-next/ folder,
// target talmeris_next_publication, brought up to date here; TALMERIS_UPDATE_NEXT_BUILD names
// another folder instead). Each folder's publication/ holds its signed archive and manifest
// (host/update/publish.mjs).
import { expect, test } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { createServer, type Server } from 'node:https';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { readProfile, repoRoot } from './profile';
import {
  processesRunning,
  ProgramSession,
  removeTree,
  sha256,
  startDesktop,
  waitFor,
  type Desktop,
  type Program,
} from './update-support';

const profile = readProfile();
const oldBuild = process.env.TALMERIS_UPDATE_BUILD ?? `${repoRoot}build/release`;
const nextBuild = process.env.TALMERIS_UPDATE_NEXT_BUILD ?? join(oldBuild, 'update-next');
const NEXT_VERSION = '1.1.50';

interface Publication {
  manifest: {
    version: string;
    notes: string;
    pub_date: string;
    platforms: Record<string, { signature: string; url: string }>;
  };
  archiveName: string;
  archive: Buffer;
  program: string; // sha-256 of the program inside the archive
}

test.describe.configure({ mode: 'serial' });

let work = '';
let desktop: Desktop;
let server: Server;
let serverPort = 0;
const served = new Map<string, Buffer>();
const requests = new Map<string, number>();
let oldPub: Publication;
let nextPub: Publication;
const sessions: ProgramSession[] = [];
const launched: Program[] = []; // programs started directly, without a driver

function readPublication(build: string): Publication {
  const dir = join(build, 'publication');
  const manifest = JSON.parse(readFileSync(join(dir, 'manifest.json'), 'utf8')) as Publication['manifest'];
  const entry = Object.values(manifest.platforms)[0]!;
  const archiveName = basename(new URL(entry.url).pathname);
  const unpacked = mkdtempSync(join(work, 'unpacked-'));
  execFileSync('tar', ['-xzf', join(dir, archiveName), '-C', unpacked]);
  return {
    manifest,
    archiveName,
    archive: readFileSync(join(dir, archiveName)),
    program: sha256(join(unpacked, 'Talmeris', 'talmeris')),
  };
}

/** The next version's publication, re-linked from the 1.1.49 build's objects when out of date. */
function ensureNextBuild(): void {
  if (process.env.TALMERIS_UPDATE_NEXT_BUILD) return;
  execFileSync('cmake', ['--build', oldBuild, '--target', 'talmeris_next_publication'], { stdio: 'inherit' });
}

/** Offers `pub` on the web host, its archive served from our own server (`archive` replaces its bytes). */
function publish(pub: Publication, archive: Buffer = pub.archive): void {
  // The web host answers /escritorio/<file> from HCY_DATA_DIR/updates/<file>.
  const dir = join(process.env.HCY_E2E_DATA_DIR!, 'updates');
  mkdirSync(dir, { recursive: true });
  const platforms = Object.fromEntries(
    Object.entries(pub.manifest.platforms).map(([key, entry]) => [
      key,
      { ...entry, url: `https://localhost:${serverPort}/${pub.archiveName}` },
    ]),
  );
  served.set(`/${pub.archiveName}`, archive);
  writeFileSync(join(dir, 'manifest.json'), JSON.stringify({ ...pub.manifest, platforms }));
}

/** The 1.1.49 program unpacked from its own archive into a fresh folder. */
function installOld(): { folder: string; executable: string } {
  const parent = mkdtempSync(join(work, 'installed-'));
  writeFileSync(join(parent, 'archive.tar.gz'), oldPub.archive);
  execFileSync('tar', ['-xzf', join(parent, 'archive.tar.gz'), '-C', parent]);
  rmSync(join(parent, 'archive.tar.gz'));
  return { folder: parent, executable: join(parent, 'Talmeris', 'talmeris') };
}

async function open(executable: string): Promise<ProgramSession> {
  const session = await ProgramSession.open(desktop, executable);
  sessions.push(session);
  // Listen to the page's update notices from now on.
  await session.run(
    `window.__upd = [];
     window.addEventListener('hcy-desktop-update-listo', (e) => window.__upd.push(e.detail));
     arguments[0](true);`,
  );
  return session;
}

const notices = (s: ProgramSession) =>
  s.run<Array<{ version: string; aplicada: boolean }>>(`arguments[0](window.__upd)`);
const pill = (s: ProgramSession) =>
  s.run<{ text: string; busy: string } | null>(
    `const el = document.querySelector('[data-testid="hcy-update-pill"]');
     arguments[0](el ? { text: el.textContent, busy: el.dataset.busy } : null);`,
  );
/** Presses the pill's action once this call has answered: the program may quit right away. */
const pressUpdate = (s: ProgramSession) =>
  s.run(
    `const button = document.querySelector('[data-testid="hcy-update-pill"] .hcy-upd-pill__action');
     setTimeout(() => button.click(), 50);
     arguments[0](!!button);`,
  );
/** A scheduled check run, as when the page gets focus; answers the page's time just before. */
const focusPage = (s: ProgramSession) =>
  s.run<number>(`const now = Date.now(); window.dispatchEvent(new Event('focus')); arguments[0](now);`);
/** The outcomes of the check runs that ended at or after `since` (page time), once `until` holds. */
const checksEnded = (s: ProgramSession, since: number, until: (outcomes: string[]) => boolean) =>
  waitFor(
    () =>
      s.run<string[]>(
        `arguments[1](JSON.parse(localStorage.getItem('hcy_caja_negra') || '[]')
           .filter((e) => e[2] === 'actualizacion:comprobada' && e[0] >= arguments[0])
           .map((e) => e[3]));`,
        since,
      ),
    until,
  );
const besideProgram = (folder: string) => readdirSync(folder).sort();

/** The pid of the one program running from `executable`. */
function runningPid(executable: string): number {
  const running = processesRunning(executable);
  expect(running).toHaveLength(1);
  return running[0]!.pid;
}

/** After a restart: a new process runs from the installed path; answers its pid. */
async function restartedProcess(executable: string, before: number): Promise<number> {
  const found = await waitFor(
    async () => processesRunning(executable).filter((p) => p.exe === executable && p.pid !== before),
    (list) => list.length > 0,
    60_000,
  );
  expect(found).toHaveLength(1);
  return found[0]!.pid;
}

async function stopProcess(pid: number): Promise<void> {
  process.kill(pid, 'SIGTERM');
  await waitFor(
    async () => existsSync(`/proc/${pid}`) && !readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z '),
    (alive) => !alive,
  );
}

/** The program started as a member starts it (no driver, its own web storage). */
async function startProgram(executable: string): Promise<Program> {
  const program = await desktop.launch(executable);
  launched.push(program);
  return program;
}

const x11 = (command: string, args: string[]) =>
  execFileSync(command, args, { env: { ...process.env, ...desktop.env }, encoding: 'utf8' });

/** The window of the program with this pid, as the window manager lists it. */
async function programWindow(pid: number): Promise<string> {
  const line = await waitFor(
    async () =>
      x11('wmctrl', ['-l', '-p'])
        .split('\n')
        .find((l) => l.split(/\s+/)[2] === String(pid)) ?? '',
    (l) => l !== '',
    60_000,
  );
  expect(line).not.toBe('');
  return line.split(/\s+/)[0]!;
}

const windowState = (id: string) => x11('xprop', ['-id', id, '_NET_WM_STATE']);

test.beforeAll(async ({}, info) => {
  info.setTimeout(30 * 60_000); // the next version may have to be built first
  work = mkdtempSync(join(tmpdir(), 'talmeris-update-e2e-'));
  ensureNextBuild();
  oldPub = readPublication(oldBuild);
  nextPub = readPublication(nextBuild);
  expect(oldPub.manifest.version).toBe('1.1.49');
  expect(nextPub.manifest.version).toBe(NEXT_VERSION);

  server = createServer(
    { cert: readFileSync(profile.HCY_TLS_CERT!), key: readFileSync(profile.HCY_TLS_KEY!) },
    (req, res) => {
      const path = req.url ?? '';
      requests.set(path, (requests.get(path) ?? 0) + 1);
      const body = served.get(path);
      if (!body) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'content-type': 'application/gzip', 'content-length': body.length });
      res.end(body);
    },
  );
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  serverPort = (server.address() as { port: number }).port;
  desktop = await startDesktop(join(work, 'home'));
});

// Each test's programs, a restarted one too, are gone before the next test launches its own:
// a program still holding the single-instance name would take over the next launch.
test.afterEach(async () => {
  for (const session of sessions.splice(0)) await session.close();
  for (const program of launched.splice(0)) await program.end();
  requests.clear();
});

test.afterAll(async () => {
  await desktop?.stop();
  server?.close();
  // Later desktop programs read the same web host: they find no update there.
  rmSync(join(process.env.HCY_E2E_DATA_DIR!, 'updates'), { recursive: true, force: true });
  if (work) await removeTree(work);
});

test.setTimeout(180_000);

test('a published 1.1.49 offers nothing', async () => {
  publish(oldPub);
  const { executable } = installOld();
  const s = await open(executable);
  expect((await s.bridge('app.version')).value).toBe('1.1.49');
  expect(await s.bridge('updater.check')).toEqual({ ok: true, value: null });
  const ended = await checksEnded(s, await focusPage(s), (o) => o.length > 0);
  expect(new Set(ended)).toEqual(new Set(['ninguna']));
  expect(await notices(s)).toEqual([]);
  expect(await pill(s)).toBeNull();
  expect(requests.get(`/${oldPub.archiveName}`) ?? 0).toBe(0);
});

test('manual mode shows the update, downloads nothing until asked, then installs and restarts into 1.1.50', async () => {
  const { folder, executable } = installOld();
  const s = await open(executable);
  const before = runningPid(executable);
  await s.run(`localStorage.setItem('hcy-desktop-update-pref', 'manual'); arguments[0](true);`);
  publish(nextPub);
  const since = await focusPage(s);
  const seen = await waitFor(
    () => notices(s),
    (n) => n.length > 0,
  );
  expect(seen).toEqual([{ version: NEXT_VERSION, aplicada: false }]);
  // The run that found it has ended without downloading; later runs leave a held update be.
  const ended = await checksEnded(s, since, (o) => o.includes(`encontrada ${NEXT_VERSION}`));
  expect(ended).not.toContain(`instalada ${NEXT_VERSION}`);
  const shown = await waitFor(
    () => pill(s),
    (p) => p !== null,
  );
  expect(shown?.text).toContain('Hay una versión nueva del Talmeris.');
  expect(requests.get(`/${nextPub.archiveName}`) ?? 0).toBe(0);
  expect(sha256(executable)).toBe(oldPub.program);
  expect(besideProgram(folder)).toEqual(['Talmeris']);

  await pressUpdate(s);
  const pid = await restartedProcess(executable, before);
  expect(requests.get(`/${nextPub.archiveName}`)).toBe(1);
  expect(sha256(`/proc/${pid}/exe`)).toBe(nextPub.program);
  expect(besideProgram(folder)).toEqual(['Talmeris']);
  await stopProcess(pid);
  await s.close();

  const again = await open(executable);
  expect((await again.bridge('app.version')).value).toBe(NEXT_VERSION);
  await again.run(`localStorage.removeItem('hcy-desktop-update-pref'); arguments[0](true);`);
});

test('automatic mode installs in the background and the pill only restarts, into 1.1.50', async () => {
  publish(oldPub);
  const { folder, executable } = installOld();
  const s = await open(executable);
  const before = runningPid(executable);
  publish(nextPub);
  await focusPage(s);
  const seen = await waitFor(
    () => notices(s),
    (n) => n.some((x) => x.aplicada),
    60_000,
  );
  expect(seen).toEqual([
    { version: NEXT_VERSION, aplicada: false },
    { version: NEXT_VERSION, aplicada: true },
  ]);
  // Swapped in on disk while the old program keeps running.
  expect(sha256(executable)).toBe(nextPub.program);
  expect(besideProgram(folder)).toEqual(['Talmeris']);
  expect((await s.bridge('app.version')).value).toBe('1.1.49');

  await pressUpdate(s);
  const pid = await restartedProcess(executable, before);
  expect(requests.get(`/${nextPub.archiveName}`)).toBe(1); // not downloaded again
  expect(sha256(`/proc/${pid}/exe`)).toBe(nextPub.program);
  await stopProcess(pid);
  await s.close();
  const again = await open(executable);
  expect((await again.bridge('app.version')).value).toBe(NEXT_VERSION);
});

test('a corrupted archive leaves 1.1.49 in place and the pill returns to its normal state', async () => {
  const corrupted = Buffer.from(nextPub.archive);
  const middle = corrupted.length >> 1;
  corrupted[middle] = corrupted[middle]! ^ 0x40;
  publish(nextPub, corrupted);
  const { folder, executable } = installOld();
  const s = await open(executable);
  // The automatic install fails silently: found, never applied.
  const ended = await checksEnded(s, await focusPage(s), (o) => o.includes('fallo'));
  expect(ended).toEqual(['fallo']);
  expect(requests.get(`/${nextPub.archiveName}`)).toBe(1);
  await waitFor(
    () => pill(s),
    (p) => p !== null,
  );
  expect(await notices(s)).toEqual([{ version: NEXT_VERSION, aplicada: false }]);
  expect(sha256(executable)).toBe(oldPub.program);
  expect(besideProgram(folder)).toEqual(['Talmeris']);

  // Asked from the pill: the download is refused again, the pill comes back, nothing restarts.
  await pressUpdate(s);
  const after = await waitFor(
    () => pill(s),
    (p) => p?.busy === 'false' && (requests.get(`/${nextPub.archiveName}`) ?? 0) >= 2,
  );
  expect(after).toEqual({
    text: expect.stringContaining('Hay una versión nueva del Talmeris.'),
    busy: 'false',
  });
  expect(sha256(executable)).toBe(oldPub.program);
  expect(besideProgram(folder)).toEqual(['Talmeris']);
  const check = (await s.bridge('updater.check')) as { ok: boolean; value: { rid: number } };
  const direct = await s.bridge('updater.download_and_install', { rid: check.value.rid });
  expect(direct.ok).toBe(false);
  expect(direct.error).toContain('does not match');
  expect((await s.bridge('app.version')).value).toBe('1.1.49');
});

// Driven sessions keep web storage only for the session, so the window memory is checked
// the way a member meets it: the program started normally, maximised and closed through
// the window manager, then started again.
test('quitting maximised and starting again opens maximised', async () => {
  const { executable } = installOld();
  // The page's first scheduled check tries this archive: the sign that the page runs.
  publish({ ...nextPub, archiveName: 'not-published.tar.gz' }, Buffer.alloc(0));
  served.delete('/not-published.tar.gz');

  const first = await startProgram(executable);
  const window1 = await programWindow(first.pid);
  await waitFor(
    async () => requests.get('/not-published.tar.gz') ?? 0,
    (n) => n > 0,
    60_000,
  );
  x11('wmctrl', ['-i', '-r', window1, '-b', 'add,maximized_vert,maximized_horz']);
  expect(
    await waitFor(
      async () => windowState(window1),
      (st) => st.includes('_NET_WM_STATE_MAXIMIZED_HORZ'),
    ),
  ).toContain('_NET_WM_STATE_MAXIMIZED_VERT');
  await new Promise((r) => setTimeout(r, 2_000)); // the page stores after the resize
  x11('wmctrl', ['-i', '-c', window1]);
  await first.whenExited;

  const second = await startProgram(executable);
  const window2 = await programWindow(second.pid);
  const state = await waitFor(
    async () => windowState(window2),
    (st) => st.includes('_NET_WM_STATE_MAXIMIZED_HORZ'),
  );
  expect(state).toContain('_NET_WM_STATE_MAXIMIZED_HORZ');
  expect(state).toContain('_NET_WM_STATE_MAXIMIZED_VERT');
  expect(state).not.toContain('_NET_WM_STATE_FULLSCREEN');
  x11('wmctrl', ['-i', '-c', window2]);
  await second.whenExited;
});
