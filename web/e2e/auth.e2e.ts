// Sign-in end to end against the local services: terms gate, registration with the e-mail
// code from the outbox, a session that survives a reload, sign-out, password sign-in, the
// window's error texts, and sign-out while the services cannot be reached.
import { expect as baseExpect, test, type Page } from '@playwright/test';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { readProfile } from './profile';

test.use({ locale: 'es-MX' });
// Generous limits: the machine running the suite may be busy.
test.describe.configure({ mode: 'serial', timeout: 240_000 });
const WAIT = 45_000;
const expect = baseExpect.configure({ timeout: 20_000 });

const email = `ana.${Date.now().toString(36)}@example.com`;
const password = 'luz-de-prueba-19';

function outboxCode(address: string, kind: 'verify_email' | 'reset_password'): string | null {
  const dir = join(process.env.HCY_E2E_DATA_DIR ?? '', 'outbox');
  let names: string[];
  try {
    names = readdirSync(dir)
      .filter((n) => n.endsWith(`-${kind}-${address}.txt`))
      .sort();
  } catch {
    return null;
  }
  const last = names.at(-1);
  if (!last) return null;
  const match = /^Code:\s*(\d+)/m.exec(readFileSync(join(dir, last), 'utf8'));
  return match?.[1] ?? null;
}

async function waitForCode(address: string, kind: 'verify_email' | 'reset_password'): Promise<string> {
  let code: string | null = null;
  await expect.poll(() => (code = outboxCode(address, kind)), { timeout: WAIT }).not.toBeNull();
  return code!;
}

/** The signed-in member's id once the sign-in service has loaded (null when signed out). */
async function memberId(page: Page): Promise<string | null> {
  await page.waitForFunction(() => window.Clerk?.loaded === true, undefined, { timeout: WAIT });
  return page.evaluate(() => window.Clerk?.user?.id ?? null);
}

async function acceptTerms(page: Page): Promise<void> {
  await page.goto('/');
  const gate = page.locator('[data-hcy-terms-gate]');
  await expect(gate).toBeVisible({ timeout: WAIT });
  await gate.getByRole('button', { name: 'Aceptar y continuar' }).click();
  await expect(gate).toHaveCount(0, { timeout: WAIT });
}

async function openSignIn(page: Page, view: 'login' | 'register' = 'login') {
  await page.waitForFunction(() => window.Clerk?.loaded === true, undefined, { timeout: WAIT });
  const dialog = page.locator('[data-hcy-auth-window]');
  await expect(async () => {
    await page.evaluate(
      (v) => window.dispatchEvent(new CustomEvent('hcy-open-auth-modal', { detail: { view: v } })),
      view,
    );
    await expect(dialog).toBeVisible({ timeout: 3_000 });
  }).toPass({ timeout: WAIT });
  return dialog;
}

async function submitEmail(page: Page, address: string) {
  const dialog = page.locator('[data-hcy-auth-window]');
  await dialog.locator('input[name=email]').fill(address);
  await dialog.locator('input[name=email]').press('Enter');
}

const errorText = (page: Page) => page.locator('[data-hcy-auth-error]');

test('a new member accepts the terms, registers, verifies, stays signed in, signs out and back in', async ({
  page,
}) => {
  await acceptTerms(page);
  expect(await page.evaluate(() => localStorage.getItem('hcy_terms_accepted'))).toBe('1');
  expect(await memberId(page)).toBeNull();

  const dialog = await openSignIn(page, 'register');
  await expect(dialog.getByRole('heading', { name: 'Activación de cuenta' })).toBeVisible();
  await submitEmail(page, email);
  await expect(dialog.getByText(`Crea tu contraseña para: ${email}`)).toBeVisible();
  await dialog.locator('input[name=password]').fill(password);
  await dialog.locator('input[name=password2]').fill(password);
  await dialog.getByRole('button', { name: 'Continuar' }).click();

  await expect(dialog.locator('[data-hcy-auth-step=verify]')).toBeVisible({ timeout: WAIT });
  await expect(dialog.getByText(`Código enviado a ${email}`)).toBeVisible();
  // The code field gets focus by itself.
  await expect(dialog.locator('input[name=code]')).toBeFocused();
  const code = await waitForCode(email, 'verify_email');
  await page.keyboard.type(code);
  await page.keyboard.press('Enter');

  await expect(dialog).toHaveCount(0, { timeout: WAIT });
  const id = await memberId(page);
  expect(id).toMatch(/^user_/);
  expect(await page.evaluate(() => localStorage.getItem('__clerk_client_jwt'))).toBeTruthy();

  await page.reload();
  expect(await memberId(page)).toBe(id);
  // The session gives the gateway a real token.
  const token = await page.evaluate(() => window.Clerk!.session!.getToken({ skipCache: true }));
  expect(token?.split('.')).toHaveLength(3);
  const profile = readProfile();
  const home = await page.evaluate(
    async ({ base, key, token }) => {
      const res = await fetch(`${base}/functions/v1/user-action`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', apikey: key, Authorization: `Bearer ${key}` },
        body: JSON.stringify({ token, action: 'get_home_state', params: {} }),
      });
      return { status: res.status, body: (await res.json()) as unknown };
    },
    { base: profile.HCY_PUBLIC_SUPABASE_URL!, key: profile.HCY_PUBLIC_SUPABASE_ANON_KEY!, token },
  );
  expect(home.status).toBe(200);
  expect(typeof home.body).toBe('object');

  expect(await page.evaluate(() => window.__hcySignOut!())).toBe(false);
  expect(await page.evaluate(() => window.Clerk!.user ?? null)).toBeNull();
  await page.reload();
  expect(await memberId(page)).toBeNull();

  const again = await openSignIn(page, 'login');
  await expect(again.getByRole('heading', { name: 'Acceder al Talmeris' })).toBeVisible();
  await submitEmail(page, email);
  await expect(again.getByText(`Contraseña · ${email}`)).toBeVisible();
  await again.locator('input[name=password]').fill(password);
  await again.locator('input[name=password]').press('Enter');
  await expect(again).toHaveCount(0, { timeout: WAIT });
  expect(await memberId(page)).toBe(id);
});

test('the sign-in window shows its texts for wrong input', async ({ page }) => {
  await acceptTerms(page);
  const signUps: string[] = [];
  page.on('request', (r) => {
    if (r.url().includes('/v1/client/sign_ups')) signUps.push(r.url());
  });

  let dialog = await openSignIn(page, 'login');
  await submitEmail(page, 'ana@example');
  await expect(errorText(page)).toHaveText('Email inválido.');

  await submitEmail(page, email);
  await dialog.locator('input[name=password]').fill('no-es-la-clave');
  await dialog.locator('input[name=password]').press('Enter');
  await expect(errorText(page)).toHaveText('Contraseña incorrecta.', { timeout: WAIT });

  dialog = await openSignIn(page, 'register');
  await submitEmail(page, `nuevo.${Date.now().toString(36)}@example.com`);
  await dialog.locator('input[name=password]').fill('1234567');
  await dialog.locator('input[name=password2]').fill('1234567');
  await dialog.locator('input[name=password2]').press('Enter');
  await expect(errorText(page)).toHaveText('Mínimo 8 caracteres.');
  expect(signUps).toEqual([]);

  await dialog.getByRole('button', { name: '← Cambiar email' }).click();
  await submitEmail(page, email);
  await dialog.locator('input[name=password]').fill(password);
  await dialog.locator('input[name=password2]').fill(password);
  await dialog.locator('input[name=password2]').press('Enter');
  await expect(errorText(page)).toHaveText('Este correo ya tiene cuenta. Entra en Iniciar sesión.', {
    timeout: WAIT,
  });
});

test('with the services unreachable, sign-out still leaves nobody signed in after reload', async ({
  page,
  context,
}) => {
  await acceptTerms(page);
  const dialog = await openSignIn(page, 'login');
  await submitEmail(page, email);
  await dialog.locator('input[name=password]').fill(password);
  await dialog.locator('input[name=password]').press('Enter');
  await expect(dialog).toHaveCount(0, { timeout: WAIT });
  expect(await memberId(page)).toMatch(/^user_/);

  // The sign-in and database services stop answering; the page itself stays reachable.
  const profile = await page.evaluate(() => ({ origin: location.origin }));
  const blocked = (url: URL) => url.origin !== profile.origin;
  await context.route(blocked, (route) => route.abort('connectionrefused'));

  const reloaded = page.waitForEvent('load');
  const answer = await page.evaluate(() => window.__hcySignOut!());
  expect(answer).toBe(true);
  await reloaded;
  expect(await page.evaluate(() => localStorage.getItem('__clerk_client_jwt'))).toBeNull();
  expect(await page.evaluate(() => window.Clerk?.user ?? null)).toBeNull();

  // Reachable again: the purged device is still signed out.
  await context.unroute(blocked);
  await page.reload();
  expect(await memberId(page)).toBeNull();
});

test('social sign-in on the web host comes back through the callback page signed in', async ({ page }) => {
  await acceptTerms(page);
  const dialog = await openSignIn(page, 'login');
  await dialog.getByRole('button', { name: 'Continuar con Google' }).click();

  // The web host's stand-in consent page, then back to /oauth-callback with a ticket.
  await page.waitForURL(/\/api\/auth\/google\/consent/, { timeout: WAIT });
  await page.locator('input#email').fill(`social.${Date.now().toString(36)}@example.com`);
  const back = page.waitForURL(/\/oauth-callback\?ticket=/, { timeout: WAIT });
  await page.locator('button.primary').click();
  await back;
  await page.waitForURL((url) => url.pathname === '/', { timeout: WAIT });
  expect(await memberId(page)).toMatch(/^user_/);
});
