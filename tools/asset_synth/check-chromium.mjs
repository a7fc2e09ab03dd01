// Decodes every sound and voice sample with Chromium's Web Audio (decodeAudioData),
// as the page does, and prints each decoded length and peak.
//
//   node tools/asset_synth/check-chromium.mjs
//
// Uses playwright-core (a dev dependency) and Debian's /usr/bin/chromium.
// Exits non-zero when any file fails to decode or decodes to silence.
import { chromium } from 'playwright-core';
import { readFileSync, readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { join, relative } from 'node:path';

const repo = fileURLToPath(new URL('../..', import.meta.url));
const dirs = [
  [join(repo, 'assets/sounds'), '.m4a'],
  [join(repo, 'assets/public/voces'), '.mp3'],
];
const files = dirs.flatMap(([dir, ext]) =>
  readdirSync(dir)
    .filter((f) => f.endsWith(ext))
    .sort()
    .map((f) => join(dir, f)),
);

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--headless', '--autoplay-policy=no-user-gesture-required'],
});
let failed = 0;
try {
  const page = await browser.newPage();
  await page.setContent('<!doctype html><title>decode</title>');
  console.log(`${'file'.padEnd(40)} ${'length s'.padStart(9)} ${'peak dBFS'.padStart(10)} ${'rate'.padStart(6)}`);
  for (const file of files) {
    const name = relative(repo, file);
    const b64 = readFileSync(file).toString('base64');
    const result = await page.evaluate(async (data) => {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const ctx = new AudioContext();
      try {
        const buf = await ctx.decodeAudioData(bytes.buffer);
        let peak = 0;
        for (let ch = 0; ch < buf.numberOfChannels; ch++) {
          for (const v of buf.getChannelData(ch)) peak = Math.max(peak, Math.abs(v));
        }
        return { duration: buf.duration, rate: buf.sampleRate, peak };
      } catch (err) {
        return { error: String(err) };
      } finally {
        await ctx.close();
      }
    }, b64);
    if ('error' in result || result.peak === 0) {
      failed++;
      console.log(`${name.padEnd(40)} FAILED: ${result.error ?? 'decoded to silence'}`);
      continue;
    }
    const db = (20 * Math.log10(result.peak)).toFixed(2);
    console.log(`${name.padEnd(40)} ${result.duration.toFixed(3).padStart(9)} ${db.padStart(10)} ${String(result.rate).padStart(6)}`);
  }
} finally {
  await browser.close();
}
console.log(`${files.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
