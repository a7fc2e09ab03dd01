// The page head's promises, checked in a real browser: the page is black from its first
// paint, and the frame watchdog keeps animations moving when frames stop arriving.
import { expect, test, type Page } from '@playwright/test';
import { inflateSync } from 'node:zlib';

/** Every pixel of an 8-bit RGB(A) PNG, as [r, g, b] triples. */
function pngPixels(png: Buffer): { width: number; height: number; rgb: (i: number) => [number, number, number] } {
  let pos = 8;
  let width = 0;
  let height = 0;
  let colorType = 0;
  const idat: Buffer[] = [];
  while (pos < png.length) {
    const len = png.readUInt32BE(pos);
    const type = png.toString('ascii', pos + 4, pos + 8);
    const data = png.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8) throw new Error('only 8-bit PNGs');
      colorType = data[9]!;
    } else if (type === 'IDAT') idat.push(data);
    pos += 12 + len;
  }
  const bpp = colorType === 6 ? 4 : colorType === 2 ? 3 : 0;
  if (!bpp) throw new Error(`colour type ${colorType} not handled`);
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * bpp;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)]!;
    for (let x = 0; x < stride; x++) {
      const cur = raw[y * (stride + 1) + 1 + x]!;
      const a = x >= bpp ? out[y * stride + x - bpp]! : 0;
      const b = y > 0 ? out[(y - 1) * stride + x]! : 0;
      const c = x >= bpp && y > 0 ? out[(y - 1) * stride + x - bpp]! : 0;
      let v = cur;
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = v & 0xff;
    }
  }
  return { width, height, rgb: (i) => [out[i * bpp]!, out[i * bpp + 1]!, out[i * bpp + 2]!] };
}

/** Opens the page with its entry module held back, once the head has been parsed. */
async function openHeadOnly(page: Page): Promise<() => void> {
  const release = await holdEntryModule(page);
  await page.goto('/', { waitUntil: 'commit' });
  // Module scripts are deferred: parsing ends ("interactive") while the entry is still held.
  await page.waitForFunction(() => document.readyState !== 'loading' && !!document.getElementById('root'), null, {
    polling: 50,
  });
  return release;
}

async function holdEntryModule(page: Page): Promise<() => void> {
  let release: () => void = () => {};
  const released = new Promise<void>((resolve) => (release = resolve));
  await page.route(/\/(assets\/index-[^/]+\.js|main\.tsx)$/, async (route) => {
    await released;
    await route.continue().catch(() => {});
  });
  return release;
}

test('the page is black from its first paint, before any module has run', async ({ page }) => {
  const release = await openHeadOnly(page);
  const colours = await page.evaluate(() =>
    ['html', 'body', '#root'].map((s) => getComputedStyle(document.querySelector(s)!).backgroundColor),
  );
  expect(colours).toEqual(['rgb(0, 0, 0)', 'rgb(0, 0, 0)', 'rgb(0, 0, 0)']);
  const shot = pngPixels(await page.screenshot());
  let lit = 0;
  for (let i = 0; i < shot.width * shot.height; i++) {
    const [r, g, b] = shot.rgb(i);
    if (r + g + b > 0) lit++;
  }
  expect(lit).toBe(0);
  // The watchdog is in place before anything else runs.
  expect(await page.evaluate(() => typeof window.__hcyRescatesDeCuadro)).toBe('function');
  release();
  await expect(page.locator('[data-hcy-frame="ready"]')).toBeAttached();
});

test('the frame watchdog serves animation frames that the browser withholds', async ({ page }) => {
  // Stand in for a web view whose frame clock stopped: the browser's own frame request
  // never calls back. This runs before the page's first script.
  await page.addInitScript(() => {
    let next = 1;
    window.requestAnimationFrame = () => next++;
    window.cancelAnimationFrame = () => {};
  });
  await page.goto('/');
  const result = await page.evaluate(
    () =>
      new Promise<{ opacity: number; frames: number; rescues: number }>((resolve) => {
        // A layer that fades in over 300 ms, driven by animation frames.
        const el = document.createElement('div');
        el.style.opacity = '0';
        document.body.appendChild(el);
        const start = performance.now();
        let frames = 0;
        const step = (now: number) => {
          frames++;
          const f = Math.min(1, (now - start) / 300);
          el.style.opacity = String(f);
          if (f < 1) requestAnimationFrame(step);
          else resolve({ opacity: Number(el.style.opacity), frames, rescues: window.__hcyRescatesDeCuadro!() });
        };
        requestAnimationFrame(step);
      }),
  );
  expect(result.opacity).toBe(1);
  expect(result.frames).toBeGreaterThan(0);
  expect(result.rescues).toBeGreaterThanOrEqual(result.frames);
});

test('a healthy page is never rescued', async ({ page }) => {
  const release = await openHeadOnly(page); // only the page head: nothing else draws
  const result = await page.evaluate(
    () =>
      new Promise<{ frames: number; rescues: number }>((resolve) => {
        let frames = 0;
        const until = performance.now() + 1000;
        const step = (now: number) => {
          frames++;
          if (now < until) requestAnimationFrame(step);
          else resolve({ frames, rescues: window.__hcyRescatesDeCuadro!() });
        };
        requestAnimationFrame(step);
      }),
  );
  release();
  expect(result.frames).toBeGreaterThan(10);
  expect(result.rescues).toBe(0);
});
