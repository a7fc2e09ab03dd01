// The Radar end to end against the local services: a member seals all six pillars (answers,
// the two-second hold, processing, revelation) and sees the ceremony, the cycle index,
// the rest countdown and the trajectory; a visitor who taps an answer gets the sign-in
// window; a probe half answered in one browser is resumed in another.
import { test, type Browser, type Page } from '@playwright/test';
import { signIn, signUp, uniqueEmail, userAction } from './members';
import {
  WAIT,
  absent,
  answer,
  expect,
  node,
  openPillar,
  openRadar,
  present,
  probe,
  runClockUntil,
  sealPillar,
} from './radarPage';

test.use({ locale: 'es-MX', viewport: { width: 1440, height: 900 } });
test.describe.configure({ timeout: 300_000 });

// Answers per pillar and the score each seals: round(mean).
const PLAN: Array<{ pillar: string; answers: [number, number, number]; score: number }> = [
  { pillar: 'fisico', answers: [75, 75, 100], score: 83 },
  { pillar: 'mental', answers: [50, 50, 50], score: 50 },
  { pillar: 'emocional', answers: [100, 100, 100], score: 100 },
  { pillar: 'financiero', answers: [0, 25, 100], score: 42 },
  { pillar: 'vector', answers: [25, 50, 75], score: 50 },
  { pillar: 'orbita', answers: [75, 100, 100], score: 92 },
];
// round((83 + 50 + 100 + 42 + 50 + 92) / 6) = round(69.5)
const CYCLE_INDEX = 70;

test('a member seals all six pillars, sees the cycle index, rests with a countdown and finds the cycle in the trajectory', async ({
  browser,
}) => {
  // Reduced motion keeps every step and shortens the revelation (4.4 s instead of 6.8 s).
  const page = await (
    await browser.newContext({
      locale: 'es-MX',
      viewport: { width: 1440, height: 900 },
      reducedMotion: 'reduce',
    })
  ).newPage();
  const ana = await signUp(uniqueEmail('ana'));
  // The page runs on Playwright's clock, run forward through each probe's timed steps (the
  // ceremony's tests hold a seal in real time).
  await page.clock.install();
  await openRadar(page, ana);
  await expect(page.getByTestId('rd-hint-toca')).toBeVisible({ timeout: WAIT });
  await expect(page.getByTestId('rd-next-scan')).toHaveText('Disponible ahora');

  for (const [i, step] of PLAN.entries()) {
    await sealPillar(page, step.pillar, step.answers, step.score, true);
    if (i < PLAN.length - 1)
      await expect(page.getByTestId('rd-hint-pilares')).toHaveText(`${i + 1}/6 pilares`);
  }

  // The cycle is sealed: the ceremony plays once back on the Radar, then the index stays in
  // the centre, the notice is delivered once and the Radar rests for seven days.
  const ceremony = page.getByTestId('light-ceremony');
  await runClockUntil(page, present(ceremony));
  await expect(ceremony).toBeVisible({ timeout: WAIT });
  await runClockUntil(page, absent(ceremony));
  await expect(ceremony).toHaveCount(0, { timeout: WAIT });
  const box = await page.evaluate(() => localStorage.getItem('hcy_caja_negra') ?? '');
  expect(box).toContain('radar:ceremonia-en-cola');
  expect(box).toContain('"radar:ceremonia","' + CYCLE_INDEX + '"');
  await expect(page.getByTestId('radar-main')).toHaveAttribute('data-ceremonia-pendiente', '0');
  await expect(page.locator('.rd-centre__num')).toHaveText(String(CYCLE_INDEX), { timeout: WAIT });
  await expect(page.getByTestId('rd-running-index')).toHaveText(String(CYCLE_INDEX));
  await expect
    .poll(
      () =>
        page.evaluate(
          () => Object.keys(localStorage).filter((k) => k.startsWith('hcy_ciclo_sellado_')).length,
        ),
      {
        timeout: WAIT,
      },
    )
    .toBe(1);
  // Seven days less the few seconds since sealing (whole minutes round up).
  await expect(page.getByTestId('rd-countdown').locator('.rd-pill__time')).toHaveText(/^(7d 0h|6d 23h)$/);
  await expect(page.getByTestId('rd-next-scan')).toHaveText(/^(7d 0h|6d 23h)$/);
  expect(await page.evaluate(() => localStorage.getItem('hcy-light-index'))).toBe(String(CYCLE_INDEX));

  // Every node now opens the rest view.
  await openPillarGate(page, 'mental');
  await expect(page.getByTestId('rd-cooldown')).toContainText('Tu campo está integrando');
  await expect(page.getByTestId('rd-cooldown').locator('.rd-clock__num').first()).toHaveText(/^0[67]$/);
  await page.getByRole('button', { name: 'Volver al Radar' }).click();
  await expect(page.getByTestId('rd-cooldown')).toHaveCount(0);

  // The server holds six saves, the last one the sealed cycle.
  const history = (await userAction(ana, 'get_my_scan_history', { p_limit: 120 })).body as unknown as Array<{
    cycle_scanned_json: string[];
    indice_silicio: number;
  }>;
  expect(history).toHaveLength(6);
  expect(history[0]!.cycle_scanned_json).toHaveLength(6);
  expect(history[0]!.indice_silicio).toBe(CYCLE_INDEX);

  // The trajectory shows the one sealed cycle.
  await page.getByRole('button', { name: 'Ver tu trayectoria' }).click();
  const one = page.getByTestId('rd-tray-one');
  await expect(one).toBeVisible({ timeout: WAIT });
  await expect(one).toContainText('Ignición anclada');
  await expect(one.locator('.rd-tray__point-label')).toHaveText(String(CYCLE_INDEX));
  await page.keyboard.press('Escape');
  await expect(one).toHaveCount(0);
  await page.context().close();
});

async function openPillarGate(page: Page, pillar: string): Promise<void> {
  await node(page, pillar).locator('.rd-node__disc').click();
  await expect(page.getByTestId('rd-cooldown')).toHaveAttribute('data-pillar', pillar, { timeout: WAIT });
}

test('a visitor who taps an answer gets the sign-in window and nothing is recorded', async ({ page }) => {
  await page.clock.install();
  await openRadar(page, null);
  await expect(page.getByTestId('radar-main')).toHaveAttribute('data-member', '0');
  await openPillar(page, 'fisico');
  await probe(page).locator('.rd-option[data-value="50"]').click();
  const window = page.locator('[data-hcy-auth-window] [role="dialog"]');
  await expect(window).toBeVisible({ timeout: WAIT });
  await expect(window).toContainText('Acceder al Talmeris');
  // Past the time a chosen answer takes to move the probe on.
  await page.clock.runFor(800);
  await expect(probe(page)).toHaveAttribute('data-question', '0');
  await expect(probe(page).locator('.rd-option.is-chosen')).toHaveCount(0);
  const stored = await page.evaluate(() =>
    Object.keys(localStorage).filter((k) => k.startsWith('hcy-sonda-prog-')),
  );
  expect(stored).toEqual([]);
});

async function newPage(browser: Browser): Promise<Page> {
  const context = await browser.newContext({ locale: 'es-MX', viewport: { width: 1440, height: 900 } });
  return context.newPage();
}

test('a probe half answered in one browser opens on the same question in another', async ({ browser }) => {
  const bea = await signUp(uniqueEmail('bea'));
  const first = await newPage(browser);
  await openRadar(first, bea);
  await openPillar(first, 'mental');
  await answer(first, 75, 0);
  const saved = first.waitForResponse(
    (r) => r.url().includes('/rpc/save_sonda_progress') && r.status() === 200,
  );
  await answer(first, 25, 1);
  await saved;
  await expect(probe(first)).toHaveAttribute('data-question', '2');
  await first.keyboard.press('Escape');
  await expect(node(first, 'mental').locator('.rd-node__value')).toHaveText('2/3');

  // Another device: a new sign-in, nothing on its storage.
  const second = await newPage(browser);
  const again = await signIn(bea.email);
  expect(again.userId).toBe(bea.userId);
  await openRadar(second, again);
  await openPillar(second, 'mental');
  await expect(probe(second)).toHaveAttribute('data-question', '2', { timeout: WAIT });
  await expect(probe(second).getByTestId('rd-question-count')).toHaveText('Pregunta 3 de 3');
  await second.getByRole('button', { name: 'Anterior' }).click();
  await expect(probe(second)).toHaveAttribute('data-question', '1');
  await expect(probe(second).locator('.rd-option.is-chosen')).toHaveAttribute('data-value', '25');
  await expect(probe(second).getByTestId('rd-level')).toHaveText('Resistencia · 25%');
  await second.context().close();
  await first.context().close();
});
