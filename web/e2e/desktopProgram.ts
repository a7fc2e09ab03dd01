// Driving the real desktop program in end-to-end tests: a virtual display with a window
// manager and a session bus, XDG folders in a temporary home, WebKit's own WebDriver, and
// program sessions started through that driver (the program lets a driver in only when
// the driver starts it with --automation). Nothing in the program is there for the tests;
// the checks go through the page and its bridge as the application does.
import { spawn, type ChildProcess } from 'node:child_process';
import { rmSync } from 'node:fs';
import { createServer as createNetServer } from 'node:net';
import { join } from 'node:path';
import { repoRoot } from './profile';

/** The program the desktop tests drive (TALMERIS_BIN overrides the release build). */
export const programPath = process.env.TALMERIS_BIN ?? `${repoRoot}build/release/host/talmeris`;

export interface Desktop {
  /** What this desktop's processes run with, on top of the test's own environment. */
  env: NodeJS.ProcessEnv;
  driver: string;
  /** Ends the driver, the bus, the window manager and the display, waiting for each. */
  stop(): Promise<void>;
}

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

/** Starts a helper and resolves with the first line it writes on the given stream. */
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
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`${command} exited with ${code}`)));
  });
}

async function stopAll(children: ChildProcess[]): Promise<void> {
  for (const child of children.splice(0).reverse()) {
    const gone = new Promise((resolve) =>
      child.exitCode !== null || child.signalCode !== null ? resolve(null) : child.once('exit', resolve),
    );
    child.kill('SIGTERM');
    await Promise.race([gone, new Promise((r) => setTimeout(r, 5000))]);
  }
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
  try {
    const display = await startWithFirstLine(
      children,
      env,
      'Xvfb',
      ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
      3,
    );
    env.DISPLAY = `:${display}`;
    // A real window manager, so that full screen and the window's frame behave as on a desktop.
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
    const up = await waitFor(
      () =>
        fetch(`${driver}/status`).then(
          (r) => r.ok,
          () => false,
        ),
      (ok) => ok,
      10_000,
    );
    if (!up) throw new Error('WebKitWebDriver did not answer');
    return { env, driver, stop: () => stopAll(children) };
  } catch (err) {
    await stopAll(children);
    throw err;
  }
}

/** One running program, driven through a WebDriver session. */
export class ProgramSession {
  private constructor(
    private readonly driver: string,
    readonly id: string,
  ) {}

  /** Starts `binary` through the driver and waits until the page's frame is ready. */
  static async open(desktop: Desktop, binary = programPath): Promise<ProgramSession> {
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

  /** A command of this session: `path` is relative to /session/<id>. */
  command<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    return call<T>(this.driver, method, `/session/${this.id}${path}`, body);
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

  /** Reloads the page and waits until its frame is ready again. */
  async reload(): Promise<void> {
    await this.command('POST', '/refresh', {});
    await waitFor(
      () => this.run<boolean>(`arguments[0](!!document.querySelector('[data-hcy-frame="ready"]'))`),
      (ready) => ready,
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
