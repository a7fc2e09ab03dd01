import { expect, test } from '@playwright/test';

test('the page boots into the application frame on a black background', async ({ page }) => {
  await page.goto('/');
  await expect(page.locator('[data-hcy-frame="ready"]')).toBeAttached();
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  expect(background).toBe('rgb(0, 0, 0)');
});
