// Streak counters end to end against the local services: a member opens the layer from the
// Radar, creates a counter that began three days ago, pauses, resumes, restarts (the best
// is kept) and deletes it; a second member can neither read nor change those counters
// through the gateway; the app-wide celebration opens on its page event.
import { expect as baseExpect, test, type Page } from '@playwright/test';
import { openSignedIn, signUp, uniqueEmail, userAction } from './members';

test.use({ locale: 'es-MX', viewport: { width: 1440, height: 900 } });
test.describe.configure({ timeout: 180_000 });
const WAIT = 30_000;
const expect = baseExpect.configure({ timeout: 15_000 });

const DAY_MS = 86_400_000;

async function openStreaks(page: Page) {
  await page.getByRole('button', { name: 'Rachas', exact: true }).click();
  const layer = page.getByTestId('rachas-layer');
  await expect(layer).toBeVisible({ timeout: WAIT });
  return layer;
}

/** Scrolls a wheel to a value by clicking its item, and waits for the selection to follow. */
async function pickOnWheel(page: Page, wheel: string, value: number): Promise<void> {
  const item = page.locator(`#rch-w-${wheel}-${value}`);
  await item.click();
  await expect(item).toHaveAttribute('aria-selected', 'true');
}

const card = (page: Page) => page.getByTestId('racha-card');

async function confirm(page: Page, title: string, button: string): Promise<void> {
  const dialog = page.getByRole('alertdialog', { name: title });
  await dialog.getByRole('button', { name: button, exact: true }).click();
  await expect(dialog).toHaveCount(0);
}

test('a member creates a three-day streak, pauses, resumes, restarts keeping the best, and deletes it', async ({
  page,
}) => {
  const ana = await signUp(uniqueEmail('ana'));
  await openSignedIn(page, ana);
  const layer = await openStreaks(page);
  await expect(layer.getByTestId('rachas-vacio')).toBeVisible({ timeout: WAIT });

  // Create: a start three days ago, picked on the wheels from the year down to the minute (the
  // wheels open on the moment the sheet opened, which may lie on the other side of midnight).
  await layer.getByRole('button', { name: '+ Crear mi primera racha' }).click();
  const sheet = page.getByTestId('rachas-sheet');
  await expect(sheet.getByRole('heading', { name: 'Nueva racha' })).toBeVisible();
  await expect(sheet.getByTestId('rachas-confirmar')).toBeDisabled();
  await sheet.getByPlaceholder('Ej. Cero azúcar').fill('Cero azúcar');
  const start = new Date(Date.now() - 3 * DAY_MS);
  await pickOnWheel(page, 'year', start.getFullYear());
  await pickOnWheel(page, 'month', start.getMonth());
  await pickOnWheel(page, 'day', start.getDate());
  await pickOnWheel(page, 'hour', start.getHours());
  await pickOnWheel(page, 'minute', Math.floor(start.getMinutes() / 5) * 5); // the wheel steps by five
  await sheet.getByRole('button', { name: 'Sellar racha' }).click();
  await expect(sheet).toHaveCount(0);
  await expect(card(page)).toHaveCount(1);
  await expect(card(page).locator('.rch-card__count')).toHaveText('3 días');

  // Pause (asked first): the count drops to zero and the record keeps the three days.
  await card(page).click();
  await page.getByTestId('rachas-pausar').click();
  await confirm(page, '¿Pausar esta racha?', 'Pausar');
  await expect(card(page)).toContainText('En pausa');
  await expect(card(page).locator('.rch-card__count')).toHaveText('0 min');
  await expect(card(page).getByTestId('racha-record')).toHaveText('Récord · 3 días');

  // Resume (no question): running again from zero.
  await page.getByTestId('rachas-reanudar').click();
  await expect(card(page)).not.toContainText('En pausa');
  await expect(page.getByTestId('rachas-pausar')).toBeVisible();

  // Restart (asked first): zero, best kept, the run drawn in the chart with its record line.
  await page.getByTestId('rachas-reiniciar').click();
  await confirm(page, '¿Reiniciar esta racha?', 'Reiniciar');
  await expect(page.getByTestId('rachas-grafica-record')).toBeAttached();
  await page.getByRole('button', { name: 'Cerrar el panel' }).click();
  await expect(card(page).locator('.rch-card__count')).toHaveText('0 min');
  await expect(card(page).getByTestId('racha-record')).toHaveText('Récord · 3 días');
  const stored = (await userAction(ana, 'get_my_rachas')).body.rachas as Array<{
    best_seconds: number;
    history: Array<{ s: string }>;
  }>;
  expect(stored).toHaveLength(1);
  expect(stored[0]!.best_seconds).toBeGreaterThanOrEqual(3 * 86400);
  // Two runs ended: the three days (by the pause) and the short one since resuming (by the restart).
  expect(stored[0]!.history).toHaveLength(2);
  expect(Date.parse(stored[0]!.history[0]!.s)).toBeLessThan(Date.now() - 3 * DAY_MS + 3_600_000);

  // Delete with a swipe to the left and its confirmation. The drag is sent in one go: on a
  // busy machine a slow press would (rightly) count as a long press instead.
  await card(page)
    .locator('.rch-card')
    .evaluate((el) => {
      const r = el.getBoundingClientRect();
      const y = r.top + r.height / 2;
      const send = (type: string, x: number) =>
        el.dispatchEvent(
          new PointerEvent(type, {
            bubbles: true,
            pointerId: 7,
            pointerType: 'mouse',
            button: 0,
            clientX: x,
            clientY: y,
          }),
        );
      send('pointerdown', r.right - 40);
      for (let i = 1; i <= 8; i++) send('pointermove', r.right - 40 - i * 12);
      send('pointerup', r.right - 136);
    });
  await page.getByRole('button', { name: 'Eliminar Cero azúcar' }).click();
  await confirm(page, '¿Eliminar esta racha?', 'Eliminar');
  await expect(card(page)).toHaveCount(0);
  await expect(layer.getByTestId('rachas-vacio')).toBeVisible();
  expect((await userAction(ana, 'get_my_rachas')).body).toEqual({ rachas: [] });
});

test("a second member can neither read nor change the first member's counters", async () => {
  const ana = await signUp(uniqueEmail('ana'));
  const bea = await signUp(uniqueEmail('bea'));
  const made = await userAction(ana, 'create_racha', {
    p_title: 'Cero azúcar',
    p_started_at: new Date(Date.now() - 3 * DAY_MS).toISOString(),
  });
  expect(made.body.ok).toBe(true);
  const racha = made.body.racha as { id: string };

  expect((await userAction(bea, 'get_my_rachas')).body).toEqual({ rachas: [] });
  for (const [action, params] of [
    ['update_racha', { p_racha_id: racha.id, p_title: 'Mío' }],
    ['reset_racha', { p_racha_id: racha.id }],
    ['toggle_racha_pause', { p_racha_id: racha.id }],
    ['delete_racha', { p_racha_id: racha.id }],
  ] as const) {
    const answer = await userAction(bea, action, params);
    expect(answer.status).toBe(200);
    expect(answer.body, action).toEqual({ ok: false, error: 'not_found' });
  }
  expect((await userAction(ana, 'get_my_rachas')).body.rachas).toEqual([made.body.racha]);
});

test('the celebration opens over the app on its page event and closes on Continuar', async ({ page }) => {
  const ana = await signUp(uniqueEmail('ana'));
  await openSignedIn(page, ana);
  await page.evaluate(() =>
    window.dispatchEvent(
      new CustomEvent('hcy-racha-celebrar', {
        detail: {
          kind: 'reiniciada',
          title: 'Sin pantallas',
          startedIso: new Date().toISOString(),
          prevSecs: 12 * 86400,
        },
      }),
    ),
  );
  const overlay = page.getByTestId('racha-celebracion');
  await expect(overlay).toContainText('Racha reiniciada');
  await expect(overlay).toContainText('Sin pantallas');
  await expect(overlay).toContainText('Récord conservado · 12 días', { timeout: 5_000 });
  await overlay.getByRole('button', { name: 'Continuar' }).click();
  await expect(overlay).toHaveCount(0);
});

test('a streak title of 60 characters holds 60 emoji, and stops there', async ({ page }) => {
  const ana = await signUp(uniqueEmail('ana'));
  await openSignedIn(page, ana);
  const layer = await openStreaks(page);
  await layer.getByRole('button', { name: '+ Crear mi primera racha' }).click();
  const sheet = page.getByTestId('rachas-sheet');
  const name = sheet.getByPlaceholder('Ej. Cero azúcar');
  await name.focus();
  await page.keyboard.insertText('🔥'.repeat(61));
  await expect(name).toHaveValue('🔥'.repeat(60));
  await expect(sheet.locator('.rch-field__count')).toHaveText('60/60');
  await sheet.getByRole('button', { name: 'Sellar racha' }).click();
  await expect(sheet).toHaveCount(0);
  const stored = (await userAction(ana, 'get_my_rachas')).body.rachas as Array<{ title: string }>;
  expect(stored.map((r) => r.title)).toEqual(['🔥'.repeat(60)]);
});
