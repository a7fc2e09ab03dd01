// The real desktop program under a virtual display, driven through WebKit's own WebDriver
// (the program lets a driver in only when the driver starts it with --automation). The
// checks go through the same page bridge the application uses; nothing in the program is
// there for the test.
import { expect, test } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer as createHttpsServer, type Server } from 'node:https';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { readProfile, repoRoot } from './profile';

const profile = readProfile();
const program = process.env.TALMERIS_BIN ?? `${repoRoot}build/release/host/talmeris`;
const scheme = profile.HCY_APP_SCHEME!;

test.describe.configure({ mode: 'serial' });
test.setTimeout(90_000);

const children: ChildProcess[] = [];
let tempDir = '';
let env: NodeJS.ProcessEnv = {};
let driver = '';
let session = '';
let httpsServer: Server | undefined;
let httpsPort = 0;
const seenOrigins: string[] = [];

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createNetServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

/** Starts a helper and resolves with the first line it writes on the given stream. */
function startWithFirstLine(command: string, args: string[], fd: 1 | 3): Promise<string> {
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

async function webdriver<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
  const res = await fetch(`${driver}${path}`, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = (await res.json()) as { value: T & { error?: string; message?: string } };
  if (!res.ok) throw new Error(`${method} ${path}: ${json.value?.error} ${json.value?.message}`);
  return json.value;
}

/** Runs a script in the page; it gets `done(value)` as its last argument. */
function inPage<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
  return webdriver<T>('POST', `/session/${session}/execute/async`, { script, args });
}

/** Calls a native operation through the page bridge: {ok, value} or {ok: false, error}. */
function bridgeCall(op: string, args?: object): Promise<{ ok: boolean; value?: unknown; error?: string }> {
  return inPage(
    `const [op, args, done] = arguments;
     window.__talmerisBridge.invoke(op, args).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error: String(error) }));`,
    op,
    args ?? {},
  );
}

async function waitFor<T>(probe: () => Promise<T>, accept: (value: T) => boolean, ms = 20_000): Promise<T> {
  const deadline = Date.now() + ms;
  let last = await probe();
  while (!accept(last) && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 150));
    last = await probe();
  }
  return last;
}

test.beforeAll(async () => {
  if (!existsSync(program)) throw new Error(`desktop program not built: ${program}`);
  tempDir = mkdtempSync(join(tmpdir(), 'talmeris-desktop-e2e-'));
  env = {
    XDG_DATA_HOME: join(tempDir, 'data'),
    XDG_CACHE_HOME: join(tempDir, 'cache'),
    XDG_CONFIG_HOME: join(tempDir, 'config'),
    XDG_RUNTIME_DIR: tempDir,
    GDK_BACKEND: 'x11',
  };
  const display = await startWithFirstLine(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
    3,
  );
  env.DISPLAY = `:${display}`;
  // A real window manager, so that full screen and the window's frame behave as on a desktop.
  await startWithFirstLine('openbox', ['--sm-disable', '--startup', 'echo ready'], 1);
  env.DBUS_SESSION_BUS_ADDRESS = await startWithFirstLine(
    'dbus-daemon',
    ['--session', '--nofork', '--print-address=1'],
    1,
  );

  // A small HTTPS server with the local services' certificate, which the program trusts.
  httpsServer = createHttpsServer(
    { cert: readFileSync(profile.HCY_TLS_CERT!), key: readFileSync(profile.HCY_TLS_KEY!) },
    (req, res) => {
      seenOrigins.push(String(req.headers.origin ?? ''));
      if (req.url === '/to-plain-http') {
        res.writeHead(302, { location: `http://localhost:${httpsPort}/` });
        res.end();
        return;
      }
      res.writeHead(200, { 'content-type': 'text/plain', 'x-echo-origin': String(req.headers.origin ?? '') });
      // Three chunks, so the body is read in more than one piece.
      res.write('uno-');
      setTimeout(() => res.write('x'.repeat(100_000)), 20);
      setTimeout(() => res.end('-fin'), 40);
    },
  );
  await new Promise<void>((resolve) => httpsServer!.listen(0, '127.0.0.1', resolve));
  httpsPort = (httpsServer.address() as { port: number }).port;

  const port = await freePort();
  const wd = spawn('WebKitWebDriver', [`--port=${port}`], {
    stdio: 'ignore',
    env: { ...process.env, ...env },
  });
  children.push(wd);
  driver = `http://127.0.0.1:${port}`;
  await waitFor(
    () =>
      fetch(`${driver}/status`).then(
        (r) => r.ok,
        () => false,
      ),
    (ok) => ok,
    10_000,
  );
  const created = await webdriver<{ sessionId: string }>('POST', '/session', {
    capabilities: {
      alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } },
    },
  });
  session = created.sessionId;
});

test.afterAll(async () => {
  if (session) await webdriver('DELETE', `/session/${session}`).catch(() => undefined);
  httpsServer?.close();
  for (const child of children.reverse()) {
    const gone = new Promise((resolve) =>
      child.exitCode !== null || child.signalCode !== null ? resolve(null) : child.once('exit', resolve),
    );
    child.kill('SIGTERM');
    await Promise.race([gone, new Promise((r) => setTimeout(r, 5000))]);
  }
  // The web view's helper processes may still be writing their caches for a moment.
  if (tempDir) rmSync(tempDir, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
});

test('the program serves the built page from its asset table and it reaches the application frame', async () => {
  const state = await waitFor(
    () =>
      inPage<{ href: string; frame: boolean }>(
        `arguments[0]({ href: location.href, frame: !!document.querySelector('[data-hcy-frame="ready"]') })`,
      ),
    (s) => s.frame,
  );
  expect(state.href.startsWith('talmeris://localhost/')).toBe(true);
  expect(state.frame).toBe(true);
  // Other files of the table come from the same scheme, with their types.
  const manifest = await inPage<{ type: string | null; name: string }>(
    `const done = arguments[0];
     fetch('/manifest.json')
       .then(async (r) => done({ type: r.headers.get('content-type'), name: (await r.json()).short_name }))
       .catch((e) => done({ type: null, name: String(e) }));`,
  );
  expect(manifest).toEqual({ type: 'application/json', name: 'Talmeris' });
  expect((await bridgeCall('app.version')).value).toBe('1.1.49');
});

test('the window opens at 1440 × 900 and cannot shrink below 880 × 620', async () => {
  const size = await inPage<number[]>(`arguments[0]([innerWidth, innerHeight])`);
  expect(size).toEqual([1440, 900]);
  expect((await bridgeCall('window.inner_size')).value).toEqual({ width: 1440, height: 900 });
  await webdriver('POST', `/session/${session}/window/rect`, { width: 400, height: 300 });
  const shrunk = await waitFor(
    () => inPage<number[]>(`arguments[0]([innerWidth, innerHeight])`),
    ([w, h]) => w! < 1440 && h! < 900,
  );
  expect(shrunk).toEqual([880, 620]);
  expect(await webdriver<string[]>('GET', `/session/${session}/window/handles`)).toHaveLength(1);
});

test('a native call without the run key is refused and has no effect', async () => {
  const result = await inPage<{ ok: boolean; error?: string }>(
    `const done = arguments[0];
     window.webkit.messageHandlers.talmeris
       .postMessage(JSON.stringify({ op: 'window.set_fullscreen', args: { value: true } }))
       .then(() => done({ ok: true }), (e) => done({ ok: false, error: String(e && e.message || e) }));`,
  );
  expect(result.ok).toBe(false);
  expect(result.error).toContain('bridge key');
  expect((await bridgeCall('window.is_fullscreen')).value).toBe(false);
  const malformed = await inPage<{ ok: boolean }>(
    `const done = arguments[0];
     window.webkit.messageHandlers.talmeris.postMessage('{"op":')
       .then(() => done({ ok: true }), () => done({ ok: false }));`,
  );
  expect(malformed.ok).toBe(false);
  // The program is still answering afterwards.
  expect((await bridgeCall('app.name')).value).toBe('Talmeris');
});

test('set_size is refused while set_fullscreen passes', async () => {
  const refused = await bridgeCall('window.set_size', { width: 1000, height: 700 });
  expect(refused.ok).toBe(false);
  expect(refused.error).toContain('window.set_size is not allowed');

  expect((await bridgeCall('window.set_fullscreen', { value: true })).ok).toBe(true);
  const on = await waitFor(
    () => bridgeCall('window.is_fullscreen'),
    (r) => r.value === true,
  );
  expect(on.value).toBe(true);
  expect((await bridgeCall('window.set_fullscreen', { value: false })).ok).toBe(true);
  const off = await waitFor(
    () => bridgeCall('window.is_fullscreen'),
    (r) => r.value === false,
  );
  expect(off.value).toBe(false);
});

test('the native HTTP client refuses http:// and reaches https:// with any Origin', async () => {
  const plain = await bridgeCall('http.fetch', { url: `http://localhost:${httpsPort}/` });
  expect(plain.ok).toBe(false);
  expect(plain.error).toContain('refused');

  const origin = profile.HCY_PUBLIC_WEB_ORIGIN!;
  const answer = await inPage<{ status: number; echo: string | null; body: string; chunks: number }>(
    `const [url, origin, done] = arguments;
     const call = (op, args) => window.__talmerisBridge.invoke(op, args);
     (async () => {
       const rid = await call('http.fetch', { method: 'GET', url, headers: [['Origin', origin]] });
       const sent = await call('http.fetch_send', { rid });
       let body = '', chunks = 0;
       for (;;) {
         const chunk = await call('http.fetch_read_body', { rid });
         if (chunk.data) { body += atob(chunk.data); chunks++; }
         if (chunk.done) break;
       }
       const echo = (sent.headers.find(([k]) => k.toLowerCase() === 'x-echo-origin') || [])[1] || null;
       done({ status: sent.status, echo, body: body.slice(0, 4) + body.slice(-4) + ':' + body.length, chunks });
     })().catch((e) => done({ status: 0, echo: String(e), body: '', chunks: 0 }));`,
    `https://localhost:${httpsPort}/hello`,
    origin,
  );
  expect(answer.status).toBe(200);
  expect(answer.echo).toBe(origin);
  expect(answer.body).toBe(`uno--fin:${4 + 100_000 + 4}`);
  expect(answer.chunks).toBeGreaterThan(1);
  expect(seenOrigins).toContain(origin);

  // A redirect may not lead the client out of https.
  const redirected = await inPage<{ ok: boolean; error?: string }>(
    `const [url, done] = arguments;
     const call = (op, args) => window.__talmerisBridge.invoke(op, args);
     call('http.fetch', { url }).then((rid) => call('http.fetch_send', { rid }))
       .then(() => done({ ok: true }), (e) => done({ ok: false, error: String(e) }));`,
    `https://localhost:${httpsPort}/to-plain-http`,
  );
  expect(redirected.ok).toBe(false);
  expect(redirected.error).toContain('https');
});

test('a link given to a second launch reaches the first window as deep-link://new-url', async () => {
  await inPage(
    `const done = arguments[0];
     window.__links = [];
     window.__talmerisBridge.listen('deep-link://new-url', (urls) => window.__links.push(urls)).then(() => done(true));`,
  );
  const link = `${scheme}://oauth-callback?ticket=tkt_e2e%2B1&x=2`;
  const second = spawn(program, [link], { stdio: 'ignore', env: { ...process.env, ...env } });
  const code = await new Promise<number | null>((resolve) => second.once('exit', resolve));
  expect(code).toBe(0);
  const links = await waitFor(
    () => inPage<string[][]>(`arguments[0](window.__links)`),
    (l) => l.length > 0,
  );
  expect(links).toEqual([[link]]);
  expect((await bridgeCall('deep-link.get_current')).value).toEqual([link]);
  // Still one window.
  expect(await webdriver<string[]>('GET', `/session/${session}/window/handles`)).toHaveLength(1);
});
