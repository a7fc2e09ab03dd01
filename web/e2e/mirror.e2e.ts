// The Mirror end to end: a member with a sealed cycle and a streak opens it from the Mirror
// button over the Radar, asks a suggested question and sees the reply stream in naming their
// light index and streak; listening plays it in the voice bar and listening again makes no
// request; presence with voice turns its pages with the voice, pauses on a tap and shows the whole
// reply on a hold; send and listen reads the reply under its veil; image mode puts a picture
// inside the next reply; a send that cannot reach the services leaves the interference notice
// and the retry button, which sends once they answer again; the thread, renamed in the drawer,
// comes back after a reload.
import { expect as baseExpect, test, type Locator } from '@playwright/test';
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

  // Presence with voice: the presence button held arms it; the reply's pages follow the voice,
  // a tap pauses it, a hold shows the whole reply, and "Integrar" closes the overlay.
  const presenceButton = mirror.locator('[data-action="presencia"]');
  // Held until what the hold does shows, then let go.
  const hold = async (target: Locator, done: () => Promise<void>) => {
    const box = (await target.boundingBox())!;
    await page.mouse.move(box.x + Math.min(40, box.width / 2), box.y + box.height / 2);
    await page.mouse.down();
    await done();
    await page.mouse.up();
  };
  await hold(presenceButton, () => expect(presenceButton).toHaveClass(/is-armed/));
  await expect(presenceButton).toHaveClass(/is-armed/);
  await mirror.getByPlaceholder('Emite tu señal…').fill('¿Qué ves hoy en mí?');
  await mirror.getByPlaceholder('Emite tu señal…').press('Enter');
  const presence = page.getByTestId('espejo-presencia');
  await expect(presence.getByText('Toca para pausar la voz')).toBeVisible({ timeout: WAIT });
  await presence.click({ position: { x: 60, y: 450 } });
  await expect(presence.getByRole('button', { name: 'Reanudar' })).toBeVisible();
  await hold(presence.locator('.ec-presence__page'), () =>
    expect(presence.locator('.ec-presence__page.is-all')).toContainText(/reflejo local/i),
  );
  await expect(presence.getByRole('button', { name: 'Reanudar' })).toBeVisible();
  await presence.getByRole('button', { name: 'Integrar' }).click();
  await expect(presence).toHaveCount(0);
  await presenceButton.click();
  await expect(presenceButton).toHaveAttribute('aria-pressed', 'false');

  // Send and listen: the send button dragged up sends; the veil reads the reply and a hold returns.
  await mirror.getByPlaceholder('Emite tu señal…').fill('Léemelo, por favor');
  const send = (await mirror.getByRole('button', { name: 'Enviar' }).boundingBox())!;
  const read = page.waitForResponse((r) => r.url().includes('/functions/v1/espejo-voz') && r.ok(), {
    timeout: WAIT,
  });
  await page.mouse.move(send.x + send.width / 2, send.y + send.height / 2);
  await page.mouse.down();
  await page.mouse.move(send.x + send.width / 2, send.y - 40, { steps: 6 });
  await expect(mirror.getByText('Suelta para enviar y escuchar')).toBeVisible();
  await page.mouse.up();
  const veil = page.getByTestId('espejo-velo');
  await expect(veil).toBeVisible({ timeout: WAIT });
  await read;
  await hold(veil, () => expect(veil).toHaveCount(0));
  await expect(mirror.locator('[data-role="user"]').filter({ hasText: 'Léemelo, por favor' })).toHaveCount(1);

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
