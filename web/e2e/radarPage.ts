// What the Radar's browser tests share: members made and signed in through the sign-in
// service's frontend API, their user actions, and the steps a member takes on the page
// (opening the Radar, answering a probe, holding the seal).
import { expect as baseExpect, type Page } from '@playwright/test';
import { ANON_KEY, DB_URL, SIGNIN_URL, WEB_ORIGIN, call, outboxCode, type Answer } from './services';

export const WAIT = 30_000;
export const expect = baseExpect.configure({ timeout: 15_000 });

const PASSWORD = 'luz-de-prueba-19';

export interface TestMember {
  email: string;
  userId: string;
  clientToken: string;
  sessionId: string;
  token(): Promise<string>;
}

const fapi = (path: string, body: unknown, clientToken?: string) =>
  call(`${SIGNIN_URL}/v1${path}`, body, {
    Origin: WEB_ORIGIN,
    ...(clientToken ? { Authorization: clientToken } : {}),
  });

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

export const uniqueEmail = (name: string) =>
  `${name}.${Date.now().toString(36)}${Math.random().toString(36).slice(2, 6)}@example.com`;

/** A new member through the sign-in service's frontend API (as the page's library does it). */
export async function signUp(email: string): Promise<TestMember> {
  const made = await fapi('/client/sign_ups', { email_address: email, password: PASSWORD });
  expect(made.status, JSON.stringify(made.body)).toBe(200);
  const clientToken = String(made.headers.authorization);
  const signUpId = String((made.body.response as { id: string }).id);
  await fapi(`/client/sign_ups/${signUpId}/prepare_verification`, { strategy: 'email_code' }, clientToken);
  let code: string | null = null;
  await expect.poll(() => (code = outboxCode(email)), { timeout: WAIT }).not.toBeNull();
  const done = await fapi(
    `/client/sign_ups/${signUpId}/attempt_verification`,
    { strategy: 'email_code', code },
    clientToken,
  );
  const sessionId = String((done.body.response as { created_session_id: string }).created_session_id);
  return member(email, clientToken, sessionId, sessionUser(done, sessionId));
}

/** The same member signing in again on another device (a new client of the sign-in service). */
export async function signIn(email: string): Promise<TestMember> {
  const done = await fapi('/client/sign_ins', { identifier: email, password: PASSWORD });
  expect(done.status, JSON.stringify(done.body)).toBe(200);
  const sessionId = String((done.body.response as { created_session_id: string }).created_session_id);
  return member(email, String(done.headers.authorization), sessionId, sessionUser(done, sessionId));
}

export async function userAction(
  m: TestMember,
  action: string,
  params: Record<string, unknown> = {},
): Promise<Answer> {
  return call(
    `${DB_URL}/functions/v1/user-action`,
    { token: await m.token(), action, params },
    {
      apikey: ANON_KEY,
      Authorization: `Bearer ${ANON_KEY}`,
    },
  );
}

/** Waits for the Radar to have loaded (and, for a member, to know them). */
export async function radarReady(page: Page, signedIn: boolean): Promise<void> {
  await expect(page.locator('[data-hcy-shell]')).toBeAttached({ timeout: WAIT });
  if (signedIn) {
    await page.waitForFunction(
      () => !!(window as unknown as { Clerk?: { user?: { id?: string } } }).Clerk?.user?.id,
      undefined,
      { timeout: WAIT },
    );
  }
  await expect(page.locator('[data-hcy-seal]')).toHaveCount(0, { timeout: WAIT });
  const radar = page.getByTestId('radar-main');
  await expect(radar).toHaveAttribute('data-loaded', '1', { timeout: WAIT });
  if (signedIn) await expect(radar).toHaveAttribute('data-member', '1', { timeout: WAIT });
}

/** Opens the app (signed in as `m` when given) with the terms accepted, past the arrival seal. */
export async function openRadar(page: Page, m: TestMember | null): Promise<void> {
  await page.addInitScript((clientToken) => {
    if (sessionStorage.getItem('e2e-prepared')) return;
    sessionStorage.setItem('e2e-prepared', '1');
    localStorage.setItem('hcy_terms_accepted', '1');
    localStorage.setItem('hcy-lang', 'es');
    if (clientToken) localStorage.setItem('__clerk_client_jwt', clientToken);
  }, m?.clientToken ?? '');
  await page.goto('/');
  await radarReady(page, m !== null);
}

export const node = (page: Page, pillar: string) => page.locator(`.rd-node[data-pillar="${pillar}"]`);
export const probe = (page: Page) => page.getByTestId('rd-probe');

export async function openPillar(page: Page, pillar: string): Promise<void> {
  await node(page, pillar).locator('.rd-node__disc').click();
  await expect(probe(page)).toHaveAttribute('data-pillar', pillar, { timeout: WAIT });
}

export async function answer(page: Page, value: number, question: number): Promise<void> {
  await expect(probe(page)).toHaveAttribute('data-question', String(question));
  await probe(page).locator(`.rd-option[data-value="${value}"]`).click();
}

/** Holds the seal button for 2.3 s with the mouse. */
export async function holdSeal(page: Page): Promise<void> {
  const box = await page.getByTestId('rd-seal').boundingBox();
  if (!box) throw new Error('no seal button');
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForTimeout(2300);
  await page.mouse.up();
}

/**
 * Seals one pillar through its probe: its answers, the hold, processing and the revelation of
 * `score`, back on the Radar with the node sealed.
 */
export async function sealPillar(
  page: Page,
  pillar: string,
  answers: readonly number[],
  score: number,
): Promise<void> {
  await openPillar(page, pillar);
  for (const [q, value] of answers.entries()) await answer(page, value, q);
  await expect(page.getByTestId('rd-seal')).toBeVisible({ timeout: WAIT });
  await holdSeal(page);
  await expect(page.getByTestId('rd-processing')).toBeVisible();
  const reveal = page.getByTestId('rd-reveal');
  await expect(reveal).toHaveAttribute('data-score', String(score), { timeout: WAIT });
  await expect(reveal.locator('.rd-reveal__num')).toHaveText(String(score), { timeout: WAIT });
  await expect(probe(page)).toHaveCount(0, { timeout: WAIT });
  await expect(node(page, pillar)).toHaveAttribute('data-state', 'done', { timeout: WAIT });
  await expect(node(page, pillar).locator('.rd-node__value')).toHaveText(`${score}%`);
}

/** The black box's entries with one tag (the ring survives reloads in local storage). */
export async function blackBoxEntries(page: Page, tag: string): Promise<string[]> {
  return page.evaluate((wanted) => {
    try {
      const entries = JSON.parse(localStorage.getItem('hcy_caja_negra') ?? '[]') as unknown[][];
      return entries.filter((e) => e[2] === wanted).map((e) => String(e[3] ?? ''));
    } catch {
      return [];
    }
  }, tag);
}
