// What the Radar's browser tests share: the steps a member takes on the page (opening the
// Radar, answering a probe, holding the seal).
import { expect as baseExpect, type Page } from '@playwright/test';
import type { TestMember } from './members';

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
