// The coherence journal end to end against the local services: a member opens it from the
// Radar, writes a note with a title, a bold word, a task list with one ticked item and a link,
// files it in a new folder, finds it by a word of its body, reloads and sees it intact, then
// renames and deletes the folder (the note stays, in no folder).
import { test, type Page } from '@playwright/test';
import { signUp, tapArrivalSealAway, uniqueEmail, userAction, type TestMember } from './members';
import { expect, openRadar, WAIT } from './radarPage';

test.use({ locale: 'es-MX', viewport: { width: 1440, height: 900 } });
test.describe.configure({ timeout: 180_000 });

async function openJournal(page: Page) {
  await page.getByRole('button', { name: 'Bitácora', exact: true }).click();
  const layer = page.getByTestId('bitacora-layer');
  await expect(layer).toBeVisible({ timeout: WAIT });
  return layer;
}

interface StoredNote {
  title: string;
  body: string;
  tag: string;
}

async function serverNotes(m: TestMember): Promise<StoredNote[]> {
  const answer = await userAction(m, 'get_my_notas', { p_with_shared: true });
  return (answer.body as { notas: StoredNote[] }).notas;
}

test('a member writes a formatted note in a new folder, finds it, reloads, renames and deletes the folder', async ({
  page,
}) => {
  const ana = await signUp(uniqueEmail('ana'));
  await openRadar(page, ana);
  let layer = await openJournal(page);
  await expect(layer.getByTestId('bitacora-vacia')).toBeVisible({ timeout: WAIT });

  await layer.getByTestId('nota-nueva').click();
  const title = layer.getByTestId('nota-titulo');
  await expect(title).toBeFocused();
  await title.fill('Amanecer en el lago');

  const body = layer.getByTestId('nota-cuerpo');
  await body.click();
  await page.keyboard.type('Hoy vi una ');
  await page.keyboard.press('Control+b');
  await page.keyboard.type('luz');
  // The toolbar shows the format at the caret.
  await expect(layer.locator('[data-format="bold"]')).toHaveAttribute('aria-pressed', 'true');
  await page.keyboard.press('Control+b');
  await page.keyboard.type(' dorada.');
  await page.keyboard.press('Enter');

  // A task list from the slash menu, filtered without accents.
  await page.keyboard.type('/tare');
  const menu = layer.getByTestId('slash-menu');
  await expect(menu.getByRole('option')).toHaveText(['Lista de tareas']);
  await page.keyboard.press('Enter');
  await expect(menu).toHaveCount(0);
  await page.keyboard.type('Respirar');
  await page.keyboard.press('Enter');
  await page.keyboard.type('Caminar');
  const first = body.locator('ul[data-tasklist] > li').first();
  await first.click({ position: { x: 8, y: 10 } });
  await expect(first).toHaveAttribute('data-checked', 'true');
  await expect(body.locator('ul[data-tasklist] > li').nth(1)).toHaveAttribute('data-checked', 'false');
  await body.locator('ul[data-tasklist] > li').nth(1).click();
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');

  // A link: the address gets https:// and is inserted as linked text.
  await page.keyboard.type('Mapa: ');
  await layer.locator('[data-format="link"]').click();
  await layer.getByTestId('enlace-url').fill('  ejemplo.com/lago ');
  await layer.getByRole('button', { name: 'Enlazar' }).click();
  await expect(body.locator('a[href="https://ejemplo.com/lago"]')).toHaveText('https://ejemplo.com/lago');

  // A new folder, which the note is filed in.
  await layer.getByTestId('carpeta-nueva').click();
  await layer.getByTestId('carpeta-nombre').fill('  Revelaciones del agua  ');
  await layer.getByRole('button', { name: 'Agregar' }).click();
  await expect(layer.getByRole('radio', { name: 'Revelaciones del agua' }).last()).toHaveAttribute(
    'aria-checked',
    'true',
  );
  await expect(layer.getByTestId('nota-estado')).toHaveText('Sincronizado', { timeout: WAIT });

  await expect
    .poll(async () => (await serverNotes(ana)).map((n) => n.tag), { timeout: WAIT })
    .toEqual(['Revelaciones del agua']);
  const saved = (await serverNotes(ana))[0]!;
  expect(saved.title).toBe('Amanecer en el lago');
  expect(saved.body).toContain('<b>luz</b>');
  expect(saved.body).toMatch(
    /<ul data-tasklist="true"><li data-checked="true">Respirar<\/li><li data-checked="false">Caminar<\/li><\/ul>/,
  );
  expect(saved.body).toContain('<a href="https://ejemplo.com/lago">https://ejemplo.com/lago</a>');

  // Found by a word of its body, in any case; another word finds nothing.
  const search = layer.getByTestId('bitacora-buscar');
  await search.fill('DORADA');
  await expect(layer.getByTestId('nota-card')).toHaveCount(1);
  await expect(layer.getByTestId('bitacora-cuenta')).toHaveText('1 registro');
  await search.fill('tormenta');
  await expect(layer.getByTestId('nota-card')).toHaveCount(0);
  await expect(layer.getByText('Ninguna nota coincide con tu búsqueda.')).toBeVisible();

  // After a reload the note is intact.
  await page.reload();
  await expect(page.locator('[data-hcy-shell]')).toBeAttached({ timeout: WAIT });
  await tapArrivalSealAway(page);
  layer = await openJournal(page);
  const card = layer.getByTestId('nota-card');
  await expect(card).toHaveCount(1, { timeout: WAIT });
  await expect(card).toContainText('Amanecer en el lago');
  await expect(card).toContainText('Hoy vi una luz dorada.');
  await card.click();
  const reopened = layer.getByTestId('nota-cuerpo');
  await expect(reopened.locator('b')).toHaveText('luz');
  await expect(reopened.locator('li[data-checked="true"]')).toHaveText('Respirar');
  await expect(reopened.locator('a')).toHaveAttribute('href', 'https://ejemplo.com/lago');

  // Rename the folder (double-click), then delete it: the note stays, in no folder.
  const chip = layer.locator('[data-testid="carpeta-chip"][data-carpeta="Revelaciones del agua"]');
  await chip.click();
  await chip.dblclick();
  const rename = layer.getByTestId('carpeta-renombrar');
  await rename.fill('Sueños');
  await rename.press('Enter');
  await expect(layer.locator('[data-testid="carpeta-chip"][data-carpeta="Sueños"]')).toHaveAttribute(
    'aria-checked',
    'true',
  );
  await expect
    .poll(async () => (await serverNotes(ana)).map((n) => n.tag), { timeout: WAIT })
    .toEqual(['Sueños']);

  await layer.getByTestId('carpeta-eliminar').click();
  const dialog = page.getByRole('alertdialog', { name: '¿Eliminar esta carpeta?' });
  await expect(dialog).toContainText('«Sueños»');
  await dialog.getByRole('button', { name: 'Eliminar carpeta' }).click();
  await expect(layer.locator('[data-testid="carpeta-chip"][data-carpeta="Sueños"]')).toHaveCount(0);
  await expect(layer.getByTestId('nota-card')).toHaveCount(1);
  await expect
    .poll(async () => (await serverNotes(ana)).map((n) => [n.title, n.tag]), { timeout: WAIT })
    .toEqual([['Amanecer en el lago', '']]);
});
