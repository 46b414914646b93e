// The program's update events on the page: the question for an optional update (asked
// once however often the program repeats it), the countdown of a required one, the
// failure message, and the notice of a version to install by hand.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { calls, mockState, raise, useBrowserSession } from './harness';

const session = useBrowserSession();

async function open() {
  const page = await session.open('upload', mockState());
  await page.locator('[data-role="upload-start"]').waitFor({ state: 'attached' });
  return page;
}

const dialog = (page: Page) => page.locator('dialog[data-role="update-offer"]');

describe('update events', () => {
  it('asks about an optional update once, answers "later", then "install now" for a newer one', async () => {
    const page = await open();
    await raise(page, 'onOptionalUpdateAvailable', '1.0.3');
    await expect.poll(() => dialog(page).isVisible()).toBe(true);
    expect(await dialog(page).textContent()).toContain('Carrowen 1.0.3 is ready to install.');
    await raise(page, 'onOptionalUpdateAvailable', '1.0.3'); // the next check's repeat
    expect(await dialog(page).count()).toBe(1);

    await page.locator('[data-role="update-later"]').click();
    await expect.poll(() => calls(page, 'handle_optional_update')).toEqual([{ name: 'handle_optional_update', args: [false] }]);
    await raise(page, 'onOptionalUpdateAvailable', '1.0.3');
    expect(await dialog(page).count()).toBe(0);

    await raise(page, 'onOptionalUpdateAvailable', '1.0.4');
    await page.locator('[data-role="update-install"]').click();
    await expect.poll(() => calls(page, 'handle_optional_update').then((c) => c.map((x) => x.args))).toEqual([[false], [true]]);
  });

  it('counts a required update down and shows why an update failed', async () => {
    const page = await open();
    const countdown = page.locator('[data-role="update-countdown"]');
    await raise(page, 'onForcedUpdateCountdown', '1.0.3', 5);
    await expect.poll(() => countdown.textContent()).toBe(
      'A required update to Carrowen 1.0.3 installs in 5 seconds. Carrowen closes and opens again.');
    await raise(page, 'onForcedUpdateCountdown', '1.0.3', 1);
    await expect.poll(() => countdown.textContent()).toContain('in 1 second.');

    const message = 'Version 1.0.3 couldn\'t be installed automatically. Please install it from the installer / DMG.';
    await raise(page, 'onUpdateFailed', message);
    const failed = page.locator('[data-role="update-failed"]');
    await expect.poll(() => failed.isVisible()).toBe(true);
    expect(await failed.textContent()).toBe(message);
    expect(await countdown.isVisible()).toBe(false);
  });

  it('tells of a version to install by hand without offering to install it', async () => {
    const page = await open();
    await raise(page, 'onOptionalUpdateAvailable', '1.0.3', { manual: true, forced: false, website: 'https://carrowen.example' });
    const notice = page.locator('[data-role="update-manual"]');
    await expect.poll(() => notice.isVisible()).toBe(true);
    expect(await notice.textContent()).toBe('Carrowen 1.0.3 is available. Download it from https://carrowen.example.');
    expect(await dialog(page).count()).toBe(0);
    expect(await calls(page, 'handle_optional_update')).toEqual([]);
  });
});
