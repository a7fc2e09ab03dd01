// The real desktop program under a virtual display (desktopProgram.ts): the page served from
// the asset table, the window's size limits, the bridge's refusals, the native HTTP client's
// scope and links given to a second launch.
import { expect, test } from '@playwright/test';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { createServer as createHttpsServer, type Server } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  programPath as program,
  ProgramSession,
  removeTree,
  startDesktop,
  waitFor,
  type Desktop,
} from './desktopProgram';
import { readProfile } from './profile';

const profile = readProfile();
const scheme = profile.HCY_APP_SCHEME!;

test.describe.configure({ mode: 'serial' });
test.setTimeout(90_000);

let tempDir = '';
let desktop: Desktop | undefined;
let s: ProgramSession;
let httpsServer: Server | undefined;
let httpsPort = 0;
const seenOrigins: string[] = [];

test.beforeAll(async () => {
  if (!existsSync(program)) throw new Error(`desktop program not built: ${program}`);
  tempDir = mkdtempSync(join(tmpdir(), 'talmeris-desktop-e2e-'));
  desktop = await startDesktop(tempDir);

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

  s = await ProgramSession.open(desktop);
});

test.afterAll(async () => {
  await s?.close();
  httpsServer?.close();
  await desktop?.stop();
  if (tempDir) await removeTree(tempDir);
});

test('the program serves the built page from its asset table and it reaches the application frame', async () => {
  const state = await waitFor(
    () =>
      s.run<{ href: string; frame: boolean }>(
        `arguments[0]({ href: location.href, frame: !!document.querySelector('[data-hcy-frame="ready"]') })`,
      ),
    (s) => s.frame,
  );
  expect(state.href.startsWith('talmeris://localhost/')).toBe(true);
  expect(state.frame).toBe(true);
  // Other files of the table come from the same scheme, with their types.
  const manifest = await s.run<{ type: string | null; name: string }>(
    `const done = arguments[0];
     fetch('/manifest.json')
       .then(async (r) => done({ type: r.headers.get('content-type'), name: (await r.json()).short_name }))
       .catch((e) => done({ type: null, name: String(e) }));`,
  );
  expect(manifest).toEqual({ type: 'application/json', name: 'Talmeris' });
  expect((await s.bridge('app.version')).value).toBe('1.1.49');
});

test('the window opens at 1440 × 900 and cannot shrink below 880 × 620', async () => {
  const size = await s.run<number[]>(`arguments[0]([innerWidth, innerHeight])`);
  expect(size).toEqual([1440, 900]);
  expect((await s.bridge('window.inner_size')).value).toEqual({ width: 1440, height: 900 });
  await s.command('POST', '/window/rect', { width: 400, height: 300 });
  const shrunk = await waitFor(
    () => s.run<number[]>(`arguments[0]([innerWidth, innerHeight])`),
    ([w, h]) => w! < 1440 && h! < 900,
  );
  expect(shrunk).toEqual([880, 620]);
  expect(await s.command<string[]>('GET', '/window/handles')).toHaveLength(1);
});

test('a native call without the run key is refused and has no effect', async () => {
  const result = await s.run<{ ok: boolean; error?: string }>(
    `const done = arguments[0];
     window.webkit.messageHandlers.talmeris
       .postMessage(JSON.stringify({ op: 'window.set_fullscreen', args: { value: true } }))
       .then(() => done({ ok: true }), (e) => done({ ok: false, error: String(e && e.message || e) }));`,
  );
  expect(result.ok).toBe(false);
  expect(result.error).toContain('bridge key');
  expect((await s.bridge('window.is_fullscreen')).value).toBe(false);
  const malformed = await s.run<{ ok: boolean }>(
    `const done = arguments[0];
     window.webkit.messageHandlers.talmeris.postMessage('{"op":')
       .then(() => done({ ok: true }), () => done({ ok: false }));`,
  );
  expect(malformed.ok).toBe(false);
  // The program is still answering afterwards.
  expect((await s.bridge('app.name')).value).toBe('Talmeris');
});

test('set_size is refused while set_fullscreen passes', async () => {
  const refused = await s.bridge('window.set_size', { width: 1000, height: 700 });
  expect(refused.ok).toBe(false);
  expect(refused.error).toContain('window.set_size is not allowed');

  expect((await s.bridge('window.set_fullscreen', { value: true })).ok).toBe(true);
  const on = await waitFor(
    () => s.bridge('window.is_fullscreen'),
    (r) => r.value === true,
  );
  expect(on.value).toBe(true);
  expect((await s.bridge('window.set_fullscreen', { value: false })).ok).toBe(true);
  const off = await waitFor(
    () => s.bridge('window.is_fullscreen'),
    (r) => r.value === false,
  );
  expect(off.value).toBe(false);
});

test('the native HTTP client refuses http:// and reaches https:// with any Origin', async () => {
  const plain = await s.bridge('http.fetch', { url: `http://localhost:${httpsPort}/` });
  expect(plain.ok).toBe(false);
  expect(plain.error).toContain('refused');

  const origin = profile.HCY_PUBLIC_WEB_ORIGIN!;
  const answer = await s.run<{ status: number; echo: string | null; body: string; chunks: number }>(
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
  const redirected = await s.run<{ ok: boolean; error?: string }>(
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
  await s.run(
    `const done = arguments[0];
     window.__links = [];
     window.__talmerisBridge.listen('deep-link://new-url', (urls) => window.__links.push(urls)).then(() => done(true));`,
  );
  const link = `${scheme}://oauth-callback?ticket=tkt_e2e%2B1&x=2`;
  const second = spawn(program, [link], { stdio: 'ignore', env: { ...process.env, ...desktop!.env } });
  const code = await new Promise<number | null>((resolve) => second.once('exit', resolve));
  expect(code).toBe(0);
  const links = await waitFor(
    () => s.run<string[][]>(`arguments[0](window.__links)`),
    (l) => l.length > 0,
  );
  expect(links).toEqual([[link]]);
  expect((await s.bridge('deep-link.get_current')).value).toEqual([link]);
  // Still one window.
  expect(await s.command<string[]>('GET', '/window/handles')).toHaveLength(1);
});
