import { defineConfig } from '@playwright/test';
import { readProfile } from './profile';

const profile = readProfile();
const DESKTOP_FILES = /\/(desktop[^/]*|update)\.e2e\.ts$/;

export default defineConfig({
  testDir: '.',
  testMatch: '**/*.e2e.ts',
  timeout: 60_000,
  // One worker for now: with two, the Radar's ceremony and the streak celebration tests
  // failed while other files ran beside them. The projects below already keep the
  // real-program files one at a time for when that is fixed.
  workers: 1,
  retries: 0,
  reporter: [['list']],
  globalSetup: './global-setup.ts',
  // The real-program tests share the local web host's update manifest (the update tests
  // publish there), so they run one file at a time beside the browser tests.
  projects: [
    { name: 'browser', testIgnore: DESKTOP_FILES },
    { name: 'desktop', testMatch: DESKTOP_FILES, workers: 1 },
  ],
  use: {
    baseURL: `${profile.HCY_PUBLIC_WEB_ORIGIN}/`,
    viewport: { width: 1440, height: 900 },
    launchOptions: {
      executablePath: '/usr/bin/chromium',
      // The local services' certificate is trusted by its key, never by turning checks off.
      args: [
        `--ignore-certificate-errors-spki-list=${profile.HCY_TLS_SPKI}`,
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--autoplay-policy=no-user-gesture-required',
      ],
    },
  },
});
