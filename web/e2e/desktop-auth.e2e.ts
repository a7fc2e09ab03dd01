// Sign-in in the real desktop program against the local services. The sign-in service
// refuses the web view's own origin, so registration and password sign-in succeed only
// because the page sends that traffic through the program's native HTTP client. A social
// sign-in leaves for the system browser: in the test's XDG folders a stand-in browser is the
// https handler and the built program's desktop entry the handler of the app's link scheme,
// so the consent's app link comes back through the system as a second launch.
// (Sign-out with the services unreachable is covered in auth.e2e.ts.)
import { expect, test } from '@playwright/test';
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  writeFileSync,
} from 'node:fs';
import { dirname, join } from 'node:path';
import {
  endProgram,
  openProgram,
  programPath,
  waitFor,
  type ProgramRun,
  type ProgramSession,
} from './desktopProgram';
import { readProfile } from './profile';
import { ANON_KEY, call, DB_URL, outboxCode, SIGNIN_URL, WEB_ORIGIN } from './services';

const profile = readProfile();
const scheme = profile.HCY_APP_SCHEME!;
const WAIT = 45_000;

test.describe.configure({ mode: 'serial' });
test.setTimeout(180_000);

const stamp = Date.now().toString(36);
const email = `desk.${stamp}@example.com`;
const password = 'luz-de-escritorio-23';

const run: ProgramRun = {};
let s: ProgramSession;

/** The stand-in browser: what it was asked to open and what it did, one line each. */
const browserLog = () =>
  existsSync(join(run.home!, 'browser.log')) ? readFileSync(join(run.home!, 'browser.log'), 'utf8') : '';

/**
 * A member's browser reduced to what the social sign-in needs: open the start address,
 * follow its redirect to the consent page, consent with the configured address, and hand
 * the app link it ends with to the system's link handler.
 */
const STAND_IN_BROWSER = `
import { execFileSync } from 'node:child_process';
import { appendFileSync, readFileSync } from 'node:fs';
import { request } from 'node:https';

const config = JSON.parse(readFileSync(new URL('./browser.json', import.meta.url), 'utf8'));
const ca = readFileSync(config.ca);
const log = (line) => appendFileSync(config.log, line + '\\n');
const unescape = (text) =>
  text.replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');

function send(method, url, body, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = request(url, { method, ca, headers: { 'accept-language': 'es-MX', ...headers } }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => (text += chunk));
      res.on('end', () => resolve({ status: res.statusCode, location: res.headers.location, body: text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

try {
  let url = process.argv[2];
  log('open ' + url);
  let page = await send('GET', url);
  while (page.status >= 300 && page.status < 400 && page.location) {
    url = new URL(page.location, url).href;
    page = await send('GET', url);
  }
  const form = /<form method="post" action="([^"]+)"><input type="hidden" name="state" value="([^"]*)">/.exec(page.body);
  if (page.status !== 200 || !form) throw new Error('no consent form at ' + url + ' (' + page.status + ')');
  const fields = new URLSearchParams({ state: unescape(form[2]), email: config.email }).toString();
  const answer = await send('POST', new URL(unescape(form[1]), url).href, fields, {
    'content-type': 'application/x-www-form-urlencoded',
  });
  const link = /<a id="open-app" href="([^"]+)"/.exec(answer.body);
  if (answer.status !== 200 || !link) throw new Error('consent answered ' + answer.status);
  log('link ' + unescape(link[1]));
  execFileSync('gio', ['open', unescape(link[1])], { stdio: 'ignore' });
  log('handed over');
} catch (err) {
  log('error ' + (err && err.message ? err.message : err));
  process.exit(1);
}
`;

/**
 * Registers the stand-in browser (kept in `home`) and the built program as the handlers, in
 * the test's XDG folders only.
 */
function installHandlers(env: NodeJS.ProcessEnv, home: string): void {
  const apps = join(env.XDG_DATA_HOME!, 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(env.XDG_CONFIG_HOME!, { recursive: true });

  const browser = join(home, 'browser.mjs');
  writeFileSync(browser, `#!${process.execPath}\n${STAND_IN_BROWSER}`);
  chmodSync(browser, 0o755);
  writeFileSync(
    join(home, 'browser.json'),
    JSON.stringify({ ca: profile.HCY_TLS_CERT, log: join(home, 'browser.log'), email: '' }),
  );
  writeFileSync(
    join(apps, 'talmeris-e2e-browser.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Stand-in browser',
      `Exec=${browser} %u`,
      'NoDisplay=true',
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;',
      '',
    ].join('\n'),
  );

  // The program's own desktop entry, as host/packaging/install-desktop-entry.sh installs it.
  const entry = readdirSync(dirname(programPath)).find((name) => name.endsWith('.desktop'));
  if (!entry) throw new Error(`no desktop entry beside ${programPath}`);
  copyFileSync(join(dirname(programPath), entry), join(apps, entry));

  writeFileSync(
    join(env.XDG_CONFIG_HOME!, 'mimeapps.list'),
    [
      '[Default Applications]',
      'x-scheme-handler/http=talmeris-e2e-browser.desktop',
      'x-scheme-handler/https=talmeris-e2e-browser.desktop',
      `x-scheme-handler/${scheme}=${entry}`,
      '',
    ].join('\n'),
  );
}

interface AuthState {
  open: boolean;
  step: string | null;
  error: string | null;
}

const authState = () =>
  s.run<AuthState>(
    `const w = document.querySelector('[data-hcy-auth-window]');
     arguments[0]({
       open: !!w,
       step: w?.querySelector('[data-hcy-auth-step]')?.getAttribute('data-hcy-auth-step') ?? null,
       error: w?.querySelector('[data-hcy-auth-error]')?.textContent ?? null,
     });`,
  );

/** The signed-in member's id once the sign-in client has loaded (null when signed out). */
async function memberId(): Promise<string | null> {
  const state = await waitFor(
    () =>
      s.run<{ loaded: boolean; id: string | null }>(
        `arguments[0]({ loaded: window.Clerk?.loaded === true, id: window.Clerk?.user?.id ?? null })`,
      ),
    (v) => v.loaded,
    WAIT,
  );
  expect(state.loaded).toBe(true);
  return state.id;
}

async function openSignIn(view: 'login' | 'register'): Promise<void> {
  await memberId();
  const opened = await waitFor(
    async () => {
      await s.run(
        `window.dispatchEvent(new CustomEvent('hcy-open-auth-modal', { detail: { view: arguments[0] } }));
         arguments[1](true);`,
        view,
      );
      await new Promise((r) => setTimeout(r, 300));
      return authState();
    },
    (a) => a.open && a.step === 'email',
    WAIT,
  );
  expect(opened).toMatchObject({ open: true, step: 'email' });
}

/** Waits for the window to leave the current step; answers the state it reached. */
function nextState(accept: (a: AuthState) => boolean): Promise<AuthState> {
  return waitFor(authState, (a) => accept(a) || !!a.error, WAIT);
}

const field = (name: string) => `[data-hcy-auth-window] input[name=${name}]`;
const submit = () => s.click('[data-hcy-auth-window] .hcy-auth-submit');

async function signInWithPassword(address: string): Promise<void> {
  await openSignIn('login');
  await s.type(field('email'), address);
  await submit();
  expect(await nextState((a) => a.step === 'password')).toMatchObject({ step: 'password', error: null });
  await s.type(field('password'), password);
  await submit();
  expect(await nextState((a) => !a.open)).toMatchObject({ open: false });
}

async function signOut(): Promise<void> {
  expect(await s.run(`window.__hcySignOut().then(arguments[0])`)).toBe(false);
  await s.reload();
  expect(await memberId()).toBeNull();
}

test.beforeAll(async () => {
  s = await openProgram(run, 'desktop-auth', (desktop, home) => installHandlers(desktop.env, home));
  // A fresh installation: the terms gate comes first.
  await s.click('[data-hcy-terms-gate] .hcy-terms-accept');
  const gone = await waitFor(
    () => s.run<boolean>(`arguments[0](!document.querySelector('[data-hcy-terms-gate]'))`),
    (g) => g,
  );
  expect(gone).toBe(true);
});

test.afterAll(() => endProgram(run));

test('the sign-in service refuses the web view, yet the page registers, verifies and signs in', async () => {
  // The service itself refuses the page's origin...
  const origin = await s.run<string>(`arguments[0](location.origin)`);
  expect(origin).toBe('talmeris://localhost');
  const refused = await call(`${SIGNIN_URL}/v1/client/sign_ins`, { identifier: email }, { Origin: origin });
  expect(refused.status).toBe(403);
  expect((refused.body.errors as { code: string }[])[0]?.code).toBe('origin_invalid');
  // ...and the web view's own requests do not get through to it, while the database
  // service (which answers any origin) is reachable from the same page.
  const direct = await s.run<{ signin: number; db: number }>(
    `const [signin, db, key, done] = arguments;
     const status = (url, headers) => new Promise((resolve) => {
       const xhr = new XMLHttpRequest();
       xhr.open('GET', url);
       for (const [k, v] of Object.entries(headers)) xhr.setRequestHeader(k, v);
       xhr.onloadend = () => resolve(xhr.status);
       xhr.send();
     });
     Promise.all([
       status(signin + '/v1/client', {}),
       status(db + '/rest/v1/no_such_table', { apikey: key, Authorization: 'Bearer ' + key }),
     ]).then(([signin, db]) => done({ signin, db }));`,
    SIGNIN_URL,
    DB_URL,
    ANON_KEY,
  );
  expect(direct.signin).toBe(0);
  expect(direct.db).toBe(404);

  await openSignIn('register');
  await s.type(field('email'), email);
  await submit();
  expect(await nextState((a) => a.step === 'password')).toMatchObject({ step: 'password', error: null });
  await s.type(field('password'), password);
  await s.type(field('password2'), password);
  await submit();
  expect(await nextState((a) => a.step === 'verify')).toMatchObject({ step: 'verify', error: null });
  const code = await waitFor(
    () => Promise.resolve(outboxCode(email)),
    (c) => c !== null,
    WAIT,
  );
  expect(code).toMatch(/^\d+$/);
  await s.type(field('code'), code!);
  await submit();
  expect(await nextState((a) => !a.open)).toMatchObject({ open: false });

  const id = await memberId();
  expect(id).toMatch(/^user_/);
  expect(await s.run(`arguments[0](localStorage.getItem('__clerk_client_jwt'))`)).toBeTruthy();
  await s.reload();
  expect(await memberId()).toBe(id);

  // The session's token is accepted by the database service.
  const gateway = await s.run<{ status: number; error?: string }>(
    `const [base, key, done] = arguments;
     window.Clerk.session.getToken({ skipCache: true })
       .then((token) => fetch(base + '/functions/v1/user-action', {
         method: 'POST',
         headers: { 'Content-Type': 'application/json', apikey: key, Authorization: 'Bearer ' + key },
         body: JSON.stringify({ token, action: 'get_home_state', params: {} }),
       }))
       .then((res) => done({ status: res.status }))
       .catch((e) => done({ status: 0, error: String(e) }));`,
    DB_URL,
    ANON_KEY,
  );
  expect(gateway).toEqual({ status: 200 });

  await signOut();
  await signInWithPassword(email);
  expect(await memberId()).toBe(id);
  await s.reload();
  expect(await memberId()).toBe(id);
});

test('a social sign-in finishes when the system browser hands back the app link with a ticket', async () => {
  if (await memberId()) await signOut();
  const socialEmail = `desk.social.${stamp}@example.com`;
  const config = JSON.parse(readFileSync(join(run.home!, 'browser.json'), 'utf8')) as Record<string, string>;
  writeFileSync(join(run.home!, 'browser.json'), JSON.stringify({ ...config, email: socialEmail }));

  await openSignIn('login');
  await s.click('[data-hcy-auth-window] button[data-provider=google]');

  const signedIn = await waitFor(
    () => s.run<string | null>(`arguments[0](window.Clerk?.user?.id ?? null)`),
    (id) => id !== null || browserLog().includes('error '),
    WAIT,
  );
  const log = browserLog();
  expect(log, log).not.toContain('error ');
  expect(signedIn).toMatch(/^user_/);
  // The page opened the consent page the web host gave it, and the link came back through the
  // system with that sign-in's state.
  const state = /^open .*\/api\/auth\/google\/consent\?state=(\S+)$/.exec(log.split('\n')[0]!)?.[1];
  expect(log.split('\n')[0]).toMatch(new RegExp(`^open ${WEB_ORIGIN}/api/auth/google/consent\\?state=`));
  expect(log).toMatch(
    new RegExp(`^link ${scheme.replace(/\./g, '\\.')}://oauth-callback\\?ticket=\\S+&state=${state}$`, 'm'),
  );
  expect(log).toContain('handed over');

  expect(await s.run(`arguments[0](window.Clerk.user.primaryEmailAddress?.emailAddress ?? null)`)).toBe(
    socialEmail,
  );
  expect(await nextState((a) => !a.open)).toMatchObject({ open: false });
  await s.reload();
  expect(await memberId()).toBe(signedIn);
});
