// Measures the journal in headless Chromium: filtering 2,000 notes on each keystroke of a
// search, and sanitising a body of about 200 KB. Figures, not tests.
//
//   node tools/bench/journal.mjs
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { rolldown } from 'rolldown';

const entry = fileURLToPath(new URL('./journal_entry.ts', import.meta.url));
const bundle = await rolldown({ input: entry, platform: 'browser', logLevel: 'silent' });
const { output } = await bundle.generate({ format: 'iife', name: 'journalBench' });
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
try {
  const page = await browser.newPage();
  await page.setContent('<!doctype html><html><body></body></html>');
  await page.addScriptTag({ content: output[0].code });
  console.log(JSON.stringify(await page.evaluate(() => window.journalBench.run()), null, 2));
} finally {
  await browser.close();
}
