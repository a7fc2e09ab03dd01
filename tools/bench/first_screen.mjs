// Measures the first screen's JavaScript: serves a built page folder on loopback, opens it in
// headless Chromium at 1440×900 and prints every JS file loaded before any click with its gzip size.
//
//   node tools/bench/first_screen.mjs [page folder] [--shot file.png]
//
// The folder defaults to build/release/web; any `vite build --outDir <dir>` output works. The local
// services need not run: their calls fail, which does not change which chunks load.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const SETTLE_MS = 2500;
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
};

function parseArgs(argv) {
  const args = { dir: 'build/release/web', shot: null };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--shot') args.shot = argv[++i] ?? null;
    else args.dir = argv[i];
  }
  return args;
}

/** A static server for the folder; unknown paths answer index.html, as the page's router expects. */
function serve(root) {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname));
    let file = join(root, path);
    let body;
    try {
      if (!file.startsWith(root) || path.endsWith('/')) throw new Error('index');
      body = await readFile(file);
    } catch {
      file = join(root, 'index.html');
      body = await readFile(file);
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(body);
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

const kb = (n) => (n / 1024).toFixed(1).padStart(7);

async function main() {
  const { dir, shot } = parseArgs(process.argv.slice(2));
  const root = resolve(dir);
  const server = await serve(root);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    // Only this server counts; other hosts (web fonts, services) are refused at once.
    await page.route('**/*', (route) =>
      route.request().url().startsWith(origin) ? route.continue() : route.abort(),
    );
    const scripts = new Map();
    page.on('response', async (resp) => {
      const url = resp.url();
      if (!url.startsWith(origin) || !/\.m?js(\?|$)/.test(url)) return;
      try {
        const body = await resp.body();
        scripts.set(url.slice(origin.length), { raw: body.length, gzip: gzipSync(body, { level: 9 }).length });
      } catch {
        /* a body the page dropped: not counted */
      }
    });
    await page.goto(`${origin}/`, { waitUntil: 'networkidle' });
    await page.waitForTimeout(SETTLE_MS);
    if (shot) await page.screenshot({ path: shot });

    const rows = [...scripts].sort((a, b) => b[1].gzip - a[1].gzip);
    let raw = 0;
    let gzip = 0;
    console.log(`${'gzip KB'.padStart(7)} ${'raw KB'.padStart(7)}  file`);
    for (const [file, size] of rows) {
      raw += size.raw;
      gzip += size.gzip;
      console.log(`${kb(size.gzip)} ${kb(size.raw)}  ${file}`);
    }
    console.log(`${kb(gzip)} ${kb(raw)}  total (${rows.length} files)`);
  } finally {
    await browser.close();
    server.close();
  }
}

await main();
