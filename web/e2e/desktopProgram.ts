// Driving the real desktop program in end-to-end tests: a virtual display with a window
// manager and a session bus, XDG folders in a temporary home, the program started here with
// its log kept, and WebKit's own WebDriver attached to it once it is up (the program lets a
// driver in only when started with --automation). Nothing in the program is there for the
// tests; the checks go through the page and its bridge as the application does.
//
// The program is single-instance over D-Bus: a launch while another instance holds the name
// hands over to it and exits. So a launch first checks that the name is free, counts as up
// only once it owns the name and shows its window, and every program is confirmed gone
// (with what it started, a restarted program too) before the next one starts.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { closeSync, existsSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { readProfile, repoRoot } from './profile';

/** The program the desktop tests drive (TALMERIS_BIN overrides the release build). */
export const programPath = process.env.TALMERIS_BIN ?? `${repoRoot}build/release/host/talmeris`;
/** The name the program owns on its session bus while it runs. */
export const applicationId = readProfile().HCY_APP_IDENTIFIER!;

// Every process the harness starts carries these in its environment, and so does whatever
// those start (web processes, a restarted program, a second launch): teardown ends by them.
/** Set once for the whole run by the global set-up. */
export const RUN_TAG = 'TALMERIS_E2E_RUN';
const DESKTOP_TAG = 'TALMERIS_E2E_DESKTOP';
const PROGRAM_TAG = 'TALMERIS_E2E_PROGRAM';
let tags = 0;
const newTag = () => `${process.pid}.${++tags}.${Date.now().toString(36)}`;

const run = promisify(execFile);

export interface Program {
  pid: number;
  /** The environment of a helper that belongs to this program and ends with it. */
  companionEnv: NodeJS.ProcessEnv;
  /** What the program (and a program it restarted into) wrote so far. */
  log(): string;
  exited(): boolean;
  whenExited: Promise<void>;
  /** Ends the program and everything it started, and confirms they are gone and the name free. */
  end(): Promise<void>;
}

export interface Desktop {
  /** What this desktop's processes run with, on top of the test's own environment. */
  env: NodeJS.ProcessEnv;
  /**
   * Starts `binary` and resolves once it owns the single-instance name and `up` holds (by
   * default: its window is shown).
   */
  launch(binary?: string, options?: LaunchOptions): Promise<Program>;
  /** The pid owning the single-instance name on this desktop's bus, or null. */
  nameOwner(): Promise<number | null>;
  /** Ends every process of this desktop (display, bus, programs) and confirms they are gone. */
  stop(): Promise<void>;
}

export interface LaunchOptions {
  args?: string[];
  env?: NodeJS.ProcessEnv;
  up?: (pid: number) => Promise<boolean>;
}

/** A program that ended while a test still talked to it; carries its log. */
export class ProgramExited extends Error {}

/**
 * Removes a test's folder. The web view's helper processes may still be writing their caches
 * into it for a moment after the program ends, so each attempt removes the whole tree again.
 */
export async function removeTree(dir: string): Promise<void> {
  for (let attempt = 1; ; attempt++) {
    try {
      rmSync(dir, { recursive: true, force: true });
      return;
    } catch (err) {
      if (attempt >= 20) throw err;
      await new Promise((r) => setTimeout(r, 500));
    }
  }
}

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createNetServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

/**
 * Probes until `accept` holds or `ms` pass; answers the last value. A probe that fails
 * (the window is changing state, the page is still loading) is tried again, unless the
 * program it talks to has exited.
 */
export async function waitFor<T>(
  probe: () => Promise<T>,
  accept: (value: T) => boolean,
  ms = 30_000,
): Promise<T> {
  const deadline = Date.now() + ms;
  for (;;) {
    let value: T | undefined;
    let failure: unknown;
    let failed = false;
    try {
      value = await probe();
    } catch (err) {
      if (err instanceof ProgramExited) throw err;
      failed = true;
      failure = err;
    }
    if (!failed && accept(value as T)) return value as T;
    if (Date.now() >= deadline) {
      if (failed) throw failure;
      return value as T;
    }
    await new Promise((r) => setTimeout(r, 200));
  }
}

/** The environment of a live process (none for one that is gone or a zombie). */
function environment(pid: number): Buffer {
  try {
    return Buffer.concat([Buffer.from([0]), readFileSync(`/proc/${pid}/environ`)]);
  } catch {
    return Buffer.alloc(0);
  }
}

const hasTag = (pid: number, name: string, value: string) =>
  environment(pid).includes(Buffer.from(`\0${name}=${value}\0`));

/** Live processes whose environment has `name=value`. */
export function processesTagged(name: string, value: string): number[] {
  return readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry) && Number(entry) !== process.pid)
    .map(Number)
    .filter((pid) => hasTag(pid, name, value));
}

function describe(pid: number): string {
  try {
    return `${pid} (${readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ').trim()})`;
  } catch {
    return `${pid} (gone)`;
  }
}

/** Ends every process tagged `name=value`: SIGTERM, then SIGKILL for what is left; throws if any remain. */
export async function endTagged(name: string, value: string): Promise<void> {
  const find = async () => processesTagged(name, value);
  let left = await find();
  for (const signal of ['SIGTERM', 'SIGKILL'] as const) {
    for (const pid of left) {
      try {
        process.kill(pid, signal);
      } catch {
        /* already gone */
      }
    }
    left = await waitFor(find, (l) => l.length === 0, 10_000);
    if (left.length === 0) return;
  }
  throw new Error(`still running after SIGKILL: ${left.map(describe).join(', ')}`);
}

/** Starts a helper and resolves with the first line it writes on the given stream. */
function startWithFirstLine(
  env: NodeJS.ProcessEnv,
  command: string,
  args: string[],
  fd: 1 | 3,
): Promise<string> {
  const stdio: ('ignore' | 'pipe')[] =
    fd === 1 ? ['ignore', 'pipe', 'ignore'] : ['ignore', 'ignore', 'ignore', 'pipe'];
  const child = spawn(command, args, { stdio, env: { ...process.env, ...env } });
  return new Promise((resolve, reject) => {
    const stream = child.stdio[fd] as NodeJS.ReadableStream;
    let text = '';
    stream.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      const line = text.indexOf('\n');
      if (line >= 0) resolve(text.slice(0, line).trim());
    });
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`${command} exited with ${code}`)));
  });
}

/** Xvfb (a display number of its own), openbox and a session bus; XDG folders under `home`. */
export async function startDesktop(home: string): Promise<Desktop> {
  const tag = newTag();
  const env: NodeJS.ProcessEnv = {
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_RUNTIME_DIR: home,
    GDK_BACKEND: 'x11',
    [DESKTOP_TAG]: tag,
  };
  const x11 = async (command: string, args: string[]) =>
    (await run(command, args, { env: { ...process.env, ...env }, encoding: 'utf8' })).stdout;

  async function nameOwner(): Promise<number | null> {
    try {
      const answer = await x11('gdbus', [
        'call',
        '--session',
        '--dest=org.freedesktop.DBus',
        '--object-path=/org/freedesktop/DBus',
        '--method=org.freedesktop.DBus.GetConnectionUnixProcessID',
        applicationId,
      ]);
      return Number(/uint32 (\d+)/.exec(answer)![1]);
    } catch (err) {
      if (String((err as { stderr?: string }).stderr).includes('NameHasNoOwner')) return null;
      throw err;
    }
  }

  const hasWindow = async (pid: number) =>
    (await x11('wmctrl', ['-l', '-p'])).split('\n').some((l) => l.split(/\s+/)[2] === String(pid));

  let launches = 0;
  async function launch(
    binary = programPath,
    { args = [], env: extra = {}, up: isUp = hasWindow }: LaunchOptions = {},
  ): Promise<Program> {
    const holder = await nameOwner();
    if (holder !== null)
      throw new Error(
        `${applicationId} is still owned by ${describe(holder)}: a program of an earlier step runs`,
      );
    const programTag = newTag();
    const logPath = join(home, `program-${++launches}.log`);
    const logFd = openSync(logPath, 'a');
    let child: ChildProcess;
    try {
      child = spawn(binary, args, {
        stdio: ['ignore', logFd, logFd],
        env: { ...process.env, ...env, ...extra, [PROGRAM_TAG]: programTag },
      });
    } finally {
      closeSync(logFd);
    }
    let exitCode: string | null = null;
    const whenExited = new Promise<void>((resolve) =>
      child.once('exit', (code, signal) => {
        exitCode = signal ?? String(code);
        resolve();
      }),
    );
    const log = () => (existsSync(logPath) ? readFileSync(logPath, 'utf8') : '');
    const program: Program = {
      pid: child.pid!,
      companionEnv: { ...process.env, ...env, [PROGRAM_TAG]: programTag },
      log,
      exited: () => exitCode !== null,
      whenExited,
      end: async () => {
        await endTagged(PROGRAM_TAG, programTag);
        // The bus lets go of the name once it sees the owner's connection close.
        const ours = (owner: number | null) =>
          owner !== null && (environment(owner).length === 0 || hasTag(owner, PROGRAM_TAG, programTag));
        const owner = await waitFor(nameOwner, (o) => !ours(o), 10_000);
        if (ours(owner))
          throw new Error(`${applicationId} is still owned by ${describe(owner!)} after the program ended`);
      },
    };
    const up = await waitFor(
      async () => {
        if (program.exited())
          throw new ProgramExited(
            `${binary} ${args.join(' ')} exited (${exitCode}) before it was up; its log:\n${log()}`,
          );
        return (await nameOwner()) === program.pid && (await isUp(program.pid));
      },
      (ok) => ok,
      60_000,
    );
    if (!up) {
      await program.end();
      throw new Error(`${binary} was not up within 60 s; its log:\n${log()}`);
    }
    return program;
  }

  try {
    const display = await startWithFirstLine(
      env,
      'Xvfb',
      ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
      3,
    );
    env.DISPLAY = `:${display}`;
    // A real window manager, so that full screen and the window's frame behave as on a desktop.
    await startWithFirstLine(env, 'openbox', ['--sm-disable', '--startup', 'echo ready'], 1);
    env.DBUS_SESSION_BUS_ADDRESS = await startWithFirstLine(
      env,
      'dbus-daemon',
      ['--session', '--nofork', '--print-address=1'],
      1,
    );
    return { env, launch, nameOwner, stop: () => endTagged(DESKTOP_TAG, tag) };
  } catch (err) {
    await endTagged(DESKTOP_TAG, tag);
    throw err;
  }
}

/** One running program, driven through a WebDriver session. */
export class ProgramSession {
  private constructor(
    readonly program: Program,
    private readonly driver: string,
    readonly id: string,
  ) {}

  /** Starts `binary`, attaches a driver once it is up, and waits until the page's frame is ready. */
  static async open(desktop: Desktop, binary = programPath): Promise<ProgramSession> {
    // The program's inspector server is where the driver reaches it; a driven program shows
    // its window once the session asks for it, so it is up when that server listens.
    const inspector = await freePort();
    const program = await desktop.launch(binary, {
      args: ['--automation'],
      env: { WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
      up: async () => listening(inspector),
    });
    try {
      // The driver is one of the program's processes: it ends with the program.
      const port = await freePort();
      spawn('WebKitWebDriver', [`--port=${port}`, `--target=127.0.0.1:${inspector}`], {
        stdio: 'ignore',
        env: program.companionEnv,
      });
      const driver = `http://127.0.0.1:${port}`;
      const up = await waitFor(
        () => {
          if (program.exited()) throw exitedError(program);
          return fetch(`${driver}/status`).then(
            (r) => r.ok,
            () => false,
          );
        },
        (ok) => ok,
        10_000,
      );
      if (!up) throw new Error('WebKitWebDriver did not answer');
      const created = await call<{ sessionId: string }>(driver, 'POST', '/session', {
        capabilities: { alwaysMatch: {} },
      }).catch((err: unknown) => {
        throw program.exited() ? exitedError(program) : err;
      });
      const session = new ProgramSession(program, driver, created.sessionId);
      await session.frameReady();
      return session;
    } catch (err) {
      await program.end();
      throw err;
    }
  }

  private async frameReady(): Promise<void> {
    const ready = await waitFor(
      () => this.run<boolean>(`arguments[0](!!document.querySelector('[data-hcy-frame="ready"]'))`),
      (r) => r,
    );
    if (!ready)
      throw new Error(
        `the page's frame was not ready within 30 s; the program's log:\n${this.program.log()}`,
      );
  }

  /** A command of this session: `path` is relative to /session/<id>. */
  async command<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    try {
      return await call<T>(this.driver, method, `/session/${this.id}${path}`, body);
    } catch (err) {
      throw this.program.exited() ? exitedError(this.program) : err;
    }
  }

  /** Runs a script in the page; it gets `done(value)` as its last argument. */
  run<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.command<T>('POST', '/execute/async', { script, args });
  }

  /** A native call through the page bridge: {ok, value} or {ok: false, error}. */
  bridge(op: string, args?: object): Promise<{ ok: boolean; value?: unknown; error?: string }> {
    return this.run(
      `const [op, args, done] = arguments;
       window.__talmerisBridge.invoke(op, args).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error: String(error) }));`,
      op,
      args ?? {},
    );
  }

  // The driver cannot synthesise input for a GTK 4 web view ("unsupported operation"), so
  // clicks and typing happen in the page: only on an element a user could reach (shown, and
  // on top at its centre), with the events the application listens to.

  /** Clicks the first element matching `css` once it is shown and not covered (waits up to 10 s). */
  async click(css: string): Promise<void> {
    const attempt = () =>
      this.run<string | null>(
        `const [css, done] = arguments;
         const el = document.querySelector(css);
         if (!el) return done('no element ' + css);
         el.scrollIntoView({ block: 'center' });
         const r = el.getBoundingClientRect();
         const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
         if (!r.width || !r.height || !top || !(el === top || el.contains(top)))
           return done(css + ' is hidden or covered');
         el.click();
         done(null);`,
        css,
      );
    const error = await waitFor(attempt, (e) => e === null, 10_000);
    if (error) throw new Error(error);
  }

  /** Types `text` into the first field matching `css` (focus, value, input event). */
  async type(css: string, text: string): Promise<void> {
    const error = await this.run<string | null>(
      `const [css, text, done] = arguments;
       const el = document.querySelector(css);
       if (!el) return done('no element ' + css);
       el.focus();
       el.value = el.value + text;
       el.dispatchEvent(new Event('input', { bubbles: true }));
       done(null);`,
      css,
      text,
    );
    if (error) throw new Error(error);
  }

  /** Signs `member` in as the page keeps a session (terms accepted, Spanish), and answers the page's member id. */
  async signIn(member: { clientToken: string }): Promise<string | null> {
    await this.run(
      `localStorage.setItem('hcy_terms_accepted', '1');
       localStorage.setItem('hcy-lang', 'es');
       localStorage.setItem('__clerk_client_jwt', arguments[0]);
       arguments[1](null);`,
      member.clientToken,
    );
    await this.reload();
    return waitFor(
      () => this.run<string | null>(`arguments[0](window.Clerk?.user?.id ?? null)`),
      (id) => !!id,
      45_000,
    );
  }

  /** Reloads the page and waits until its frame is ready again. */
  async reload(): Promise<void> {
    await this.command('POST', '/refresh', {});
    await this.frameReady();
  }

  /** Ends the session and the program (with a program it restarted into), confirmed gone. */
  async close(): Promise<void> {
    if (!this.program.exited())
      await call(this.driver, 'DELETE', `/session/${this.id}`).catch(() => undefined);
    await this.program.end();
  }
}

/** Whether a socket listens on this loopback port (read from the kernel's table, not by connecting). */
function listening(port: number): boolean {
  const local = `0100007F:${port.toString(16).toUpperCase().padStart(4, '0')}`;
  return readFileSync('/proc/net/tcp', 'utf8')
    .split('\n')
    .some((line) => {
      const [, address, , state] = line.trim().split(/\s+/);
      return address === local && state === '0A';
    });
}

function exitedError(program: Program): ProgramExited {
  return new ProgramExited(`the program (pid ${program.pid}) has exited; its log:\n${program.log()}`);
}

async function call<T>(driver: string, method: string, path: string, body?: unknown): Promise<T> {
  const res = await fetch(`${driver}${path}`, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = (await res.json()) as { value: T & { error?: string; message?: string } };
  if (!res.ok) throw new Error(`${method} ${path}: ${json.value?.error} ${json.value?.message}`);
  return json.value;
}

/** A test file's own program: its temporary home, desktop and session. */
export interface ProgramRun {
  home?: string;
  desktop?: Desktop;
  session?: ProgramSession;
}

/**
 * Starts the program for `run` in a new home named after `name`; `prepare` readies the desktop
 * (handlers, helpers, files in the home) before the program starts on it.
 */
export async function openProgram(
  run: ProgramRun,
  name: string,
  prepare?: (desktop: Desktop, home: string) => unknown,
): Promise<ProgramSession> {
  if (!existsSync(programPath)) throw new Error(`desktop program not built: ${programPath}`);
  run.home = mkdtempSync(join(tmpdir(), `talmeris-${name}-e2e-`));
  run.desktop = await startDesktop(run.home);
  await prepare?.(run.desktop, run.home);
  run.session = await ProgramSession.open(run.desktop);
  return run.session;
}

/** Ends what `openProgram` started and removes its home. */
export async function endProgram(run: ProgramRun): Promise<void> {
  await run.session?.close();
  await run.desktop?.stop();
  if (run.home) await removeTree(run.home);
}
