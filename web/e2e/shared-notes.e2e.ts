// Shared journal notes end to end, two members in two browsers against the local services:
// Ana shares a note with Bea by e-mail through the crew-member picker; Bea accepts the
// invitation and finds the note first in her list; both type in different paragraphs at once
// and both editors end up holding both, Bea's after the merge toast; Bea sees Ana typing; Ana
// removes Bea and the note leaves Bea's list without a reload.
import { test, type Browser, type Page } from '@playwright/test';
import { signUp, uniqueEmail, userAction, type TestMember } from './members';
import { expect, openRadar, WAIT } from './radarPage';
import { ANON_KEY, DB_URL, call } from './services';

test.use({ locale: 'es-MX', viewport: { width: 1440, height: 900 } });
test.describe.configure({ timeout: 180_000 });

/** A member with a display name (set as the page does it, through their own profile). */
async function named(name: string): Promise<TestMember> {
  const m = await signUp(uniqueEmail(name.toLowerCase()));
  const r = await call(
    `${DB_URL}/rest/v1/rpc/ensure_profile`,
    { p_clerk_user_id: m.userId, p_email: m.email, p_full_name: name },
    { apikey: ANON_KEY, Authorization: `Bearer ${await m.token()}` },
  );
  expect(r.status, JSON.stringify(r.body)).toBe(200);
  return m;
}

async function journalOf(browser: Browser, m: TestMember): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  await openRadar(page, m);
  await page.getByRole('button', { name: 'Bitácora', exact: true }).click();
  await expect(page.getByTestId('bitacora-layer')).toBeVisible({ timeout: WAIT });
  return page;
}

const card = (page: Page, title: string) => page.getByTestId('nota-card').filter({ hasText: title });

/** Puts the caret at the end of the paragraph holding `text`. */
async function caretAfter(page: Page, text: string): Promise<void> {
  await page.getByTestId('nota-cuerpo').locator('p', { hasText: text }).click();
  await page.keyboard.press('End');
}

test('two members share a note: invitation, simultaneous edits merged, typing seen, removal', async ({
  browser,
}) => {
  const ana = await named('Ana');
  const bea = await named('Bea');
  const made = await userAction(ana, 'upsert_nota', {
    p_id: null,
    p_title: 'Travesía',
    p_body: '<p>uno</p><p>dos</p><p>tres</p>',
  });
  const id = String((made.body.nota as { id: string }).id);
  // Bea's own note is newer: the accepted one must still come first.
  await userAction(bea, 'upsert_nota', { p_id: null, p_title: 'Mía', p_body: '<p>mía</p>' });

  const a = await journalOf(browser, ana);
  const b = await journalOf(browser, bea);

  // Ana shares the note by e-mail through the picker.
  await card(a, 'Travesía').click();
  await a.getByTestId('nota-compartir').click();
  const panel = a.getByTestId('compartir-panel');
  await expect(panel.getByTestId('compartir-creadora')).toContainText('Tú');
  await panel.getByTestId('compartir-invitar').click();
  const picker = a.getByTestId('crew-picker');
  await picker.getByTestId('picker-buscar').fill(bea.email);
  await picker.getByTestId('picker-correo').click();
  await picker.getByTestId('picker-invitar').click();
  await expect(picker.getByTestId('picker-resultados')).toHaveText('Invitación enviada a Bea');
  await expect(picker).toHaveCount(0, { timeout: WAIT });
  await expect(panel.getByTestId('compartir-invitacion')).toContainText('Bea');
  await a.keyboard.press('Escape');

  // Bea's doorbell brings the invitation; accepting puts the note first.
  const invitation = b.getByTestId('nota-invitacion');
  await expect(invitation).toContainText('Ana te invita a «Travesía»', { timeout: WAIT });
  await invitation.getByRole('button', { name: 'Aceptar' }).click();
  await expect(invitation).toHaveCount(0);
  await expect(b.getByTestId('nota-card').first()).toContainText('Travesía');
  await expect(card(b, 'Travesía')).toContainText('De Ana');
  await card(b, 'Travesía').click();
  await expect(b.getByTestId('nota-compartida')).toContainText('Editada por Ana');
  await expect(a.getByTestId('nota-compartida')).toContainText('Compartida con Bea', { timeout: WAIT });

  // Bea's reads of Ana's newer version fail until Bea's own save has met it, so her save is the
  // one that conflicts and merges.
  let conflicted = false;
  b.on('response', async (r) => {
    if (!r.url().endsWith('/functions/v1/user-action')) return;
    const body = (await r.json().catch(() => null)) as { conflict?: boolean } | null;
    if (body?.conflict) conflicted = true;
  });
  await b.route('**/functions/v1/user-action', async (route) => {
    const action = (route.request().postDataJSON() as { action?: string }).action;
    if (!conflicted && (action === 'bitacora_get_nota' || action === 'get_my_notas')) return route.abort();
    await route.continue();
  });

  await caretAfter(a, 'uno');
  await caretAfter(b, 'tres');
  await Promise.all([
    a.keyboard.type(' de Ana', { delay: 40 }),
    b.keyboard.type(' y lo que escribe Bea', { delay: 40 }),
  ]);
  await expect(b.locator('.hcy-toast')).toHaveText('Unimos tus cambios con los de Ana', { timeout: WAIT });
  for (const page of [a, b]) {
    const paragraphs = page.getByTestId('nota-cuerpo').locator('p');
    await expect(paragraphs).toHaveText(['uno de Ana', 'dos', 'tres y lo que escribe Bea'], {
      timeout: WAIT,
    });
  }
  const stored = async () =>
    (
      (await userAction(ana, 'bitacora_get_nota', { p_nota_id: id })).body.nota as { body: string }
    ).body.replace(/&nbsp;/g, ' ');
  await expect
    .poll(stored, { timeout: WAIT })
    .toBe('<p>uno de Ana</p><p>dos</p><p>tres y lo que escribe Bea</p>');

  // While Ana types, Bea's status line says so.
  await caretAfter(a, 'dos');
  await a.keyboard.type(' más');
  await expect(b.getByTestId('nota-compartida')).toContainText('Ana está escribiendo…', { timeout: WAIT });

  // Ana removes Bea: the note leaves Bea's list without a reload.
  await a.getByTestId('nota-compartir').click();
  const member = a.getByTestId('compartir-miembro').filter({ hasText: 'Bea' });
  await member.getByRole('button', { name: 'Quitar' }).click();
  await expect(a.getByTestId('compartir-miembro')).toHaveCount(0);
  await expect(card(b, 'Travesía')).toHaveCount(0, { timeout: WAIT });
  await expect(b.getByTestId('nota-editor')).toHaveCount(0);
  await expect(card(b, 'Mía')).toHaveCount(1);
});
