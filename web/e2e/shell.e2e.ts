// The desktop shell's edge cases in a real browser: tab taps and selection rules, the
// slide across tabs and into the Holoteca submenu, the sign-out gesture's timing, page
// events, the arrival seal's return rule on a fake clock, and the "p" shortcut.
import { expect, test, type Page } from '@playwright/test';
import { readFileSync, readdirSync } from 'node:fs';
import { request } from 'node:https';
import { join } from 'node:path';
import { signUp, tapArrivalSealAway, uniqueEmail } from './members';
import { readProfile } from './profile';

const RECORDED = [
  'hcy-tab-tapped',
  'hcy-request-auth-gate',
  'hcy-goto-tab',
  'hcy-auth-changed',
  'hcy-signout-complete',
  'hcy-sello-apertura',
];

/** Terms accepted (so the shell is reachable) and a recorder of the shell's page events. */
async function prepare(page: Page, extra: Record<string, string> = {}): Promise<void> {
  await page.addInitScript(
    ({ names, stored }) => {
      localStorage.setItem('hcy_terms_accepted', '1');
      for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
      const heard: Array<[string, unknown]> = [];
      (window as unknown as { __heard: typeof heard }).__heard = heard;
      for (const name of names)
        window.addEventListener(name, (e) => heard.push([name, (e as CustomEvent).detail ?? null]));
    },
    { names: RECORDED, stored: extra },
  );
}

const heard = (page: Page) =>
  page.evaluate(() => (window as unknown as { __heard: Array<[string, unknown]> }).__heard.splice(0));
const currentTab = (page: Page) => page.locator('[data-hcy-shell]').getAttribute('data-hcy-tab-current');
const session = (page: Page, key: string) => page.evaluate((k) => sessionStorage.getItem(k), key);
const veil = (page: Page) => page.locator('[data-hcy-seal]');
const tab = (page: Page, name: string) => page.locator(`[data-hcy-tab="${name}"]`);

/** Opens the shell and taps the start seal away (its own clock closes it in the fake-clock tests). */
async function openShell(page: Page): Promise<void> {
  await page.goto('/');
  await expect(page.locator('[data-hcy-shell]')).toBeAttached();
  await tapArrivalSealAway(page);
  // The seal announces its closing just after its veil has gone: the recorder starts afresh
  // only once that announcement is in.
  await expect
    .poll(() =>
      page.evaluate(() =>
        (window as unknown as { __heard: Array<[string, unknown]> }).__heard.some(
          ([name, detail]) => name === 'hcy-sello-apertura' && !(detail as { open?: boolean }).open,
        ),
      ),
    )
    .toBe(true);
  await heard(page);
}

async function centre(page: Page, selector: string): Promise<{ x: number; y: number }> {
  const box = await page.locator(selector).boundingBox();
  if (!box) throw new Error(`${selector} is not on screen`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function slide(
  page: Page,
  from: { x: number; y: number },
  to: { x: number; y: number },
): Promise<void> {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 12 });
  await page.mouse.up();
}

test.describe('tab bar', () => {
  test('Radar pressed again only announces the tap', async ({ page }) => {
    await prepare(page);
    await openShell(page);
    await tab(page, 'radar').click();
    expect(await heard(page)).toEqual([['hcy-tab-tapped', { tab: 'radar' }]]);
    expect(await currentTab(page)).toBe('radar');
  });

  test('Núcleo while signed out opens the sign-in window and keeps the tab', async ({ page }) => {
    await prepare(page);
    await openShell(page);
    await tab(page, 'nucleo').click();
    await expect(page.locator('[data-hcy-auth-window]')).toBeVisible();
    expect(await heard(page)).toContainEqual(['hcy-request-auth-gate', null]);
    expect(await currentTab(page)).toBe('radar');
  });

  test('pressing Holoteca and sliding to Decodificador leaves Decodificador selected', async ({ page }) => {
    await prepare(page);
    await openShell(page);
    await slide(
      page,
      await centre(page, '[data-hcy-tab="holoteca"]'),
      await centre(page, '[data-hcy-tab="decodificador"]'),
    );
    expect(await currentTab(page)).toBe('decodificador');
    expect(await session(page, 'hcy-shell-tab')).toBe('decodificador');
  });

  test('pressing Holoteca and releasing on its codices entry opens the codex section', async ({ page }) => {
    await prepare(page);
    await openShell(page);
    const from = await centre(page, '[data-hcy-tab="holoteca"]');
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    const to = await centre(page, '[data-hcy-sub="codices"]');
    await page.mouse.move(to.x, to.y, { steps: 12 });
    await page.mouse.up();
    expect(await currentTab(page)).toBe('holoteca');
    expect(await session(page, 'hcy-holoteca-tab')).toBe('codices');
    expect(await heard(page)).toContainEqual(['hcy-goto-tab', { tab: 'holoteca', sub: 'codices' }]);
    await expect(page.locator('[data-hcy-sub]')).toHaveCount(0);
  });

  test('the tab survives a reload and the Radar view stays mounted under other tabs', async ({ page }) => {
    await prepare(page);
    await openShell(page);
    await tab(page, 'holoteca').click();
    await expect(page.locator('[data-hcy-view="radar"]')).toHaveAttribute('aria-hidden', 'true');
    await page.reload();
    expect(await currentTab(page)).toBe('holoteca');
  });
});

test.describe('page events', () => {
  test('hcy-goto-tab opens My Core sections and ignores unknown tabs', async ({ page }) => {
    await prepare(page);
    await openShell(page);
    const send = (detail: unknown) =>
      page.evaluate((d) => window.dispatchEvent(new CustomEvent('hcy-goto-tab', { detail: d })), detail);
    await send({ tab: 'mirror' });
    expect(await currentTab(page)).toBe('radar');
    await send({ tab: 'nucleo', sub: 'ajustes' });
    expect(await currentTab(page)).toBe('nucleo');
    expect(await session(page, 'hcy-nucleo-tab')).toBe('ajustes');
  });
});

test.describe('arrival seal on a fake clock', () => {
  const setVisible = (page: Page, visible: boolean) =>
    page.evaluate((v) => {
      Object.defineProperty(document, 'visibilityState', {
        configurable: true,
        get: () => (v ? 'visible' : 'hidden'),
      });
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => !v });
      document.dispatchEvent(new Event('visibilitychange'));
    }, visible);

  test('the seal draws its wordmark in thin 58 px type with a glow, over its aura', async ({ page }) => {
    await prepare(page);
    await page.clock.install();
    await page.goto('/');
    await expect(veil(page)).toBeVisible();
    const look = await page.evaluate(() => {
      const style = (selector: string) => getComputedStyle(document.querySelector(selector)!);
      const word = style('[data-hcy-seal] .hcy-seal-word');
      const aura = style('[data-hcy-seal] .hcy-seal-aura');
      return {
        size: word.fontSize,
        weight: word.fontWeight,
        glow: word.textShadow !== 'none',
        entrance: word.animationName !== 'none',
        aura: aura.backgroundImage.includes('radial-gradient') && aura.position === 'absolute',
      };
    });
    expect(look).toEqual({ size: '58px', weight: '100', glow: true, entrance: true, aura: true });
  });

  for (const [away, reopens] of [
    ['02:01:00', true],
    ['01:59:00', false],
  ] as const) {
    test(`after ${away} away the seal ${reopens ? 'opens again' : 'stays away'}`, async ({ page }) => {
      await prepare(page);
      await page.clock.install();
      await page.goto('/');
      await expect(veil(page)).toBeVisible();
      await page.clock.runFor(4000);
      await expect(veil(page)).toHaveCount(0);
      await setVisible(page, false);
      await page.clock.fastForward(away);
      await setVisible(page, true);
      if (reopens) {
        await expect(veil(page)).toBeVisible();
        const log = await page.evaluate(() => localStorage.getItem('hcy_caja_negra') ?? '');
        expect(log).toContain('"sello:abre","regreso"');
      } else {
        await page.clock.runFor(500);
        await expect(veil(page)).toHaveCount(0);
      }
    });
  }
});

test.describe('keyboard', () => {
  test('"p" typed in a text field stays a letter', async ({ page }) => {
    await prepare(page);
    await openShell(page);
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.id = 'campo';
      document.body.appendChild(input);
      window.addEventListener(
        'keydown',
        (e) => ((window as unknown as { __prevented: boolean }).__prevented = e.defaultPrevented),
      );
    });
    await page.locator('#campo').focus();
    await page.keyboard.type('pP');
    await expect(page.locator('#campo')).toHaveValue('pP');
    expect(await page.evaluate(() => (window as unknown as { __prevented: boolean }).__prevented)).toBe(
      false,
    );
  });
});

// ---- signed in: a member created through the local sign-in service ---------------------

interface SignInAnswer {
  response: { id: string; status: string };
}

function signInCall(
  path: string,
  body: unknown,
  token?: string,
): Promise<{ token: string | null; json: SignInAnswer }> {
  const profile = readProfile();
  const base = new URL(profile.HCY_PUBLIC_SIGNIN_URL!);
  const payload = JSON.stringify(body ?? {});
  return new Promise((resolve, reject) => {
    const req = request(
      {
        host: base.hostname,
        port: base.port,
        path,
        method: 'POST',
        ca: readFileSync(profile.HCY_TLS_CERT!),
        headers: {
          Origin: profile.HCY_PUBLIC_WEB_ORIGIN!,
          'Content-Type': 'application/json',
          'Content-Length': Buffer.byteLength(payload),
          ...(token ? { Authorization: token } : {}),
        },
      },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (chunk: string) => (text += chunk));
        res.on('end', () => {
          const header = res.headers.authorization;
          if ((res.statusCode ?? 500) >= 400) reject(new Error(`${path}: ${res.statusCode} ${text}`));
          else
            resolve({
              token: typeof header === 'string' ? header : (token ?? null),
              json: JSON.parse(text) as SignInAnswer,
            });
        });
      },
    );
    req.on('error', reject);
    req.end(payload);
  });
}

/** A fresh member with a verified e-mail; answers the client token that holds its session. */
async function newMember(): Promise<string> {
  const email = `shell-${Date.now()}-${Math.floor(Math.random() * 1e6)}@halcyra.test`;
  const created = await signInCall('/v1/client/sign_ups', {
    email_address: email,
    password: 'Núcleo-de-prueba-77',
  });
  const token = created.token!;
  const id = created.json.response.id;
  await signInCall(`/v1/client/sign_ups/${id}/prepare_verification`, { strategy: 'email_code' }, token);
  const outbox = join(process.env.HCY_E2E_DATA_DIR!, 'outbox');
  const file = readdirSync(outbox).find((f) => f.includes('verify_email') && f.endsWith(`${email}.txt`));
  const code = /^Code:\s*(\d+)/m.exec(readFileSync(join(outbox, file!), 'utf8'))?.[1];
  const done = await signInCall(
    `/v1/client/sign_ups/${id}/attempt_verification`,
    { strategy: 'email_code', code },
    token,
  );
  expect(done.json.response.status).toBe('complete');
  return done.token!;
}

/** Opens the shell for the member on a fake clock, past the start seal, with time paused. */
async function openSignedInOnPausedClock(page: Page): Promise<void> {
  await page.clock.install();
  await page.goto('/');
  await expect.poll(() => page.evaluate(() => window.Clerk?.user?.id ?? null)).not.toBeNull();
  await page.clock.runFor(4000); // the start seal closes on its own clock
  await expect(veil(page)).toHaveCount(0);
  await page.clock.pauseAt(Date.now() + 60_000);
}

test.describe('sign-out gesture', () => {
  test('holding 0.9 s does nothing, moving 30 px cancels, a full second arms and release over the target signs out', async ({
    page,
  }) => {
    const token = await newMember();
    await prepare(page, { __clerk_client_jwt: token });
    await openSignedInOnPausedClock(page);
    const target = page.locator('[data-hcy-signout]');
    const nucleo = await centre(page, '[data-hcy-tab="nucleo"]');

    // 0.9 s: nothing.
    await page.mouse.move(nucleo.x, nucleo.y);
    await page.mouse.down();
    await page.clock.runFor(900);
    await expect(target).toHaveCount(0);
    await page.mouse.up();

    // 30 px before arming: cancelled.
    await page.mouse.down();
    await page.mouse.move(nucleo.x + 30, nucleo.y, { steps: 3 });
    await page.clock.runFor(1100);
    await expect(target).toHaveCount(0);
    await page.mouse.up();
    expect(await page.evaluate(() => window.Clerk?.user?.id ?? null)).not.toBeNull();

    // A full second arms the target; releasing over it signs out.
    await page.mouse.move(nucleo.x, nucleo.y);
    await page.mouse.down();
    await page.clock.runFor(1000);
    await expect(target).toBeVisible();
    await expect(target).toHaveAttribute('aria-label', /.+/);
    await heard(page);
    const over = await centre(page, '[data-hcy-signout]');
    await page.mouse.move(over.x, over.y, { steps: 6 });
    await expect(target).toHaveClass(/is-over/);
    await page.mouse.up();
    await expect.poll(() => page.evaluate(() => window.Clerk?.user?.id ?? null)).toBeNull();
    await expect.poll(async () => (await currentTab(page)) === 'radar').toBe(true);
    const after = await heard(page);
    const i = after.findIndex(([n]) => n === 'hcy-signout-complete');
    expect(after.slice(i - 1, i + 2)).toEqual([
      ['hcy-auth-changed', null],
      ['hcy-signout-complete', null],
      ['hcy-goto-tab', { tab: 'radar' }],
    ]);
    expect(await currentTab(page)).toBe('radar');
  });
});

test.describe('sign-out gesture with the sign-in service unreachable', () => {
  test('purges the local session and reloads, so the member is signed out', async ({ page }) => {
    const member = await signUp(uniqueEmail('shell.sin-servicio'));
    await prepare(page);
    // The member's client token is put in once: the reload must find only what the page left.
    await page.addInitScript((clientToken) => {
      if (sessionStorage.getItem('e2e-signed-in')) return;
      sessionStorage.setItem('e2e-signed-in', '1');
      localStorage.setItem('__clerk_client_jwt', clientToken);
    }, member.clientToken);
    await openSignedInOnPausedClock(page);

    const signinService = `${readProfile().HCY_PUBLIC_SIGNIN_URL}/**`;
    await page.route(signinService, (route) => route.abort('connectionrefused'));
    const nucleo = await centre(page, '[data-hcy-tab="nucleo"]');
    await page.mouse.move(nucleo.x, nucleo.y);
    await page.mouse.down();
    await page.clock.runFor(1000);
    await expect(page.locator('[data-hcy-signout]')).toBeVisible();
    const over = await centre(page, '[data-hcy-signout]');
    await page.mouse.move(over.x, over.y, { steps: 6 });
    const reloaded = page.waitForEvent('load');
    await page.mouse.up();
    await reloaded;
    await page.unroute(signinService);
    await page.clock.resume();

    expect(await page.evaluate(() => localStorage.getItem('__clerk_client_jwt'))).toBeNull();
    await expect.poll(() => page.evaluate(() => window.Clerk?.loaded === true)).toBe(true);
    expect(await page.evaluate(() => window.Clerk?.user?.id ?? null)).toBeNull();
    await page.clock.runFor(4000); // the seal of the reloaded page closes
    await expect(veil(page)).toHaveCount(0);
    await tab(page, 'nucleo').click();
    await expect(page.locator('[data-hcy-auth-window]')).toBeVisible();
    expect(await currentTab(page)).toBe('radar');
  });
});
