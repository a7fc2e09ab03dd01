// The sealing ceremony and the calibration tab end to end against the local services: five
// pillars are sealed through the API and the sixth through the page; the ceremony plays
// once and never again (back on the Radar, after a reload), and the calibration tab puts
// the weakest pillar first with the tomes its score reaches. An anchoring ticked in a
// pillar's detail is kept by the server and survives a reload. A ceremony whose sealing ends
// while another tab shows plays back on the Radar; the field-ready notice shows over any tab,
// and the Zero Node's key works only on the Radar.
import { test, type Page } from '@playwright/test';
import { signUp, uniqueEmail, userAction, type TestMember } from './members';
import {
  WAIT,
  absent,
  answer,
  blackBoxEntries,
  expect,
  holdSeal,
  node,
  openPillar,
  openRadar,
  present,
  probe,
  radarReady,
  runClockUntil,
  sealPillar,
} from './radarPage';

test.use({ locale: 'es-MX', viewport: { width: 1440, height: 900 } });
test.describe.configure({ timeout: 120_000 });

const FIELDS = {
  fisico: 'hardware_fisico',
  mental: 'procesador_mental',
  emocional: 'motor_emocional',
  financiero: 'gravedad_financiera',
  vector: 'vector_expansion',
  orbita: 'orbita_relacional',
} as const;
type Pillar = keyof typeof FIELDS;

// fisico and financiero tie at 45: the map keeps pillar order on a tie of score and progress,
// so fisico leads until it has progress. At 45 fisico reaches phases 1 and 2 (score_min
// 0 and 40) but not phase 3 (score_min 70).
const SCORES: Record<Pillar, number> = {
  fisico: 45,
  mental: 80,
  emocional: 62,
  financiero: 45,
  vector: 70,
  orbita: 92,
};
// Answers that seal orbita at round((75 + 100 + 100) / 3) = 92 through the page.
const ORBITA_ANSWERS = [75, 100, 100];
// round((45 + 80 + 62 + 45 + 70 + 92) / 6) = round(65.67)
const CYCLE_INDEX = 66;

/** Seals `pillars` one save at a time, as the page does: each save lists the pillars sealed so far. */
async function sealThroughApi(m: TestMember, pillars: readonly Pillar[]): Promise<void> {
  const params: Record<string, unknown> = {};
  const sealed: Pillar[] = [];
  for (const pillar of pillars) {
    sealed.push(pillar);
    params[`p_${FIELDS[pillar]}`] = SCORES[pillar];
    params[`p_last_update_${pillar}`] = new Date().toISOString();
    const sum = sealed.reduce((acc, p) => acc + SCORES[p], 0);
    const saved = await userAction(m, 'save_scan_vibracional', {
      ...params,
      p_indice_silicio: Math.round(sum / 6),
      p_cycle_scanned_json: JSON.stringify(sealed),
    });
    expect(saved.body.ok, JSON.stringify(saved.body)).toBe(true);
  }
}

const ceremony = (page: Page) => page.getByTestId('light-ceremony');
const calibration = (page: Page) => page.getByTestId('calibration');

async function openCalibration(page: Page): Promise<void> {
  await page.locator('.rd-tile[data-tile="calibracion"]').click();
  await expect(calibration(page)).toHaveAttribute('data-loaded', '1', { timeout: WAIT });
  await expect(calibration(page)).toHaveAttribute('data-active', '1');
}

async function backToRadar(page: Page): Promise<void> {
  await page.locator('[data-hcy-tab="radar"]').click();
  await expect(page.locator('.rd-centre__num')).toHaveText(String(CYCLE_INDEX), { timeout: WAIT });
}

/**
 * Once the Radar's effects have run (two frames on), no ceremony was queued again, none is
 * waiting or showing, and it played once in all.
 */
async function expectNoReplay(page: Page): Promise<void> {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  expect(await blackBoxEntries(page, 'radar:ceremonia-en-cola')).toEqual([String(CYCLE_INDEX)]);
  await expect(page.getByTestId('radar-main')).toHaveAttribute('data-ceremonia-pendiente', '0');
  await expect(ceremony(page)).toHaveCount(0);
  expect(await blackBoxEntries(page, 'radar:ceremonia')).toEqual([String(CYCLE_INDEX)]);
}

test('the ceremony of a sealed cycle plays once, then calibration puts the weakest pillar first with the tomes its score reaches', async ({
  page,
}) => {
  const ana = await signUp(uniqueEmail('ana.ceremonia'));
  await sealThroughApi(ana, ['fisico', 'mental', 'emocional', 'financiero', 'vector']);
  // The page runs on Playwright's clock, run forward through the probe and the ceremony (the
  // next-but-one test holds its seal in real time).
  await page.clock.install();
  await openRadar(page, ana);
  await expect(page.getByTestId('rd-hint-pilares')).toHaveText('5/6 pilares', { timeout: WAIT });
  await expect(node(page, 'vector')).toHaveAttribute('data-state', 'done');
  await expect(node(page, 'orbita')).toHaveAttribute('data-state', 'scannable');

  // The sixth seal, through the page, closes the cycle; the ceremony plays back on the Radar.
  await sealPillar(page, 'orbita', ORBITA_ANSWERS, SCORES.orbita, true);
  const lc = ceremony(page);
  await runClockUntil(page, present(lc.locator('.lc-number', { hasText: new RegExp(`^${CYCLE_INDEX}$`) })));
  await expect(lc).toBeVisible({ timeout: WAIT });
  await expect(lc).toHaveAttribute('data-weakest', 'fisico');
  // The six vertices light, the weakest (45, not under 40) is ringed in gold, the index counts up.
  await expect(lc.locator('.lc-vertex')).toHaveCount(6);
  await expect(lc.getByTestId('lc-weak')).toBeAttached();
  expect(await lc.evaluate((el) => getComputedStyle(el).getPropertyValue('--lc-weak').trim())).toBe(
    '#D4A843',
  );
  await expect(lc.locator('.lc-number')).toHaveText(String(CYCLE_INDEX));
  await expect(lc).toContainText('Ciclo sellado');
  await runClockUntil(page, absent(lc));
  await expect(lc).toHaveCount(0, { timeout: WAIT });
  await expect(page.locator('.rd-centre__num')).toHaveText(String(CYCLE_INDEX));
  expect(await blackBoxEntries(page, 'radar:ceremonia')).toEqual([String(CYCLE_INDEX)]);

  // Calibration: fisico first (score 45, tied with financiero, earlier in pillar order).
  await openCalibration(page);
  const priority = page.getByTestId('cal-priority');
  await expect(priority).toHaveAttribute('data-pilar', 'fisico');
  await expect(priority).toContainText('Tu prioridad');
  await expect(priority.locator('.cal-priority__name')).toHaveText('Físico');
  await expect(priority.locator('.cal-chip')).toHaveText('Índice 45');
  // Phases 1 and 2 apply: 3 + 4 anchorings, none done yet.
  await expect(priority.locator('.cal-priority__caption')).toHaveText('0/7 tareas · 0%');
  await expect(priority.getByRole('button')).toHaveText('Empezar ›');
  expect(
    await calibration(page)
      .locator('.cal-list .cal-row')
      .evaluateAll((rows) => rows.map((r) => r.getAttribute('data-pilar'))),
  ).toEqual(['financiero', 'emocional', 'vector', 'mental', 'orbita']);
  // vector's tomes all ask for 90: none passes, so both apply.
  await expect(calibration(page).locator('.cal-row[data-pilar="vector"] .cal-row__meta')).toHaveText(
    '0/3 tareas',
  );

  // Its detail opens on the highest phase it reaches: phase 2 of two.
  await priority.getByRole('button', { name: 'Empezar ›' }).click();
  const detail = page.getByTestId('cal-detail');
  await expect(detail).toHaveAttribute('data-pilar', 'fisico');
  await expect(detail.locator('.cal-dot')).toHaveCount(2);
  await expect(detail.getByTestId('cal-tome')).toHaveAttribute('data-tome', 'fis-2');
  await expect(detail.getByTestId('cal-tome')).toContainText('Fase 2');
  await expect(detail.locator('.cal-tome__title')).toHaveText('Estructura en movimiento');
  await detail.getByRole('button', { name: 'Fase anterior' }).click();
  await expect(detail.getByTestId('cal-tome')).toHaveAttribute('data-tome', 'fis-1');
  await expect(detail.getByRole('button', { name: 'Fase siguiente' })).toBeEnabled();

  // Back on the Radar the ceremony does not play again, nor after a reload.
  await backToRadar(page);
  await expectNoReplay(page);
  await page.reload();
  await radarReady(page, true);
  await expect(page.locator('.rd-centre__num')).toHaveText(String(CYCLE_INDEX), { timeout: WAIT });
  await expectNoReplay(page);
});

test('an anchoring ticked in a pillar detail reaches the server and survives a reload', async ({ page }) => {
  const bea = await signUp(uniqueEmail('bea.calibracion'));
  await sealThroughApi(bea, ['fisico', 'mental', 'emocional', 'financiero', 'vector', 'orbita']);
  await openRadar(page, bea);
  await expect(page.locator('.rd-centre__num')).toHaveText(String(CYCLE_INDEX), { timeout: WAIT });
  // A cycle sealed elsewhere is not celebrated here.
  await expect(ceremony(page)).toHaveCount(0);

  await openCalibration(page);
  const priority = page.getByTestId('cal-priority');
  await expect(priority).toHaveAttribute('data-pilar', 'fisico');
  await priority.getByRole('button', { name: 'Empezar ›' }).click();
  const detail = page.getByTestId('cal-detail');
  await expect(detail.getByTestId('cal-tome')).toHaveAttribute('data-tome', 'fis-2');
  await detail.getByRole('button', { name: 'Anclajes (4)' }).click();
  const anchoring = detail.locator('.cal-anchor[data-tarea="fis-2-1"]');
  await expect(anchoring.locator('strong')).toHaveText('Movimiento estructural');
  await expect(anchoring.locator('.cal-anchor__text > span')).toHaveText(
    '30 min de fuerza o caminata rápida',
  );

  const toggled = page.waitForResponse(
    (r) =>
      r.url().includes('/functions/v1/user-action') &&
      !!r.request().postData()?.includes('toggle_my_protocol_tarea'),
  );
  await anchoring.click();
  await expect(anchoring).toHaveAttribute('aria-pressed', 'true');
  expect((await toggled).status()).toBe(200);
  const mine = (await userAction(bea, 'get_my_active_protocols', { p_lang: 'es' })).body as unknown as Array<{
    protocolo_id: string;
    estado: string;
    tareas_completadas: string[];
  }>;
  expect(mine.map((r) => [r.protocolo_id, r.estado, r.tareas_completadas])).toEqual([
    ['fis-2', 'EN_PROGRESO', ['fis-2-1']],
  ]);

  // After a reload the tick comes back from the server. fisico now has progress (1 of 7), so
  // financiero, tied at 45 with none, leads the map.
  await page.reload();
  await radarReady(page, true);
  if ((await page.locator('[data-hcy-shell]').getAttribute('data-hcy-tab-current')) !== 'modulos') {
    await openCalibration(page);
  }
  await expect(calibration(page)).toHaveAttribute('data-loaded', '1', { timeout: WAIT });
  await expect(priority).toHaveAttribute('data-pilar', 'financiero', { timeout: WAIT });
  const fisico = calibration(page).locator('.cal-row[data-pilar="fisico"]');
  await expect(fisico.locator('.cal-row__meta')).toHaveText('1/7 tareas');
  await expect(fisico.locator('.cal-row__pct')).toHaveText('14%');
  await fisico.click();
  await expect(detail).toHaveAttribute('data-pilar', 'fisico');
  await detail.getByRole('button', { name: 'Anclajes (4)' }).click();
  await expect(anchoring).toHaveAttribute('aria-pressed', 'true');
  await expect(detail.locator('.cal-anchor[aria-pressed="true"]')).toHaveCount(1);

  // Unticking reaches the server too.
  const untoggled = page.waitForResponse(
    (r) =>
      r.url().includes('/functions/v1/user-action') &&
      !!r.request().postData()?.includes('toggle_my_protocol_tarea'),
  );
  await anchoring.click();
  await expect(anchoring).toHaveAttribute('aria-pressed', 'false');
  expect((await untoggled).status()).toBe(200);
  const after = (await userAction(bea, 'get_my_active_protocols', { p_lang: 'es' }))
    .body as unknown as Array<{
    protocolo_id: string;
    estado: string;
    tareas_completadas: string[];
  }>;
  expect(after.map((r) => [r.protocolo_id, r.estado, r.tareas_completadas])).toEqual([
    ['fis-2', 'DESBLOQUEADO', []],
  ]);
});

const tab = (page: Page, name: string) => page.locator(`[data-hcy-tab="${name}"]`);

test('a cycle sealed while another tab shows plays its ceremony back on the Radar', async ({ page }) => {
  const cris = await signUp(uniqueEmail('cris.ceremonia'));
  await sealThroughApi(cris, ['fisico', 'mental', 'emocional', 'financiero', 'vector']);
  await openRadar(page, cris);
  await expect(node(page, 'orbita')).toHaveAttribute('data-state', 'scannable', { timeout: WAIT });

  await openPillar(page, 'orbita');
  for (const [q, value] of ORBITA_ANSWERS.entries()) await answer(page, value, q);
  await holdSeal(page);
  await expect(page.getByTestId('rd-processing')).toBeVisible();
  await tab(page, 'holoteca').click();
  // Processing and the revelation finish out of sight; the ceremony waits for the Radar.
  await expect(probe(page)).toHaveCount(0, { timeout: WAIT });
  await expect(page.getByTestId('radar-main')).toHaveAttribute('data-ceremonia-pendiente', '1');
  await expect(ceremony(page)).toHaveCount(0);

  await tab(page, 'radar').click();
  await expect(ceremony(page)).toBeVisible({ timeout: WAIT });
  await expect(ceremony(page).locator('.lc-number')).toHaveText(String(CYCLE_INDEX));
  expect(await blackBoxEntries(page, 'radar:ceremonia')).toEqual([String(CYCLE_INDEX)]);
});

test('the field-ready notice shows over another tab, and the Zero Node opens only on the Radar', async ({
  page,
}) => {
  const dani = await signUp(uniqueEmail('dani.campo'));
  await sealThroughApi(dani, ['fisico', 'mental', 'emocional', 'financiero', 'vector', 'orbita']);
  // Eight days later, on the Holoteca tab.
  await page.clock.install({ time: Date.now() + 8 * 86_400_000 });
  await page.addInitScript(() => sessionStorage.setItem('hcy-shell-tab', 'holoteca'));
  await openRadar(page, dani);
  await expect(page.locator('[data-hcy-shell]')).toHaveAttribute('data-hcy-tab-current', 'holoteca');

  const notice = page.getByTestId('field-ready');
  await expect(notice).toBeVisible({ timeout: WAIT });
  const seen = await page.evaluate(() =>
    Object.keys(localStorage).filter((k) => k.startsWith('hcy-campo-listo-')),
  );
  expect(seen).toHaveLength(1);
  await notice.getByRole('button', { name: 'Más tarde' }).click();
  await expect(notice).toHaveCount(0);

  // On the Radar the key opens the transmission and Escape closes it.
  const zero = page.getByTestId('zero-node');
  await tab(page, 'radar').click();
  await page.keyboard.press('Control+Shift+Digit0');
  await expect(zero).toBeVisible({ timeout: WAIT });
  await page.keyboard.press('Escape');
  await expect(zero).toHaveCount(0);

  // Under Holoteca it opens nothing: no unseen layer waits there to take the next Escape.
  await tab(page, 'holoteca').click();
  await page.keyboard.press('Control+Shift+Digit0');
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await expect(zero).toHaveCount(0);
  await tab(page, 'radar').click();
  await expect(page.locator('[data-hcy-view="radar"]')).not.toHaveAttribute('aria-hidden', 'true');
  await expect(zero).toHaveCount(0);
});
