// Driving installed copies of the desktop program for the update tests: a virtual display
// with a window manager and a session bus, WebKit's WebDriver, and one program session at
// a time, started from the installed folder through the driver.
import { spawn, type ChildProcess } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { createServer as createNetServer } from 'node:net';
import { join } from 'node:path';

export interface Desktop {
  env: NodeJS.ProcessEnv;
  driver: string;
  stop(): void;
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
 * (the window is changing state, the page is still loading) is tried again.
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

function startWithFirstLine(
  children: ChildProcess[],
  env: NodeJS.ProcessEnv,
  command: string,
  args: string[],
  fd: 1 | 3,
): Promise<string> {
  const stdio: ('ignore' | 'pipe')[] =
    fd === 1 ? ['ignore', 'pipe', 'ignore'] : ['ignore', 'ignore', 'ignore', 'pipe'];
  const child = spawn(command, args, { stdio, env: { ...process.env, ...env } });
  children.push(child);
  return new Promise((resolve, reject) => {
    const stream = child.stdio[fd] as NodeJS.ReadableStream;
    let text = '';
    stream.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      const line = text.indexOf('\n');
      if (line >= 0) resolve(text.slice(0, line).trim());
    });
    child.once('exit', (code) => reject(new Error(`${command} exited with ${code}`)));
  });
}

/** Xvfb, openbox, a session bus and WebKitWebDriver; XDG folders under `home`. */
export async function startDesktop(home: string): Promise<Desktop> {
  const children: ChildProcess[] = [];
  const env: NodeJS.ProcessEnv = {
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_RUNTIME_DIR: home,
    GDK_BACKEND: 'x11',
  };
  const display = await startWithFirstLine(
    children,
    env,
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
    3,
  );
  env.DISPLAY = `:${display}`;
  await startWithFirstLine(children, env, 'openbox', ['--sm-disable', '--startup', 'echo ready'], 1);
  env.DBUS_SESSION_BUS_ADDRESS = await startWithFirstLine(
    children,
    env,
    'dbus-daemon',
    ['--session', '--nofork', '--print-address=1'],
    1,
  );
  const port = await freePort();
  children.push(
    spawn('WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore', env: { ...process.env, ...env } }),
  );
  const driver = `http://127.0.0.1:${port}`;
  await waitFor(
    () =>
      fetch(`${driver}/status`).then(
        (r) => r.ok,
        () => false,
      ),
    (ok) => ok,
    10_000,
  );
  return {
    env,
    driver,
    stop() {
      for (const child of children.reverse()) child.kill('SIGTERM');
    },
  };
}

/** One running program, driven through a WebDriver session. */
export class ProgramSession {
  private constructor(
    private readonly driver: string,
    readonly id: string,
  ) {}

  static async open(desktop: Desktop, binary: string): Promise<ProgramSession> {
    const created = await call<{ sessionId: string }>(desktop.driver, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
    });
    const session = new ProgramSession(desktop.driver, created.sessionId);
    await waitFor(
      () =>
        session
          .run<boolean>(`arguments[0](!!document.querySelector('[data-hcy-frame="ready"]'))`)
          .catch(() => false),
      (ready) => ready,
    );
    return session;
  }

  /** Runs a script in the page; it gets `done(value)` as its last argument. */
  run<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return call<T>(this.driver, 'POST', `/session/${this.id}/execute/async`, { script, args });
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

  /** Ends the session; the driver closes the program. */
  close(): Promise<unknown> {
    return call(this.driver, 'DELETE', `/session/${this.id}`).catch(() => undefined);
  }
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
