// Members made and signed in through the sign-in service's frontend API (as the page's
// library does it), and their user actions through the gateway.
import { expect, type Page } from '@playwright/test';
import { ANON_KEY, DB_URL, SIGNIN_URL, WEB_ORIGIN, call, outboxCode, type Answer } from './services';

const WAIT = 30_000;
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

/** Opens the app signed in as `member`, with the terms accepted, past the arrival seal. */
export async function openSignedIn(page: Page, member: TestMember): Promise<void> {
  await page.addInitScript((clientToken) => {
    if (sessionStorage.getItem('e2e-prepared')) return;
    sessionStorage.setItem('e2e-prepared', '1');
    localStorage.setItem('hcy_terms_accepted', '1');
    localStorage.setItem('hcy-lang', 'es');
    localStorage.setItem('__clerk_client_jwt', clientToken);
  }, member.clientToken);
  await page.goto('/');
  await expect(page.locator('[data-hcy-shell]')).toBeAttached({ timeout: WAIT });
  await page.waitForFunction(
    () => !!(window as unknown as { Clerk?: { user?: { id?: string } } }).Clerk?.user?.id,
    undefined,
    {
      timeout: WAIT,
    },
  );
  await tapArrivalSealAway(page);
}

/**
 * Taps the arrival seal away, as a member may instead of waiting for it to close on its own.
 * A tap counts once the seal has shown for a moment (an earlier one is ignored), so it taps
 * until the seal is no longer open, then waits for its fade to end.
 */
export async function tapArrivalSealAway(page: Page): Promise<void> {
  // The shell is up: two frames on, its mount effects (the seal opening among them) have run.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  const open = page.locator('[data-hcy-seal="open"]');
  // A click fails when the seal closes on its own under it: what comes next checks it went.
  while ((await open.count()) > 0) await open.click({ timeout: 2_000 }).catch(() => undefined);
  await expect(page.locator('[data-hcy-seal]')).toHaveCount(0, { timeout: WAIT });
}
