// A device blocked by the maker's dashboard: the Upload and Download screens refuse to start,
// say why, stop their queues when a block comes mid-run, and come back when it is lifted.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { calls, mockState, type MockState, raise, useBrowserSession } from './harness';

const session = useBrowserSession();

async function open(hash: string, state: MockState) {
  return session.open(hash, state);
}

const LINK = 'https://drive.google.com/drive/folders/1AbCdEfGhIjKlMnOp';
const LINK2 = 'https://drive.google.com/drive/folders/2ZyXwVuTsRqPoNmLk';
const state = (extra: Partial<MockState> = {}) => mockState({
  auth: { connected: true, email: 'ada@example.com' },
  config: { uploadDestination: 'fold-backups', uploadDestinationLabel: 'My Drive › Backups', downloadDestination: '/home/me/Downloads' },
  browseFiles: ['/home/me/a', '/home/me/b'],
  localPaths: { '/home/me/a': { type: 'folder', files: 3, size: 3000 }, '/home/me/b': { type: 'file', files: 1, size: 10 } },
  driveSources: {
    [LINK]: { name: 'Reports', type: 'folder', files: 12, size: 47185920, skipped: 0 },
    [LINK2]: { name: 'Plans', type: 'file', files: 1, size: 100, skipped: 0 },
  },
  ...extra,
});

const screens = {
  upload: async (page: Page) => {
    await page.getByRole('button', { name: 'Add files…' }).click();
    await expect.poll(() => page.locator('[data-role="upload-totals"]').textContent()).toMatch(/^Total:/);
  },
  download: async (page: Page) => {
    for (const link of [LINK, LINK2]) {
      await page.getByLabel('Google Drive link or id').fill(link);
      await page.keyboard.press('Enter');
    }
    await expect.poll(() => page.locator('[data-role="download-source"][data-ok="true"]').count()).toBe(2);
  },
};

describe.each(['upload', 'download'] as const)('%s screen of a blocked device', (noun) => {
  const start = (page: Page) => page.locator(`[data-role="${noun}-start"]`);
  const notice = (page: Page) => page.locator(`[data-role="${noun}-blocked"]`);
  const startCall = `start_${noun}`;

  it('blocked at load: cannot start and says why; the unblock event restores the button', async () => {
    const page = await open(noun, state({ blocked: true }));
    await screens[noun](page);
    await expect.poll(() => notice(page).isVisible()).toBe(true);
    expect(await notice(page).textContent()).toBe(
      `This device is blocked by Carrowen’s maker. No ${noun} can start until the block is lifted.`);
    expect(await start(page).isDisabled()).toBe(true);
    await start(page).click({ force: true });
    expect(await calls(page, startCall)).toEqual([]);

    await raise(page, 'onBlockStatusChanged', false);
    await expect.poll(() => notice(page).isVisible()).toBe(false);
    expect(await start(page).isDisabled()).toBe(false);
    await start(page).click();
    await expect.poll(() => calls(page, startCall).then((c) => c.length)).toBe(1);
  });

  it('a block while a job runs says it was stopped and starts none of the queued ones', async () => {
    const page = await open(noun, state());
    await screens[noun](page);
    await start(page).click();
    await expect.poll(() => calls(page, startCall).then((c) => c.length)).toBe(1);
    await raise(page, 'onTransferProgress', noun, { title: 'Working', progress: 10, fileProgress: '1 / 4 files' });

    await raise(page, 'onBlockStatusChanged', true);
    await expect.poll(() => notice(page).textContent()).toBe(
      `This device was blocked by Carrowen’s maker, so the running ${noun} was stopped. No ${noun} can start until the block is lifted.`);
    expect(await notice(page).isVisible()).toBe(true);
    // The program cancels the engine; its end must not start the next chosen item.
    await raise(page, 'onTransferComplete', noun, false, 'Cancelled');
    await page.waitForTimeout(0);
    expect(await calls(page, startCall)).toHaveLength(1);
    const view = page.locator(`#screen-${noun} [data-role="transfer-summary"]`);
    await expect.poll(() => view.isVisible()).toBe(true);
    await view.getByRole('button', { name: 'Done' }).click();
    expect(await start(page).isDisabled()).toBe(true);
    // The job cut short is offered again, but cannot be resumed while blocked.
    const resume = page.locator(`[data-role="${noun}-resume-offer"] [data-role="resume-unfinished"]`);
    await expect.poll(() => resume.isVisible()).toBe(true);
    expect(await resume.isDisabled()).toBe(true);

    // Repeated events change nothing; the unblock clears the notice.
    await raise(page, 'onBlockStatusChanged', true);
    expect(await notice(page).textContent()).toMatch(/was stopped/);
    await raise(page, 'onBlockStatusChanged', false);
    await expect.poll(() => notice(page).isVisible()).toBe(false);
    await expect.poll(() => start(page).isDisabled()).toBe(false);
    expect(await resume.isDisabled()).toBe(false);
  });
});
