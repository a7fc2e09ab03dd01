// The Radar end to end against the local services: a member seals all six pillars (answers,
// the two-second hold, processing, revelation) and sees the ceremony, the cycle index,
// the rest countdown and the trajectory; a visitor who taps an answer gets the sign-in
// window; a probe half answered in one browser is resumed in another.
import { expect as baseExpect, test, type Browser, type Page } from '@playwright/test';
import { SIGNIN_URL, DB_URL, WEB_ORIGIN, ANON_KEY, call, outboxCode, type Answer } from './services';

test.use({ locale: 'es-MX', viewport: { width: 1440, height: 900 } });
test.describe.configure({ timeout: 300_000 });
const WAIT = 30_000;
const expect = baseExpect.configure({ timeout: 15_000 });

const PASSWORD = 'luz-de-prueba-19';

interface TestMember {
  email: string;
  userId: string;
  clientToken: string;
  sessionId: string;
  token(): Promise<string>;
}

const fapi = (path: string, body: unknown, clientToken?: string) =>
  call(`${SIGNIN_URL}/v1${path}`, body, { Origin: WEB_ORIGIN, ...(clientToken ? { Authorization: clientToken } : {}) });

function member(email: string, clientToken: string, sessionId: string, userId: string): TestMember {
  return {
    email,
    userId,
    clientToken,
    sessionId,
    async token() {
      const r = await fapi(`/client/sessions/${sessionId}/tokens`, {}, clientToken);
      return String((r.body.response as { jwt: string }).jwt);
    },
  };
}

function sessionUser(answer: Answer, sessionId: string): string {
  const client = answer.body.client as { sessions?: Array<{ id: string; user: { id: string } }> } | undefined;
  return client?.sessions?.find((s) => s.id === sessionId)?.user.id ?? '';
}

/** A new member through the sign-in service's frontend API (as the page's library does it). */
async function signUp(email: string): Promise<TestMember> {
  const made = await fapi('/client/sign_ups', { email_address: email, password: PASSWORD });
  expect(made.status, JSON.stringify(made.body)).toBe(200);
  const clientToken = String(made.headers.authorization);
  const signUpId = String((made.body.response as { id: string }).id);
  await fapi(`/client/sign_ups/${signUpId}/prepare_verification`, { strategy: 'email_code' }, clientToken);
  let code: string | null = null;
  await expect.poll(() => (code = outboxCode(email)), { timeout: WAIT }).not.toBeNull();
  const done = await fapi(`/client/sign_ups/${signUpId}/attempt_verification`, { strategy: 'email_code', code }, clientToken);
  const sessionId = String((done.body.response as { created_session_id: string }).created_session_id);
  return member(email, clientToken, sessionId, sessionUser(done, sessionId));
}

/** The same member signing in again on another device (a new client of the sign-in service). */
async function signIn(email: string): Promise<TestMember> {
  const done = await fapi('/client/sign_ins', { identifier: email, password: PASSWORD });
  expect(done.status, JSON.stringify(done.body)).toBe(200);
  const sessionId = String((done.body.response as { created_session_id: string }).created_session_id);
  return member(email, String(done.headers.authorization), sessionId, sessionUser(done, sessionId));
}

async function userAction(m: TestMember, action: string, params: Record<string, unknown> = {}): Promise<Answer> {
  return call(`${DB_URL}/functions/v1/user-action`, { token: await m.token(), action, params }, {
    apikey: ANON_KEY,
    Authorization: `Bearer ${ANON_KEY}`,
  });
}

const uniqueEmail = (name: string) => `${name}.${Date.now().toString(36)}${Math.random().toString(36).slice(2, 6)}@example.com`;

/** Opens the app (signed in as `m` when given) with the terms accepted, past the arrival seal. */
async function openRadar(page: Page, m: TestMember | null): Promise<void> {
  await page.addInitScript((clientToken) => {
    if (sessionStorage.getItem('e2e-prepared')) return;
    sessionStorage.setItem('e2e-prepared', '1');
    localStorage.setItem('hcy_terms_accepted', '1');
    localStorage.setItem('hcy-lang', 'es');
    if (clientToken) localStorage.setItem('__clerk_client_jwt', clientToken);
  }, m?.clientToken ?? '');
  await page.goto('/');
  await expect(page.locator('[data-hcy-shell]')).toBeAttached({ timeout: WAIT });
  if (m) {
    await page.waitForFunction(() => !!(window as unknown as { Clerk?: { user?: { id?: string } } }).Clerk?.user?.id, undefined, {
      timeout: WAIT,
    });
  }
  await expect(page.locator('[data-hcy-seal]')).toHaveCount(0, { timeout: WAIT });
  const radar = page.getByTestId('radar-main');
  await expect(radar).toHaveAttribute('data-loaded', '1', { timeout: WAIT });
  if (m) await expect(radar).toHaveAttribute('data-member', '1', { timeout: WAIT });
}

const node = (page: Page, pillar: string) => page.locator(`.rd-node[data-pillar="${pillar}"]`);
const probe = (page: Page) => page.getByTestId('rd-probe');

async function openPillar(page: Page, pillar: string): Promise<void> {
  await node(page, pillar).locator('.rd-node__disc').click();
  await expect(probe(page)).toHaveAttribute('data-pillar', pillar, { timeout: WAIT });
}

async function answer(page: Page, value: number, question: number): Promise<void> {
  await expect(probe(page)).toHaveAttribute('data-question', String(question));
  await probe(page).locator(`.rd-option[data-value="${value}"]`).click();
}

/** Holds the seal button for 2.3 s with the mouse. */
async function holdSeal(page: Page): Promise<void> {
  const box = await page.getByTestId('rd-seal').boundingBox();
  if (!box) throw new Error('no seal button');
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForTimeout(2300);
  await page.mouse.up();
}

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
  const page = await (await browser.newContext({ locale: 'es-MX', viewport: { width: 1440, height: 900 }, reducedMotion: 'reduce' })).newPage();
  const ana = await signUp(uniqueEmail('ana'));
  await openRadar(page, ana);
  await expect(page.getByTestId('rd-hint-toca')).toBeVisible({ timeout: WAIT });
  await expect(page.getByTestId('rd-next-scan')).toHaveText('Disponible ahora');

  for (const [i, step] of PLAN.entries()) {
    await openPillar(page, step.pillar);
    for (const [q, value] of step.answers.entries()) await answer(page, value, q);
    await expect(page.getByTestId('rd-seal')).toBeVisible({ timeout: WAIT });
    await holdSeal(page);
    await expect(page.getByTestId('rd-processing')).toBeVisible();
    const reveal = page.getByTestId('rd-reveal');
    await expect(reveal).toHaveAttribute('data-score', String(step.score), { timeout: WAIT });
    await expect(reveal.locator('.rd-reveal__num')).toHaveText(String(step.score), { timeout: WAIT });
    // Back on the Radar: the node is sealed and shows its score.
    await expect(probe(page)).toHaveCount(0, { timeout: WAIT });
    await expect(node(page, step.pillar)).toHaveAttribute('data-state', 'done', { timeout: WAIT });
    await expect(node(page, step.pillar).locator('.rd-node__value')).toHaveText(`${step.score}%`);
    if (i < PLAN.length - 1) await expect(page.getByTestId('rd-hint-pilares')).toHaveText(`${i + 1}/6 pilares`);
  }

  // The cycle is sealed: the ceremony plays once back on the Radar, then the index stays in
  // the centre, the notice is delivered once and the Radar rests for seven days.
  const ceremony = page.getByTestId('light-ceremony');
  await expect(ceremony).toBeVisible({ timeout: WAIT });
  await expect(ceremony).toHaveCount(0, { timeout: WAIT });
  const box = await page.evaluate(() => localStorage.getItem('hcy_caja_negra') ?? '');
  expect(box).toContain('radar:ceremonia-en-cola');
  expect(box).toContain('"radar:ceremonia","' + CYCLE_INDEX + '"');
  await expect(page.getByTestId('radar-main')).toHaveAttribute('data-ceremonia-pendiente', '0');
  await expect(page.locator('.rd-centre__num')).toHaveText(String(CYCLE_INDEX), { timeout: WAIT });
  await expect(page.getByTestId('rd-running-index')).toHaveText(String(CYCLE_INDEX));
  await expect
    .poll(() => page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('hcy_ciclo_sellado_')).length), {
      timeout: WAIT,
    })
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
  await openRadar(page, null);
  await expect(page.getByTestId('radar-main')).toHaveAttribute('data-member', '0');
  await openPillar(page, 'fisico');
  await probe(page).locator('.rd-option[data-value="50"]').click();
  const window = page.locator('[data-hcy-auth-window] [role="dialog"]');
  await expect(window).toBeVisible({ timeout: WAIT });
  await expect(window).toContainText('Acceder al Talmeris');
  await page.waitForTimeout(800);
  await expect(probe(page)).toHaveAttribute('data-question', '0');
  await expect(probe(page).locator('.rd-option.is-chosen')).toHaveCount(0);
  const stored = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('hcy-sonda-prog-')));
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
  const saved = first.waitForResponse((r) => r.url().includes('/rpc/save_sonda_progress') && r.status() === 200);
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
