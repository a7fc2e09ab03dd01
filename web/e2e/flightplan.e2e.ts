// The flight plan end to end against the local services: a member plans today, drags a mission
// onto tomorrow, seals by swipe and by tap until the day is complete (the bonus asked once even
// when it celebrates again) and finds it all after a reload; a mission left open three days ago
// brings the still-open panel; a 21st mission of a day is refused; and a second member can
// neither read nor change the first's missions through the gateway.
import { expect as baseExpect, test, type Locator, type Page } from '@playwright/test';
import { addDays, practiceDay } from '../practice/practiceDay';
import { openSignedIn, signUp, tapArrivalSealAway, uniqueEmail, userAction } from './members';

test.use({ locale: 'es-MX', viewport: { width: 1440, height: 900 } });
test.describe.configure({ timeout: 180_000 });
const WAIT = 30_000;
const expect = baseExpect.configure({ timeout: 15_000 });

async function openPlan(page: Page): Promise<Locator> {
  await page.getByRole('button', { name: 'Plan de Vuelo', exact: true }).click();
  const layer = page.getByTestId('planvuelo-layer');
  await expect(layer).toBeVisible({ timeout: WAIT });
  return layer;
}

const row = (page: Page, title: string) => page.getByTestId('pv-row').filter({ hasText: title });
const dayChip = (page: Page, day: string) => page.locator(`[data-pv-day="${day}"]`);

async function add(page: Page, title: string): Promise<void> {
  const field = page.getByTestId('pv-composer');
  await field.fill(title);
  await field.press('Enter');
  await expect(field).toHaveValue('');
}

/** A swipe to the right sent in one go (a slow press on a busy machine would become a hold). */
async function swipeRight(target: Locator): Promise<void> {
  await target.locator('.pv-row__card').evaluate((el) => {
    const r = el.getBoundingClientRect();
    const y = r.top + r.height / 2;
    const send = (type: string, x: number) =>
      el.dispatchEvent(
        new PointerEvent(type, {
          bubbles: true,
          pointerId: 9,
          pointerType: 'mouse',
          button: 0,
          clientX: x,
          clientY: y,
        }),
      );
    send('pointerdown', r.left + 80);
    for (let i = 1; i <= 10; i++) send('pointermove', r.left + 80 + i * 12);
    send('pointerup', r.left + 200);
  });
}

/** Holds a row until it lifts, then carries it onto `target` and lets go. */
async function dragOnto(page: Page, from: Locator, target: Locator): Promise<void> {
  const a = (await from.locator('.pv-row__title').boundingBox())!;
  const b = (await target.boundingBox())!;
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  await expect(from).toHaveAttribute('data-dragging', '1');
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 8 });
  await expect(target).toHaveClass(/is-over/);
  await page.mouse.up();
}

test('a member plans today, moves a mission to tomorrow, completes the day once for the bonus, and a reload keeps it', async ({
  page,
}) => {
  const ana = await signUp(uniqueEmail('ana'));
  const today = practiceDay();
  const tomorrow = addDays(today, 1);
  const bonusAsks: string[] = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/functions/v1/user-action') && r.postData()?.includes('"grant_plan_vuelo_bonus"'))
      bonusAsks.push(r.url());
  });
  await openSignedIn(page, ana);
  const layer = await openPlan(page);
  await expect(layer.getByTestId('pv-vacio')).toContainText('Tu día está despejado');
  await expect(layer.getByTestId('pv-progreso')).toHaveText('Cielo despejado');

  await page.getByTestId('pv-chip-fisico').click();
  await add(page, 'Regar las plantas');
  await add(page, 'Llamar a mamá');
  await add(page, 'Leer veinte páginas');
  await expect(page.getByTestId('pv-row')).toHaveCount(3);
  await expect(dayChip(page, today).getByTestId('pv-dia-cuenta')).toHaveText('0/3');

  await dragOnto(page, row(page, 'Leer veinte páginas'), dayChip(page, tomorrow));
  await expect(page.getByTestId('pv-row')).toHaveCount(2);
  await expect(dayChip(page, today).getByTestId('pv-dia-cuenta')).toHaveText('0/2');
  await expect(dayChip(page, tomorrow).getByTestId('pv-dia-cuenta')).toHaveText('0/1');

  await swipeRight(row(page, 'Regar las plantas'));
  await expect(row(page, 'Regar las plantas')).toHaveAttribute('data-sealed', '1');
  await expect(layer.getByTestId('pv-progreso')).toHaveText('1/2 selladas');

  await row(page, 'Llamar a mamá').getByTestId('pv-sellar').click();
  await expect(layer.getByTestId('pv-completo')).toContainText('Vuelo completo');
  await expect(page.getByTestId('pv-aurora')).toHaveAttribute('data-vez', '1');
  await expect.poll(() => bonusAsks.length).toBe(1);
  await expect
    .poll(() =>
      page.evaluate((key) => localStorage.getItem(key), `hcy-planvuelo-bonus-${ana.userId}-${today}`),
    )
    .toBe('1');

  // Un-sealed and sealed again: it celebrates again, and asks nothing more.
  await row(page, 'Llamar a mamá').getByTestId('pv-sellar').click();
  await expect(layer.getByTestId('pv-completo')).toHaveCount(0);
  await row(page, 'Llamar a mamá').getByTestId('pv-sellar').click();
  await expect(page.getByTestId('pv-aurora')).toHaveAttribute('data-vez', '2');
  await expect(row(page, 'Llamar a mamá')).toHaveAttribute('data-sealed', '1');

  const stored = (await userAction(ana, 'get_my_day_tasks', { p_from: today, p_to: tomorrow })).body
    .tasks as Array<{
    title: string;
    task_date: string;
    pilar: string;
    done_at: string | null;
  }>;
  expect(stored.map((t) => [t.title, t.task_date, t.pilar, t.done_at !== null])).toEqual([
    ['Regar las plantas', today, 'fisico', true],
    ['Llamar a mamá', today, '', true],
    ['Leer veinte páginas', tomorrow, '', false],
  ]);
  expect(bonusAsks).toHaveLength(1);

  await page.reload();
  await expect(page.locator('[data-hcy-shell]')).toBeAttached({ timeout: WAIT });
  await tapArrivalSealAway(page);
  const again = await openPlan(page);
  await expect(again.getByTestId('pv-completo')).toBeVisible();
  await expect(page.getByTestId('pv-row')).toHaveCount(2);
  await expect(dayChip(page, tomorrow).getByTestId('pv-dia-cuenta')).toHaveText('0/1');
  await dayChip(page, tomorrow).click();
  await expect(page.getByTestId('pv-row-title')).toHaveText(['Leer veinte páginas']);
  expect(bonusAsks).toHaveLength(1);
});

test('a mission left open three days ago opens the still-open panel, and a 21st mission of a day adds nothing', async ({
  page,
}) => {
  const bea = await signUp(uniqueEmail('bea'));
  const today = practiceDay();
  const upsert = (title: string, day: string) =>
    userAction(bea, 'upsert_day_task', {
      p_id: null,
      p_title: title,
      p_task_date: day,
      p_pilar: '',
      p_is_primary: false,
    });
  expect((await upsert('Pagar la luz', addDays(today, -3))).body.ok).toBe(true);
  await openSignedIn(page, bea);
  await openPlan(page);

  const panel = page.getByTestId('pv-rollover');
  await expect(panel).toBeVisible();
  await expect(panel.getByTestId('pv-rollover-item')).toHaveCount(1);
  await expect(panel).toContainText('Hace 3 días');
  await panel.getByTestId('pv-rollover-hoy').click();
  await expect(panel).toHaveCount(0);
  await expect(page.getByTestId('pv-row-title')).toHaveText(['Pagar la luz']);

  for (let i = 2; i <= 20; i++) expect((await upsert(`Misión ${i}`, today)).body.ok).toBe(true);
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('hcy-plan-refresh')));
  await expect(page.getByTestId('pv-row')).toHaveCount(20);
  await page.getByTestId('pv-composer').fill('Una más');
  await page.getByTestId('pv-composer').press('Enter');
  await expect(page.getByTestId('pv-aviso')).toContainText('Este día ya tiene 20 misiones');
  await expect(page.getByTestId('pv-row')).toHaveCount(20);
  const stored = (await userAction(bea, 'get_my_day_tasks', { p_from: today, p_to: today })).body
    .tasks as unknown[];
  expect(stored).toHaveLength(20);
});

test("a second member can neither read nor change the first member's missions through the gateway", async () => {
  const [ana, ben] = await Promise.all([signUp(uniqueEmail('ana')), signUp(uniqueEmail('ben'))]);
  const today = practiceDay();
  const made = await userAction(ana, 'upsert_day_task', {
    p_id: null,
    p_title: 'Mía',
    p_task_date: today,
    p_pilar: '',
  });
  const id = (made.body.task as { id: string }).id;

  expect((await userAction(ben, 'get_my_day_tasks', { p_from: today, p_to: today })).body).toEqual({
    tasks: [],
  });
  const refused = { ok: false, error: 'not_found' };
  expect((await userAction(ben, 'toggle_day_task', { p_id: id })).body).toEqual(refused);
  expect((await userAction(ben, 'move_day_task', { p_id: id, p_task_date: addDays(today, 1) })).body).toEqual(
    refused,
  );
  expect((await userAction(ben, 'reorder_day_tasks', { p_ids: [id] })).body).toEqual(refused);
  expect((await userAction(ben, 'delete_day_task', { p_id: id })).body).toEqual(refused);
  expect((await userAction(ana, 'get_my_day_tasks', { p_from: today, p_to: today })).body).toEqual({
    tasks: [made.body.task],
  });
});
