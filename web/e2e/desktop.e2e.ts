// The real desktop program under a virtual display (desktopProgram.ts): the page served from
// the asset table, the window's size limits, the bridge's refusals, the native HTTP client's
// scope, links given to a second launch, and the window itself: it shows only the program's
// own page (outside addresses go to the system's opener or nowhere), the bridge key stays out
// of the page's reach, the link-click scripts, the drag strip across the top and the icon.
// Real pointer input comes from xdotool (the driver cannot synthesise input for the GTK 4 web
// view); the system's opener is a stand-in that logs what it was given.
import { expect, test } from '@playwright/test';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer as createHttpsServer, type Server } from 'node:https';
import { join } from 'node:path';
import {
  endProgram,
  openProgram,
  programPath as program,
  waitFor,
  type ProgramRun,
  type ProgramSession,
} from './desktopProgram';
import { readProfile } from './profile';

const profile = readProfile();
const scheme = profile.HCY_APP_SCHEME!;
const WEB_ORIGIN = profile.HCY_PUBLIC_WEB_ORIGIN!; // one of the opener scope's sites

test.describe.configure({ mode: 'serial' });
test.setTimeout(90_000);

const run: ProgramRun = {};
let s: ProgramSession;
let httpsServer: Server | undefined;
let httpsPort = 0;
const seenOrigins: string[] = [];
const seenPaths: string[] = [];

const openerLog = () =>
  existsSync(join(run.home!, 'opener.log'))
    ? readFileSync(join(run.home!, 'opener.log'), 'utf8').split('\n').filter(Boolean)
    : [];

/** A command on the test's display. */
const x11 = (command: string, ...args: string[]) =>
  execFileSync(command, args, { env: { ...process.env, ...run.desktop!.env }, encoding: 'utf8' });

/**
 * The stand-in opener (kept in `home`): the default handler of http, https and mailto in the
 * test's XDG folders.
 */
function installOpener(env: NodeJS.ProcessEnv, home: string): void {
  const apps = join(env.XDG_DATA_HOME!, 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(env.XDG_CONFIG_HOME!, { recursive: true });
  const opener = join(home, 'opener.sh');
  writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${join(home, 'opener.log')}'\n`);
  chmodSync(opener, 0o755);
  writeFileSync(
    join(apps, 'talmeris-e2e-opener.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Stand-in opener',
      `Exec=${opener} %u`,
      'NoDisplay=true',
      '',
    ].join('\n'),
  );
  const kinds = ['http', 'https', 'mailto'];
  writeFileSync(
    join(env.XDG_CONFIG_HOME!, 'mimeapps.list'),
    [
      '[Default Applications]',
      ...kinds.map((k) => `x-scheme-handler/${k}=talmeris-e2e-opener.desktop`),
      '',
    ].join('\n'),
  );
}

/** The program's X window. */
function windowId(): string {
  const line = x11('wmctrl', '-l', '-p')
    .split('\n')
    .find((l) => l.split(/\s+/)[2] === String(s.program.pid));
  if (!line) throw new Error('the program has no window');
  return line.split(/\s+/)[0]!;
}

function position(id: string): { x: number; y: number } {
  const shell = Object.fromEntries(
    x11('xdotool', 'getwindowgeometry', '--shell', id)
      .trim()
      .split('\n')
      .map((l) => l.split('=')),
  ) as Record<string, string>;
  return { x: Number(shell.X), y: Number(shell.Y) };
}

/** Where the page's (0, 0) lies in the window: the pointer is moved in and the page says where it is. */
let offset: { x: number; y: number } | undefined;
async function pageOffset(id: string): Promise<{ x: number; y: number }> {
  if (offset) return offset;
  await s.run(`window.__pointer = null;
    addEventListener('mousemove', (e) => (window.__pointer = [e.clientX, e.clientY]));
    arguments[0](true);`);
  x11('xdotool', 'mousemove', '--window', id, '300', '300');
  const at = await waitFor(
    () => s.run<number[] | null>(`arguments[0](window.__pointer)`),
    (p) => p !== null,
  );
  offset = { x: 300 - at![0]!, y: 300 - at![1]! };
  return offset;
}

test.beforeAll(async () => {
  // A small HTTPS server with the local services' certificate, which the program trusts.
  httpsServer = createHttpsServer(
    { cert: readFileSync(profile.HCY_TLS_CERT!), key: readFileSync(profile.HCY_TLS_KEY!) },
    (req, res) => {
      seenOrigins.push(String(req.headers.origin ?? ''));
      seenPaths.push(req.url ?? '');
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

  s = await openProgram(run, 'desktop', (desktop, home) => installOpener(desktop.env, home));
});

test.afterAll(async () => {
  httpsServer?.close();
  await endProgram(run);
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
  const second = spawn(program, [link], { stdio: 'ignore', env: { ...process.env, ...run.desktop!.env } });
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

test('an outside address never loads in the window: a click hands it to the opener, a script gets nothing', async () => {
  const id = windowId();
  const from = await pageOffset(id);
  const clicked = `${WEB_ORIGIN}/desde-la-ventana?n=1`;
  // A script sends the window and a frame to the outside site, then a member clicks a plain
  // link to one of the opener's sites.
  const target = await s.run<{ x: number; y: number }>(
    `const [outsideUrl, clicked, done] = arguments;
     const frame = document.createElement('iframe');
     frame.src = outsideUrl + '/frame';
     document.body.appendChild(frame);
     location.href = outsideUrl + '/page';
     const a = document.createElement('a');
     a.href = clicked;
     a.textContent = 'salir';
     a.style.cssText = 'position:fixed;left:40%;top:40%;width:20%;height:20%;z-index:2147483647;display:block;background:#333';
     document.body.appendChild(a);
     const r = a.getBoundingClientRect();
     done({ x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) });`,
    `https://localhost:${httpsPort}/outside`,
    clicked,
  );
  x11(
    'xdotool',
    'mousemove',
    '--window',
    id,
    String(target.x + from.x),
    String(target.y + from.y),
    'click',
    '1',
  );
  // The opener gets the address from the program's refusal of the navigation.
  const opened = await waitFor(
    () => Promise.resolve(openerLog()),
    (log) => log.includes(clicked),
  );
  expect(opened).toEqual([clicked]);

  const page = await s.run<{ href: string; frame: boolean }>(
    `arguments[0]({ href: location.href, frame: !!document.querySelector('[data-hcy-frame="ready"]') })`,
  );
  expect(page.href.startsWith('talmeris://localhost/')).toBe(true);
  expect(page.frame).toBe(true);
  expect((await s.bridge('app.name')).value).toBe('Talmeris');
  // Neither the window nor the frame ever asked the outside site for anything.
  expect(seenPaths.filter((path) => path.startsWith('/outside'))).toEqual([]);
  await s.run(
    `document.querySelectorAll('iframe, a[href*="desde-la-ventana"]').forEach((e) => e.remove()); arguments[0](true);`,
  );
});

test('the bridge key never reaches a function the page can replace', async () => {
  const seen = await s.run<{ name: unknown; texts: string[] }>(
    `const done = arguments[0];
     const texts = [];
     const stringify = JSON.stringify;
     JSON.stringify = (...args) => { const t = stringify(...args); texts.push(String(t)); return t; };
     Object.defineProperty(Object.prototype, 'toJSON', {
       configurable: true,
       value() { texts.push(Object.keys(this).join(',') + ':' + Object.values(this).map(String).join(',')); return this; },
     });
     window.__talmerisBridge.invoke('app.name', { a: 1 }).then(
       (name) => { delete Object.prototype.toJSON; JSON.stringify = stringify; done({ name, texts }); },
       (err) => { delete Object.prototype.toJSON; JSON.stringify = stringify; done({ name: String(err), texts }); });`,
  );
  expect(seen.name).toBe('Talmeris');
  expect(seen.texts.join('\n')).not.toContain('key');
});

test('link clicks: a target="_blank" link and a mailto: link reach the opener, the page stays', async () => {
  const before = openerLog().length;
  const blank = `${WEB_ORIGIN}/enlace-nuevo`;
  const mail = 'mailto:soporte@halcyra.com';
  await s.run(
    `const [blank, mail, done] = arguments;
     const click = (href, init) => {
       const a = document.createElement('a');
       a.href = href;
       a.target = '_blank';
       document.body.appendChild(a);
       a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init }));
       a.remove();
     };
     click(blank + '?con-cmd', { metaKey: true }); // left to the system: nothing in the host
     click(blank, {});
     click(mail, {});
     done(true);`,
    blank,
    mail,
  );
  const log = await waitFor(
    () => Promise.resolve(openerLog().slice(before)),
    (l) => l.length >= 2,
  );
  expect([...log].sort()).toEqual([blank, mail].sort());
  expect(await s.run<string>(`arguments[0](location.href)`)).toMatch(/^talmeris:\/\/localhost\//);
});

test('the strip across the top moves the window and a double click there maximises it', async () => {
  const id = windowId();
  const from = await pageOffset(id);
  // A point of the strip with none of the page's controls under it.
  const spot = await s.run<number>(
    `const done = arguments[0];
     const controls = 'a,button,input,select,textarea,label,[role="button"],[tabindex]';
     for (let x = Math.round(innerWidth / 2); x < innerWidth; x += 16) {
       const el = document.elementFromPoint(x, 12);
       if (el && !el.closest(controls)) return done(x);
     }
     done(-1);`,
  );
  expect(spot).toBeGreaterThan(0);
  const x = String(spot + from.x);
  const y = String(12 + from.y);
  const before = position(id);
  x11('xdotool', 'mousemove', '--window', id, x, y, 'mousedown', '1');
  // The pointer moves on while held; the window follows once the program has begun the move
  // (the page asks for it after the first few pixels).
  let after = before;
  for (const deadline = Date.now() + 15_000; Date.now() < deadline && after.x === before.x;) {
    x11('xdotool', 'mousemove_relative', '--', '3', '2');
    await new Promise((r) => setTimeout(r, 100));
    after = position(id);
  }
  x11('xdotool', 'mouseup', '1');
  expect(after.x).toBeGreaterThan(before.x);
  expect(after.y).toBeGreaterThan(before.y);

  expect((await s.bridge('window.is_maximized')).value).toBe(false);
  const moved = position(id);
  x11('xdotool', 'mousemove', '--window', id, x, y, 'click', '--repeat', '2', '--delay', '80', '1');
  const max = await waitFor(
    () => s.bridge('window.is_maximized'),
    (r) => r.value === true,
  );
  expect(max.value).toBe(true);
  expect(position(id)).not.toEqual(moved);
});

test('the window carries the program icon', () => {
  const icon = x11('xprop', '-id', windowId(), '_NET_WM_ICON');
  expect(icon).toContain('Icon (48 x 48)');
  expect(icon).toContain('Icon (128 x 128)');
});
