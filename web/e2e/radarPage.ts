// What the Radar's browser tests share: the steps a member takes on the page (opening the
// Radar, answering a probe, holding the seal).
import { expect as baseExpect, type Locator, type Page } from '@playwright/test';
import { tapArrivalSealAway, type TestMember } from './members';

export const WAIT = 30_000;
export const expect = baseExpect.configure({ timeout: 15_000 });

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
  await tapArrivalSealAway(page);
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

/**
 * Runs the page's clock (Playwright's, installed before the page loaded) forward a quarter of
 * a second at a time (shorter than any state the tests look for lasts) until `reached` answers
 * true, or for at most `limitMs`. The caller's own expectation afterwards says what was not
 * reached.
 */
export async function runClockUntil(
  page: Page,
  reached: () => Promise<boolean>,
  limitMs = 15_000,
): Promise<void> {
  for (let ran = 0; ran < limitMs && !(await reached()); ran += CLOCK_STEP_MS)
    await page.clock.runFor(CLOCK_STEP_MS);
}
const CLOCK_STEP_MS = 250;
/** Conditions for `runClockUntil`: `locator` matches something, or nothing. */
export const present = (locator: Locator) => () => locator.count().then((n) => n > 0);
export const absent = (locator: Locator) => () => locator.count().then((n) => n === 0);

/**
 * Holds the seal button with the mouse until it locks (two seconds of the member's gesture): in
 * real time, or on the page's clock run forward (`clock`).
 */
export async function holdSeal(page: Page, clock = false): Promise<void> {
  const seal = page.getByTestId('rd-seal');
  const box = await seal.boundingBox();
  if (!box) throw new Error('no seal button');
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  if (clock) await runClockUntil(page, () => seal.isDisabled());
  await expect(seal).toBeDisabled({ timeout: WAIT });
  await page.mouse.up();
}

/**
 * Seals one pillar through its probe: its answers, the hold, processing and the revelation of
 * `score`, back on the Radar with the node sealed. With `clock` the page runs on Playwright's
 * clock, run forward through each timed step instead of waiting for it.
 */
export async function sealPillar(
  page: Page,
  pillar: string,
  answers: readonly number[],
  score: number,
  clock = false,
): Promise<void> {
  const runUntil = (locator: Locator) => (clock ? runClockUntil(page, present(locator)) : Promise.resolve());
  await openPillar(page, pillar);
  for (const [q, value] of answers.entries()) {
    await answer(page, value, q);
    await runUntil(
      q + 1 < answers.length
        ? page.locator(`[data-testid="rd-probe"][data-question="${q + 1}"]`)
        : page.getByTestId('rd-seal'),
    );
  }
  await expect(page.getByTestId('rd-seal')).toBeVisible({ timeout: WAIT });
  await holdSeal(page, clock);
  await runUntil(page.getByTestId('rd-processing'));
  await expect(page.getByTestId('rd-processing')).toBeVisible();
  const reveal = page.getByTestId('rd-reveal');
  await runUntil(reveal);
  await expect(reveal).toHaveAttribute('data-score', String(score), { timeout: WAIT });
  await runUntil(reveal.locator('.rd-reveal__num', { hasText: new RegExp(`^${score}$`) }));
  await expect(reveal.locator('.rd-reveal__num')).toHaveText(String(score), { timeout: WAIT });
  if (clock) await runClockUntil(page, absent(probe(page)));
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
