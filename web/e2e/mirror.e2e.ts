// The Mirror end to end: a member with a sealed cycle and a streak opens it from the Mirror
// button over the Radar, asks a suggested question and sees the reply stream in naming their
// light index and streak; listening plays it in the voice bar and listening again makes no
// request; image mode puts a picture inside the next reply; a send that cannot reach the services leaves the interference notice
// and the retry button, which sends once they answer again; the thread, renamed in the drawer,
// comes back after a reload.
import { expect as baseExpect, test } from '@playwright/test';
import { openSignedIn, signUp, uniqueEmail, userAction } from './members';

test.use({ locale: 'es-MX', viewport: { width: 1440, height: 900 } });
test.describe.configure({ timeout: 120_000 });
const WAIT = 30_000;
const expect = baseExpect.configure({ timeout: 15_000 });
const DAY_MS = 86_400_000;

test('a member asks the Mirror, sees the reply stream in with their data, listens, gets an illustrated reply, retries a lost send and finds the renamed thread after a reload', async ({
  page,
}) => {
  const ana = await signUp(uniqueEmail('ana'));
  const sealed = await userAction(ana, 'save_scan_vibracional', {
    p_hardware_fisico: 48,
    p_procesador_mental: 76,
    p_indice_silicio: 62,
    p_cycle_scanned_json: JSON.stringify(['fisico', 'mental']),
  });
  expect(sealed.body.ok, JSON.stringify(sealed.body)).toBe(true);
  const streak = await userAction(ana, 'create_racha', {
    p_title: 'Meditar',
    p_started_at: new Date(Date.now() - 5 * DAY_MS - 60_000).toISOString(),
  });
  expect(streak.body.ok, JSON.stringify(streak.body)).toBe(true);

  await openSignedIn(page, ana);
  await page.locator('[data-hcy-mirror]').click();
  const mirror = page.getByTestId('espejo');
  await expect(mirror).toBeVisible({ timeout: WAIT });
  await expect(page).toHaveURL(/\/espejo$/);
  await expect(mirror.getByText('Estoy aquí. ¿Qué quieres mirar hoy?')).toBeVisible({ timeout: WAIT });

  // The suggestion sends itself; the reply arrives piece by piece behind a cursor.
  await mirror.getByRole('button', { name: '¿Somos seres eternos?' }).click();
  await expect(mirror.getByTestId('espejo-stream').locator('.ec-cursor')).toBeVisible({ timeout: WAIT });
  const reply = mirror.locator('[data-role="assistant"]').last();
  await expect(reply).toContainText('Tu índice de luz está en 62/100', { timeout: WAIT });
  await expect(reply).toContainText('«Meditar» lleva 5 días viva');
  await expect(reply.locator('strong').first()).toBeVisible();
  await expect(mirror.getByTestId('espejo-stream')).toHaveCount(0);

  // Listening: the reply plays in the voice bar; listening again is served from this device.
  const voiceCalls: string[] = [];
  page.on('request', (r) => void (r.url().includes('/functions/v1/espejo-voz') && voiceCalls.push(r.url())));
  const bar = page.getByRole('region', { name: 'Voz del Espejo' });
  const heardOnce = page.waitForResponse((r) => r.url().includes('/functions/v1/espejo-voz') && r.ok(), {
    timeout: WAIT,
  });
  await reply.getByRole('button', { name: 'Escuchar', exact: true }).click();
  await heardOnce;
  await expect(bar).toBeVisible({ timeout: WAIT });
  await bar.getByRole('button', { name: 'Detener la voz' }).click();
  await expect(bar).toHaveCount(0);
  await reply.getByRole('button', { name: /^Escuchar/ }).click();
  await expect(bar).toBeVisible({ timeout: WAIT });
  await bar.getByRole('button', { name: 'Detener la voz' }).click();
  expect(voiceCalls).toHaveLength(1);

  // Image mode: the next reply carries its picture inside.
  await mirror.locator('[data-action="imagen"]').click();
  await mirror.getByPlaceholder('Emite tu señal…').fill('Muéstrame la luz');
  await mirror.getByPlaceholder('Emite tu señal…').press('Enter');
  await expect(
    mirror.locator('[data-role="assistant"]').last().getByTestId('espejo-ilustracion'),
  ).toBeVisible({ timeout: WAIT });
  await mirror.locator('[data-action="imagen"]').click();

  // A send that never reaches the services: the notice and the retry, which then sends it.
  await page.route('**/functions/v1/oraculo-chat', (route) => route.abort('connectionrefused'));
  const composer = mirror.getByPlaceholder('Emite tu señal…');
  await composer.fill('¿Y el tiempo?');
  await composer.press('Enter');
  await expect(mirror.getByText('Tu nodo perdió su enlace. Revisa su señal y reintenta.')).toBeVisible({
    timeout: WAIT,
  });
  await page.unroute('**/functions/v1/oraculo-chat');
  await mirror.getByRole('button', { name: 'Señal sin transmitir · Reintentar' }).click();
  await expect(mirror.locator('[data-role="assistant"]').last()).toContainText('«¿Y el tiempo?»', {
    timeout: WAIT,
  });
  await expect(mirror.locator('[data-role="user"]').filter({ hasText: '¿Y el tiempo?' })).toHaveCount(1);

  // Renamed in the drawer; after a reload the Mirror opens on it and the drawer lists it so.
  await mirror.getByRole('button', { name: 'Conversaciones' }).click();
  const drawer = page.getByTestId('espejo-cajon');
  await drawer.getByRole('button', { name: 'Renombrar' }).click();
  const field = drawer.locator('.ec-drawer__rename');
  await field.fill('  Sobre   la eternidad ');
  await field.press('Enter');
  await expect(drawer.getByRole('button', { name: 'Sobre la eternidad' })).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(drawer).toHaveCount(0);
  await page.keyboard.press('Escape');
  await expect(mirror).toHaveCount(0);

  await page.reload();
  await expect(page.locator('[data-hcy-shell]')).toBeAttached({ timeout: WAIT });
  await page.locator('[data-hcy-mirror]').click();
  await expect(mirror.locator('[data-role="assistant"]').first()).toContainText('62/100', { timeout: WAIT });
  await mirror.getByRole('button', { name: 'Conversaciones' }).click();
  await expect(drawer.locator('.ec-drawer__row.is-open')).toContainText('Sobre la eternidad');
});
