import { defineConfig } from '@playwright/test';
import { readProfile } from './profile';

const profile = readProfile();

export default defineConfig({
  testDir: '.',
  testMatch: '**/*.e2e.ts',
  timeout: 60_000,
  workers: 1,
  // One retry: on a loaded 2-core machine a closing animation can miss its frames.
  retries: 1,
  reporter: [['list']],
  globalSetup: './global-setup.ts',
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
