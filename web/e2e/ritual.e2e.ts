// The Path of Light end to end against the local services: a member opens its tab, shapes the ritual (switches, an own routine, an affirmation), seals rituals with the counters
// following the server, sees a seal whose request is cut off come undone, writes the gratitude
// note, drags a card by its grip, confirms the affirmations and completes the path (celebration,
// bonus, a medal); and a scripted recogniser marks the affirmation it hears and seals the ritual
// by itself, then dictates the gratitude note.
import { expect as baseExpect, test, type Page } from '@playwright/test';
import { openSignedIn, signUp, uniqueEmail, userAction, type TestMember } from './members';

test.use({ locale: 'es-MX', viewport: { width: 1440, height: 900 } });
test.describe.configure({ timeout: 180_000 });
const WAIT = 30_000;
const expect = baseExpect.configure({ timeout: 15_000 });

/** Opens the Path of Light the way the shell's other screens and the voice node do: its tab. */
async function openPath(page: Page, member: TestMember): Promise<void> {
  await openSignedIn(page, member);
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('hcy-goto-tab', { detail: { tab: 'sendero' } })));
  await expect(page.getByRole('heading', { name: 'Sendero de Luz' })).toBeVisible({ timeout: WAIT });
}

const card = (page: Page, key: string) => page.locator(`[data-ritual="${key}"]`);

test('a member shapes the ritual, seals it (a cut-off seal comes undone) and completes the path', async ({ page }) => {
  const ana = await signUp(uniqueEmail('ana'));
  await openPath(page, ana);
  await expect(page.locator('[data-ritual]')).toHaveCount(5, { timeout: WAIT }); // affirmations: none chosen yet

  await page.getByRole('button', { name: 'Ajustes del ritual' }).click();
  const settings = page.getByRole('dialog', { name: 'Tu ritual' });
  for (const name of ['Ejercicio', 'Meditación', 'Grounding']) {
    await settings.getByText(name, { exact: true }).click();
    await expect(page.getByRole('switch', { name })).not.toBeChecked();
  }
  await page.getByPlaceholder('Nueva rutina').fill('Caminar descalzo');
  await page.getByRole('button', { name: 'Agregar rutina' }).click();
  await expect(page.getByRole('switch', { name: 'Caminar descalzo' })).toBeChecked();
  await page.getByRole('button', { name: /Gestionar afirmaciones/ }).click();
  await page.getByRole('button', { name: /Abundancia/ }).click();
  await page.getByRole('button', { name: 'Yo soy abundancia infinita' }).click();
  await expect(page.getByRole('button', { name: 'Yo soy abundancia infinita' })).toHaveAttribute('aria-pressed', 'true');
  await page.getByRole('button', { name: 'Volver a los ajustes' }).click();
  await page.getByRole('button', { name: 'Cerrar ajustes' }).click();

  await expect(page.locator('[data-ritual]')).toHaveCount(4);
  // The own routine dragged by its grip to the top.
  const grip = (await page.getByRole('button', { name: 'Mover Caminar descalzo' }).boundingBox())!;
  const top = (await page.locator('[data-ritual-row]').first().boundingBox())!;
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  await page.mouse.move(grip.x + grip.width / 2, top.y + 4, { steps: 8 });
  await page.mouse.up();
  await expect(page.locator('[data-ritual]').first()).toHaveAttribute('data-ritual', 'personalizado');
  await card(page, 'sol').click();
  await expect(card(page, 'sol')).toHaveAttribute('aria-pressed', 'true');
  await expect(page.getByTestId('sendero-hoy')).toHaveText('+10');
  await expect(page.getByTestId('sendero-total')).toHaveText('0');
  await expect(page.getByTestId('sendero-contador')).toHaveText('1/4');
  // The first seal lights the first star of two constellations.
  const medal = page.getByRole('dialog', { name: 'Nueva estrella encendida' });
  await expect(medal).toBeVisible({ timeout: WAIT });
  await expect(medal).toContainText('+1 encendida más');
  await medal.getByText('Toca para continuar').click();
  await expect(medal).toHaveCount(0);

  // A seal whose request never arrives comes undone.
  await page.route('**/functions/v1/user-action', (route) =>
    route.request().postData()?.includes('"toggle_ritual"') ? route.abort() : route.continue(),
  );
  await card(page, 'personalizado').click();
  await expect(page.getByRole('alert')).toContainText('No se pudo guardar');
  await expect(card(page, 'personalizado')).toHaveAttribute('aria-pressed', 'false');
  await page.unroute('**/functions/v1/user-action');
  await card(page, 'personalizado').click();
  await expect(card(page, 'personalizado')).toHaveAttribute('aria-pressed', 'true');
  await expect(page.getByTestId('sendero-hoy')).toHaveText('+20');

  await card(page, 'agradecimiento').click();
  await page.getByPlaceholder('Hoy agradezco…').fill('Por el sol de esta mañana');
  await page.getByRole('button', { name: 'Sellar agradecimiento', exact: true }).click();
  await expect(card(page, 'agradecimiento')).toContainText('Por el sol de esta mañana');
  await expect(page.getByTestId('sendero-hoy')).toHaveText('+35');

  await card(page, 'afirmaciones').click();
  await page.getByRole('button', { name: 'Marcar como dicha: Yo soy abundancia infinita' }).click();
  await page.getByRole('button', { name: 'Confirmar afirmaciones · +10' }).click();
  await expect(page.getByTestId('sendero-fase')).toHaveText('Fricción Cero');
  await expect(page.getByText('¡Sendero completo!')).toBeVisible();
  await expect(page.getByText(/Fotones de bono por completar tu sendero/)).toBeVisible({ timeout: WAIT });
  await expect(medal).toBeVisible({ timeout: WAIT }); // the bonus lit the photons' first star
  await expect(medal).toContainText('Constelación de Luz');

  // The server holds the day: the seals, the note and the photons with the bonus.
  const day = (await userAction(ana, 'get_ritual_diario', { p_lang: 'es' })).body as {
    today: { activity_key: string; note: string | null }[];
    today_fotones: number;
    config: { activity_key: string; sort_order: number }[];
  };
  expect(day.today.map((s) => s.activity_key).sort()).toEqual(['afirmaciones', 'agradecimiento', 'personalizado', 'sol']);
  expect(day.config.find((c) => c.activity_key === 'personalizado')?.sort_order).toBe(10);
  expect(day.today_fotones).toBe(75);
});

test('a scripted recogniser marks the affirmation it hears and seals the ritual by itself, and dictates the gratitude note', async ({ page }) => {
  const ana = await signUp(uniqueEmail('ana'));
  await userAction(ana, 'set_ritual_afirmaciones_sel', { p_ids: ['abundancia_1'] });
  await page.addInitScript(() => {
    class Scripted {
      lang = '';
      continuous = false;
      interimResults = false;
      onresult: ((e: unknown) => void) | null = null;
      onend: (() => void) | null = null;
      onerror: ((e: unknown) => void) | null = null;
      start() {
        setTimeout(() => {
          const heard = [{ 0: { transcript: 'hoy digo que soy abundancia infinita y plena' }, length: 1 }];
          this.onresult?.({ results: Object.assign(heard, { length: 1 }) });
        }, 200);
      }
      stop() {
        setTimeout(() => this.onend?.(), 0);
      }
      abort() {}
    }
    (window as unknown as { SpeechRecognition: unknown }).SpeechRecognition = Scripted;
  });
  await openPath(page, ana);
  await card(page, 'afirmaciones').click();
  await page.getByRole('button', { name: /Decirlas en voz alta/ }).click();
  await expect(page.getByRole('button', { name: 'Marcar como dicha: Yo soy abundancia infinita' })).toHaveAttribute(
    'data-af-said',
    'true',
  );
  await expect(page.getByText('Afirmaciones confirmadas hoy ✦')).toBeVisible({ timeout: WAIT });
  await expect(page.getByTestId('sendero-hoy')).toHaveText('+10');

  // The gratitude note takes what it hears after what was typed.
  const medal = page.getByRole('dialog', { name: 'Nueva estrella encendida' });
  await expect(medal).toBeVisible({ timeout: WAIT });
  await medal.getByText('Toca para continuar').click();
  await page.locator('.hcy-scrim').click({ position: { x: 8, y: 8 } });
  await card(page, 'agradecimiento').click();
  await page.getByPlaceholder('Hoy agradezco…').fill('Gracias:');
  await page.getByRole('button', { name: 'Dictar tu agradecimiento' }).click();
  await expect(page.getByPlaceholder('Hoy agradezco…')).toHaveValue('Gracias: hoy digo que soy abundancia infinita y plena');
  await page.getByRole('button', { name: 'Sellar agradecimiento', exact: true }).click();
  await expect(page.getByTestId('sendero-hoy')).toHaveText('+25');
});
