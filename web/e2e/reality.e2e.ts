// The chosen reality end to end against the local services: a member anchors three pillars,
// skips three, adds an own angle, names and seals the vision, makes the bridge's mission and
// finds it under today in the flight plan; the board shows a star per answer and a photo adds
// one served by the media store at 1,400 px; a contemplation with the page clock run forward
// shows "+10" once and a second one that day grants nothing; re-anchoring shows two versions.
import { expect as baseExpect, test, type Page } from '@playwright/test';
import { openSignedIn, signUp, uniqueEmail } from './members';

test.use({ locale: 'es-MX', viewport: { width: 1440, height: 900 }, reducedMotion: 'reduce' });
const WAIT = 30_000;
const expect = baseExpect.configure({ timeout: 15_000 });

const ANCHORED = ['Me muevo cada mañana con energía', 'Mi mente está en calma', 'Siento gratitud cada día'];
const OWN = 'Vivo frente al mar';
// The name, each answer (5,200 ms + 32 ms a character) and the closing line.
const CONTEMPLATION_MS = 6200 + [...ANCHORED, OWN].reduce((ms, a) => ms + 5200 + 32 * a.length, 0) + 5200;

/** A 2,800 × 1,400 JPEG drawn in the page, as a file the chooser can take. */
async function bigPhoto(page: Page): Promise<Buffer> {
  const b64 = await page.evaluate(async () => {
    const canvas = document.createElement('canvas');
    canvas.width = 2800;
    canvas.height = 1400;
    const ctx = canvas.getContext('2d')!;
    const g = ctx.createLinearGradient(0, 0, 2800, 1400);
    g.addColorStop(0, '#ffb347');
    g.addColorStop(1, '#6a5acd');
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, 2800, 1400);
    const blob = await new Promise<Blob>((r) => canvas.toBlob((b) => r(b!), 'image/jpeg', 0.9));
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    return btoa(text);
  });
  return Buffer.from(b64, 'base64');
}

test('a member anchors and seals a vision, bridges to a mission, adds a photo, contemplates for the bonus once and re-anchors', async ({
  page,
}) => {
  const ana = await signUp(uniqueEmail('ana'));
  const bonus: boolean[] = [];
  page.on('response', async (r) => {
    if (
      r.url().endsWith('/functions/v1/user-action') &&
      r.request().postData()?.includes('"grant_contemplacion_bonus"')
    )
      bonus.push(((await r.json()) as { granted: boolean }).granted);
  });
  await openSignedIn(page, ana);
  await page.getByRole('button', { name: 'Realidad Elegida', exact: true }).click();
  const layer = page.getByTestId('realidad-layer');
  await expect(layer.getByTestId('rl-comenzar')).toHaveText('Comenzar', { timeout: WAIT });

  // The ceremony: three pillars anchored, three skipped, an own angle, the name and the seal.
  await layer.getByTestId('rl-comenzar').click();
  for (const text of ANCHORED) {
    await layer.getByTestId('rl-respuesta').fill(text);
    await layer.getByTestId('rl-anclar').click();
  }
  for (let i = 0; i < 3; i++) await layer.getByTestId('rl-pasar').click();
  await layer.getByTestId('rl-propio-pregunta').fill('¿Dónde vives?');
  await layer.getByTestId('rl-propio-respuesta').fill(OWN);
  await layer.getByTestId('rl-propio-agregar').click();
  await layer.getByTestId('rl-seguir').click();
  await layer.getByTestId('rl-nombre-campo').fill('  Aurora ');
  await layer.getByTestId('rl-sellar').click();
  await expect(layer.getByTestId('rl-sello')).toContainText('Tu realidad está anclada');

  // The bridge: today's mission in the flight plan.
  await expect(layer.getByTestId('rl-puente')).toContainText('«Aurora»');
  await layer.getByTestId('rl-puente-campo').fill('Caminar al amanecer');
  await layer.getByTestId('rl-crear').click();
  await expect(layer.getByTestId('rl-puente-estado')).toHaveText('Misión creada en tu Plan de Vuelo');

  // The board: a star per answer, then a photo that the media store serves at 1,400 px.
  await expect(layer.getByTestId('rl-nombre-tablero')).toHaveText('Aurora');
  await expect(layer.getByTestId('rl-versiones')).toHaveText('Versión 1');
  await expect(layer.getByTestId('rl-estrella')).toHaveCount(4);
  await layer
    .getByTestId('rl-foto-input')
    .setInputFiles({ name: 'mar.jpg', mimeType: 'image/jpeg', buffer: await bigPhoto(page) });
  const photo = layer.getByTestId('rl-foto').locator('img');
  await expect(photo).toHaveAttribute('src', /\/storage\/v1\/object\/public\/vision\/.+\.jpg$/);
  await expect
    .poll(() => photo.evaluate((img: HTMLImageElement) => [img.naturalWidth, img.naturalHeight]))
    .toEqual([1400, 700]);

  // Two contemplations with the page clock run forward: the bonus rises once.
  await page.clock.install();
  for (const granted of [true, false]) {
    await layer.getByTestId('rl-contemplar').click();
    const cont = page.getByTestId('rl-contemplacion');
    await expect(cont).toContainText('Aurora');
    await page.clock.runFor(CONTEMPLATION_MS);
    await expect(cont.getByTestId('rl-cont-fin')).toBeVisible();
    await expect.poll(() => bonus.length).toBe(granted ? 1 : 2);
    await expect(cont.getByTestId('rl-cont-puntos')).toHaveCount(granted ? 1 : 0);
    if (granted) await expect(cont.getByTestId('rl-cont-puntos')).toHaveText('+10 fotones');
    await cont.getByTestId('rl-cont-volver').click();
  }
  expect(bonus).toEqual([true, false]);

  // Re-anchoring: the ceremony again with the answers kept, sealed as the second version.
  await layer.getByTestId('rl-menu').click();
  await layer.getByTestId('rl-reanclar').click();
  await page.getByRole('alertdialog').getByRole('button', { name: 'Re-anclar' }).click();
  await expect(layer.getByTestId('rl-comenzar')).toHaveText('Continuar mi visión');
  await layer.getByTestId('rl-comenzar').click();
  await expect(layer.getByTestId('rl-respuesta')).toHaveValue(ANCHORED[0]!);
  for (let i = 0; i < 6; i++) await layer.getByTestId('rl-pasar').click();
  await layer.getByTestId('rl-seguir').click();
  await expect(layer.getByTestId('rl-nombre-campo')).toHaveValue('Aurora');
  await layer.getByTestId('rl-sellar').click();
  await page.clock.runFor(2600);
  await layer.getByTestId('rl-despues').click();
  await expect(layer.getByTestId('rl-versiones')).toHaveText('2 versiones');
  await expect(layer.getByTestId('rl-estrella')).toHaveCount(4);

  // Today's mission waits in the flight plan.
  await layer.getByTestId('rl-volver').click();
  await page.getByRole('button', { name: 'Plan de Vuelo', exact: true }).click();
  await expect(page.getByTestId('pv-row').filter({ hasText: 'Caminar al amanecer' })).toBeVisible({
    timeout: WAIT,
  });
});
