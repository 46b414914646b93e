// The Upload and Download screens driven by event sequences as the program raises them.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { calls, DEFAULT_SETTINGS, mockState, type MockState, raise, useBrowserSession } from './harness';

const session = useBrowserSession();

type Scheme = 'light' | 'dark';

async function open(hash: string, state: MockState, colorScheme: Scheme = 'light') {
  return session.open(hash, state, { colorScheme });
}

/** Pictures of each state, kept when SCREENSHOT_DIR names a folder. */
async function shot(page: Page, name: string) {
  const dir = process.env.SCREENSHOT_DIR;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: join(dir, `${name}.png`), fullPage: true });
}

const MARKUP_NAME = '<img src=x onerror="window.__owned=1">.txt';

const uploadState = (extra: Partial<MockState> = {}) => mockState({
  auth: { connected: true, email: 'ada@example.com' },
  config: { uploadDestination: 'fold-backups', uploadDestinationLabel: 'My Drive › Backups' },
  browseFiles: ['/home/me/Pictures/Holiday', `/home/me/${MARKUP_NAME}`, '/home/me/gone.txt'],
  localPaths: {
    '/home/me/Pictures/Holiday': { type: 'folder', files: 1234, size: 3865470566 },
    [`/home/me/${MARKUP_NAME}`]: { type: 'file', files: 1, size: 2048 },
  },
  ...extra,
});

const title = {
  title: 'Uploading: Holiday', subtitle: '1,234 files • 3.6 GB', progress: 0, fileProgress: '0 / 1234 files',
  transferredSize: '0 B', speed: '0 Mbps', timeRemaining: 'Calculating...',
};
const running = {
  progress: 42.5, speed: '48.2 Mbps', timeRemaining: '6m 10s', transferredSize: '1.5 GB', transferredBytes: 1642824990,
  fileProgress: '524 / 1234 files', paused: false,
  activeFiles: [
    { id: 525, name: 'IMG_0525.jpg', size: '4.1 MB', total: 4299161, done: 2149580 },
    { id: 526, name: MARKUP_NAME, size: '2 KB', total: 2048, done: 0 },
  ],
  fileEvents: [
    { id: 523, status: 'sending', name: 'IMG_0523.jpg', size: 4000000 }, { id: 523, status: 'verified' },
    { id: 524, status: 'sending', name: MARKUP_NAME, size: 2048 }, { id: 524, status: 'failed' },
  ],
};

async function startUpload(page: Page) {
  await page.getByRole('button', { name: 'Add files…' }).click();
  await expect.poll(() => page.locator('[data-role="upload-totals"]').textContent()).toBe('Total: 1,235 files · 3.6 GB');
  await page.locator('[data-role="upload-start"]').click();
  await expect.poll(() => calls(page, 'start_upload').then((c) => c.length)).toBe(1);
}

describe.each<Scheme>(['light', 'dark'])('upload screen (%s)', (scheme) => {
  it('chooses, estimates, runs through a limit wait and duplicates, and ends with a summary', async () => {
    const page = await open('upload', uploadState(), scheme);
    await expect.poll(() => page.locator('[data-role="upload-destination"]').textContent()).toBe('My Drive › Backups');
    await page.getByRole('button', { name: 'Add files…' }).click();
    const sources = page.locator('[data-role="upload-source"]');
    await expect.poll(() => sources.count()).toBe(3);
    await expect.poll(() => sources.nth(2).getAttribute('data-ok')).toBe('false');
    expect(await sources.nth(2).locator('.source-facts').textContent()).toBe('Not found');
    expect(await sources.nth(0).locator('.source-facts').textContent()).toBe('Folder · 1,234 files · 3.6 GB');
    expect(await calls(page, 'save_config')).toContainEqual({ name: 'save_config', args: [{ uploadSources: uploadState().browseFiles }] });
    await shot(page, `upload-form-${scheme}`);

    await page.locator('[data-role="upload-start"]').click();
    await expect.poll(() => calls(page, 'start_upload').then((c) => c.map((x) => x.args))).toEqual([['/home/me/Pictures/Holiday', 'fold-backups', false]]);
    await raise(page, 'onTransferProgress', 'upload', title);
    await raise(page, 'onTransferLog', 'upload', `Uploading: ${MARKUP_NAME}`, 'info');
    await raise(page, 'onTransferProgress', 'upload', running);
    const view = page.locator('#screen-upload [data-role="transfer-view"]');
    await expect.poll(() => view.locator('[data-role="transfer-title"]').textContent()).toBe('Uploading: Holiday');
    expect(await view.locator('[data-role="transfer-files"]').textContent()).toBe('524 / 1234 files');
    expect(await view.locator('[data-role="transfer-speed"]').textContent()).toBe('48.2 Mbps');
    expect(await view.locator('[data-role="transfer-bar"]').getAttribute('aria-valuenow')).toBe('43');
    expect(await view.locator('[data-role="active-file"]').count()).toBe(2);
    // Names with markup stay text everywhere they are shown.
    expect(await view.locator('[data-role="file-row"][data-id="524"] .file-name').textContent()).toBe(MARKUP_NAME);
    expect(await view.locator('[data-role="transfer-log"] li').last().textContent()).toBe(`Uploading: ${MARKUP_NAME}`);
    expect(await view.locator('img').count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __owned?: number }).__owned)).toBeUndefined();
    expect(await view.locator('.transfer-figures dd').first().evaluate((e) => getComputedStyle(e).fontVariantNumeric)).toBe('tabular-nums');
    await shot(page, `upload-running-${scheme}`);

    // Two workers wait; the banner stays until both are cleared, counting down by itself.
    await raise(page, 'onDriveUploadLimit', 'Google Drive upload limit', 'Google Drive asked Carrowen to slow down.', 90);
    await raise(page, 'onDriveUploadLimit', 'Google Drive upload limit', 'Google Drive asked Carrowen to slow down.', 95);
    const limit = view.locator('[data-role="limit-banner"]');
    await expect.poll(() => limit.isVisible()).toBe(true);
    expect(await limit.textContent()).toMatch(/continues by itself in 1:3[45]\./);
    await shot(page, `upload-limit-${scheme}`);
    await raise(page, 'onDriveUploadResumed');
    expect(await limit.isVisible()).toBe(true);
    await raise(page, 'onDriveUploadResumed');
    await expect.poll(() => limit.isVisible()).toBe(false);

    await raise(page, 'onDuplicateFilesSkipped', 3);
    const dup = view.locator('[data-role="duplicates-banner"]');
    await expect.poll(() => dup.textContent()).toMatch(/^3 files are already on Google Drive/);
    await shot(page, `upload-duplicates-${scheme}`);
    await dup.getByRole('button', { name: 'Continue' }).click();
    await expect.poll(() => calls(page, 'ack_duplicate_prompt').then((c) => c.length)).toBe(1);
    await expect.poll(() => dup.isVisible()).toBe(false);

    // The first job ends; the second chosen path follows by itself, the missing one never starts.
    await raise(page, 'onTransferComplete', 'upload', true, 'Uploaded 1,233 file(s)');
    await expect.poll(() => calls(page, 'start_upload').then((c) => c.map((x) => x.args[0]))).toEqual(['/home/me/Pictures/Holiday', `/home/me/${MARKUP_NAME}`]);
    await raise(page, 'onTransferProgress', 'upload', { ...title, title: `Uploading: ${MARKUP_NAME}`, subtitle: '1 file • 2 KB' });
    await raise(page, 'onTransferComplete', 'upload', true, 'Uploaded 1 file(s)');
    const summary = view.locator('[data-role="transfer-summary"]');
    await expect.poll(() => summary.isVisible()).toBe(true);
    expect(await summary.locator('[data-role="summary-message"]').textContent()).toBe('Uploaded 1 file(s)');
    await shot(page, `upload-complete-${scheme}`);
    await summary.getByRole('button', { name: 'Open on Google Drive' }).click();
    await expect.poll(() => calls(page, 'open_drive_item').then((c) => c.map((x) => x.args))).toEqual([['fold-backups', true]]);
    expect(await calls(page, 'start_upload')).toHaveLength(2);
  });

  it('offers the finished job\'s report in the summary, as CSV or HTML', async () => {
    const REPORT = '20260315-U-100000-0a0b';
    const page = await open('upload', uploadState({ lastReport: { reportId: REPORT, available: true }, keptReports: [REPORT] }), scheme);
    await startUpload(page);
    await raise(page, 'onTransferProgress', 'upload', title);
    // The second chosen path follows the first by itself; its summary offers its report.
    await raise(page, 'onTransferComplete', 'upload', true, 'Uploaded 1,233 file(s)');
    await expect.poll(() => calls(page, 'start_upload').then((c) => c.length)).toBe(2);
    await raise(page, 'onTransferProgress', 'upload', { ...title, title: 'Uploading: x', subtitle: '1 file • 2 KB' });
    await raise(page, 'onTransferComplete', 'upload', true, 'Uploaded 1 file(s)');
    const summary = page.locator('#screen-upload [data-role="transfer-summary"]');
    await expect.poll(() => summary.getByRole('button', { name: 'Open report' }).isVisible()).toBe(true);
    await shot(page, `upload-report-${scheme}`);
    await summary.getByRole('button', { name: 'Open report' }).click();
    await expect.poll(() => calls(page, 'open_report').then((c) => c.map((x) => x.args))).toEqual([[REPORT]]);
    await summary.getByRole('button', { name: 'Save report…' }).click();
    await summary.getByRole('button', { name: 'CSV' }).click();
    await expect.poll(() => calls(page, 'save_report').then((c) => c.map((x) => x.args))).toEqual([[REPORT, 'csv']]);
    expect((await calls(page, 'get_last_report')).map((c) => c.args)).toContainEqual(['upload']);
  });

  it('shows a fatal stop as a dialog and starts nothing more', async () => {
    const page = await open('upload', uploadState(), scheme);
    await startUpload(page);
    await raise(page, 'onTransferProgress', 'upload', title);
    await raise(page, 'onTransferLog', 'upload', 'Storage full: upload stopped', 'error');
    await raise(page, 'onTransferStopped', 'upload', 'Storage full', 'Your Google Drive has no space left. Free some space, then upload again.');
    await raise(page, 'onTransferComplete', 'upload', false, 'Storage full - stopped after 12 file(s)');
    const dialog = page.locator('#screen-upload [data-role="stopped-dialog"]');
    await expect.poll(() => dialog.isVisible()).toBe(true);
    expect(await dialog.locator('h2').textContent()).toBe('Storage full');
    await shot(page, `upload-stopped-${scheme}`);
    await page.keyboard.press('Enter');
    await expect.poll(() => dialog.isVisible()).toBe(false);
    expect(await page.locator('#screen-upload [data-role="summary-message"]').textContent()).toBe('Storage full - stopped after 12 file(s)');
    expect(await calls(page, 'start_upload')).toHaveLength(1);
  });
});

describe('upload screen', () => {
  it('can start once the Drive folder is chosen after the files, as a newcomer does it', async () => {
    const page = await open('upload', uploadState({ config: {} }));
    await page.getByRole('button', { name: 'Add files…' }).click();
    await expect.poll(() => page.locator('[data-role="upload-totals"]').textContent()).toBe('Total: 1,235 files · 3.6 GB');
    const start = page.locator('[data-role="upload-start"]');
    expect(await start.isDisabled()).toBe(true);

    await page.locator('[data-role="upload-choose-destination"]').click();
    const picker = page.locator('[data-role="upload-picker-dialog"] [data-role="drive-picker"]');
    await picker.locator('[data-role="drive-item"][data-name="Photos"]').dblclick();
    await expect.poll(() => picker.locator('[data-role="drive-choice"]').textContent()).toBe('Folder: My Drive › Photos');
    await picker.locator('[data-role="drive-choose"]').click();
    await expect.poll(() => page.locator('[data-role="upload-destination"]').textContent()).toBe('My Drive › Photos');
    await expect.poll(() => start.isDisabled()).toBe(false);
    await start.click();
    await expect.poll(() => calls(page, 'start_upload').then((c) => c.map((x) => x.args[1]))).toEqual(['fld_photos_00001']);
  });

  it('pauses, resumes and cancels with the keyboard alone, asking before the cancel', async () => {
    const page = await open('upload', uploadState());
    await startUpload(page);
    await raise(page, 'onTransferProgress', 'upload', title);
    const pause = page.locator('#screen-upload [data-role="transfer-pause"]');
    await expect.poll(() => pause.evaluate((e) => e === document.activeElement)).toBe(true);
    await page.keyboard.press('Space');
    await expect.poll(() => calls(page, 'pause_upload').then((c) => c.length)).toBe(1);
    await raise(page, 'onTransferProgress', 'upload', { ...running, paused: true, speed: '0 Mbps', timeRemaining: 'Paused' });
    await expect.poll(() => pause.textContent()).toBe('Resume');
    await page.keyboard.press('Enter');
    await expect.poll(() => calls(page, 'resume_upload').then((c) => c.length)).toBe(1);

    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    const confirm = page.locator('dialog.confirm[open]');
    await expect.poll(() => confirm.locator('h2').textContent()).toBe('Cancel this upload?');
    // The safe answer has the focus: Enter keeps the upload.
    await page.keyboard.press('Enter');
    await expect.poll(() => confirm.count()).toBe(0);
    expect(await calls(page, 'cancel_upload')).toHaveLength(0);
    // The focus is back on Cancel, so Enter asks again.
    const cancel = page.locator('#screen-upload [data-role="transfer-cancel"]');
    await expect.poll(() => cancel.evaluate((e) => e === document.activeElement)).toBe(true);
    await page.keyboard.press('Enter');
    await expect.poll(() => confirm.count()).toBe(1);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await expect.poll(() => calls(page, 'cancel_upload').then((c) => c.length)).toBe(1);
    await expect.poll(() => page.locator('#screen-upload [data-role="transfer-cancel"]').textContent()).toBe('Cancelling…');
    await raise(page, 'onTransferComplete', 'upload', false, 'Upload cancelled');
    await expect.poll(() => page.locator('#screen-upload [data-role="summary-message"]').textContent()).toBe('Upload cancelled');
    // Cancelling ends the list of chosen paths too.
    expect(await calls(page, 'start_upload')).toHaveLength(1);
  });

  it('starts a dropped folder after the countdown, which the user may stop', async () => {
    const settings = JSON.parse(JSON.stringify(DEFAULT_SETTINGS));
    settings.upload.autoUpload = true;
    settings.upload.autoUploadCountdown = 1;
    const page = await open('history', uploadState({ settings }));
    await expect.poll(() => page.evaluate(() => typeof (window as unknown as { onFilesDropped?: unknown }).onFilesDropped)).toBe('function');
    await page.locator('.nav-item[data-screen="upload"]').click();
    await expect.poll(() => calls(page, 'get_settings').then((c) => c.length)).toBeGreaterThan(0);
    await raise(page, 'onFilesDropped', [{ path: '/home/me/Pictures/Holiday', type: 'folder' }]);
    const countdown = page.locator('[data-role="upload-countdown"]');
    await expect.poll(() => countdown.textContent()).toMatch(/starts by itself in 0:0[01]/);
    await expect.poll(() => calls(page, 'start_upload').then((c) => c.map((x) => x.args)), { timeout: 5000 })
      .toEqual([['/home/me/Pictures/Holiday', 'fold-backups', false]]);

    // A long countdown can be stopped, leaving the start to the user.
    settings.upload.autoUploadCountdown = 600;
    const second = await open('upload', uploadState({ settings }));
    await expect.poll(() => calls(second, 'get_settings').then((c) => c.length)).toBeGreaterThan(0);
    await raise(second, 'onFilesDropped', [{ path: '/home/me/Pictures/Holiday', type: 'folder' }]);
    await expect.poll(() => second.locator('[data-role="upload-countdown"]').isVisible()).toBe(true);
    await second.getByRole('button', { name: 'Don’t start' }).click();
    expect(await second.locator('[data-role="upload-countdown"]').isVisible()).toBe(false);
    expect(await second.locator('[data-role="upload-start"]').isEnabled()).toBe(true);
  });

  it('shows the program refusal as its own text', async () => {
    const page = await open('upload', uploadState({ startAnswer: { error: 'An upload is already in progress' } }));
    await page.getByRole('button', { name: 'Add files…' }).click();
    await expect.poll(() => page.locator('[data-role="upload-totals"]').textContent()).not.toBe('');
    await page.locator('[data-role="upload-start"]').click();
    await expect.poll(() => page.locator('#upload-status').textContent()).toBe('An upload is already in progress');
    expect(await page.locator('[data-role="upload-form"]').isVisible()).toBe(true);
  });

  it('keeps thousands of finished files in a few DOM rows and announces progress in steps', async () => {
    const page = await open('upload', uploadState());
    await startUpload(page);
    await raise(page, 'onTransferProgress', 'upload', title);
    for (let batch = 0; batch < 6; batch++) {
      const fileEvents = [];
      for (let i = 1; i <= 500; i++) {
        const id = batch * 500 + i;
        fileEvents.push({ id, status: 'sending', name: `photo-${id}.jpg`, size: id }, { id, status: 'verified' });
      }
      await raise(page, 'onTransferProgress', 'upload', { progress: 20 + batch, fileProgress: `${(batch + 1) * 500} / 3000 files`, fileEvents });
    }
    const list = page.locator('#screen-upload [data-role="file-list"]');
    await expect.poll(() => list.locator('[data-role="file-row"]').count()).toBeLessThan(60);
    expect(await list.locator('[data-role="file-row"]').last().getAttribute('aria-setsize')).toBe('3000');
    expect(await list.locator('[data-role="file-row"]').last().textContent()).toContain('photo-3000.jpg');
    expect(await page.locator('#screen-upload [data-role="file-summary"]').textContent()).toBe('3000 done · 3000 verified');
    // Scrolling to the top brings the first rows in.
    await list.evaluate((e) => { e.scrollTop = 0; e.dispatchEvent(new Event('scroll')); });
    await expect.poll(() => list.locator('[data-role="file-row"]').first().getAttribute('data-id')).toBe('1');
    // 20 to 25 percent is one step: one announcement, made politely.
    const live = page.locator('#screen-upload [data-role="transfer-announce"]');
    expect(await live.getAttribute('aria-live')).toBe('polite');
    expect(await live.textContent()).toBe('20 percent, 500 / 3000 files.');
  });
});

const LINK = 'https://drive.google.com/drive/folders/1AbCdEfGhIjKlMnOp';
const downloadState = (extra: Partial<MockState> = {}) => mockState({
  auth: { connected: true, email: 'ada@example.com' },
  config: { downloadDestination: '/home/me/Downloads' },
  browseFolder: '/home/me/Elsewhere',
  driveSources: { [LINK]: { name: 'Quarterly <b>reports</b>', type: 'folder', files: 12, size: 47185920, skipped: 3 } },
  ...extra,
});

describe.each<Scheme>(['light', 'dark'])('download screen (%s)', (scheme) => {
  it('takes a pasted link, estimates, runs and opens the folder at the end', async () => {
    const page = await open('download', downloadState(), scheme);
    await expect.poll(() => page.locator('[data-role="download-folder"]').textContent()).toBe('/home/me/Downloads');
    await page.getByLabel('Google Drive link or id').fill(LINK);
    await page.keyboard.press('Enter');
    await page.getByLabel('Google Drive link or id').fill('https://drive.google.com/file/d/nobodyhasthisfile/view');
    await page.keyboard.press('Enter');
    const sources = page.locator('[data-role="download-source"]');
    await expect.poll(() => sources.nth(1).getAttribute('data-ok')).toBe('false');
    expect(await sources.nth(0).locator('.source-name').textContent()).toBe('Quarterly <b>reports</b>');
    expect(await sources.nth(0).locator('.source-facts').textContent()).toBe('Folder · 12 files · 45 MB · 3 already here');
    expect(await sources.nth(1).locator('.source-facts').textContent()).toBe("Not found, or this Google account doesn't have access");
    expect(await page.locator('#screen-download b').count()).toBe(0);
    await shot(page, `download-form-${scheme}`);

    await page.getByRole('button', { name: 'Choose folder…' }).click();
    await expect.poll(() => page.locator('[data-role="download-folder"]').textContent()).toBe('/home/me/Elsewhere');
    expect(await calls(page, 'browse_local_folder')).toEqual([{ name: 'browse_local_folder', args: ['download'] }]);
    await expect.poll(() => calls(page, 'estimate_download_targets').then((c) => c[c.length - 1]?.args[1])).toBe('/home/me/Elsewhere');

    await page.locator('[data-role="download-start"]').click();
    await expect.poll(() => calls(page, 'start_download').then((c) => c.map((x) => x.args))).toEqual([[LINK, '/home/me/Elsewhere', false]]);
    await raise(page, 'onTransferProgress', 'download', { title: 'Downloading: Quarterly reports', subtitle: 'Scanning Google Drive...', progress: 0, fileProgress: '0 / 0 files', transferredSize: '0 B' });
    await raise(page, 'onTransferLog', 'download', 'Found 12 file(s) (45 MB)', 'info');
    await raise(page, 'onTransferProgress', 'download', {
      progress: 61, speed: '22.4 Mbps', timeRemaining: '12s', transferredSize: '27.5 MB', transferredBytes: 28835840,
      fileProgress: '8 / 12 files', paused: false, subtitle: '12 files • 45 MB • 3 already downloaded',
      activeFiles: [{ id: 8, name: 'Summary.xlsx', size: '-', total: 0, done: 0 }],
      fileEvents: [
        { id: 7, status: 'sending', name: 'Q3.pdf', size: 4000000 }, { id: 7, status: 'verified' },
        { id: 8, status: 'sending', name: 'Q3.pdf', size: 4000000, localName: 'Q3 (1).pdf' }, { id: 8, status: 'verified' },
      ],
    });
    const view = page.locator('#screen-download [data-role="transfer-view"]');
    // A second file of the same Drive name is listed under the name it got in the folder.
    const renamed = view.locator('[data-role="file-row"][data-id="8"] .file-name');
    await expect.poll(() => renamed.textContent()).toBe('Q3 (1).pdf');
    expect(await renamed.getAttribute('title')).toBe('Q3 (1).pdf (on Google Drive: Q3.pdf)');
    expect(await view.locator('[data-role="file-row"][data-id="7"] .file-name').textContent()).toBe('Q3.pdf');
    await expect.poll(() => view.locator('[data-role="transfer-subtitle"]').textContent()).toBe('12 files • 45 MB • 3 already downloaded');
    // An upload running at the same time does not disturb the download's view.
    await raise(page, 'onTransferProgress', 'upload', title);
    await raise(page, 'onDriveUploadLimit', 'Daily upload limit reached', 'Try again tomorrow.', 3600);
    expect(await view.locator('[data-role="transfer-title"]').textContent()).toBe('Downloading: Quarterly reports');
    expect(await view.locator('[data-role="limit-banner"]').isVisible()).toBe(false);
    await shot(page, `download-running-${scheme}`);

    await raise(page, 'onTransferComplete', 'download', true, 'Downloaded 12 file(s)');
    const summary = view.locator('[data-role="transfer-summary"]');
    await expect.poll(() => summary.locator('[data-role="summary-message"]').textContent()).toBe('Downloaded 12 file(s)');
    await shot(page, `download-complete-${scheme}`);
    await summary.getByRole('button', { name: 'Open folder' }).click();
    await expect.poll(() => calls(page, 'open_folder').then((c) => c.map((x) => x.args))).toEqual([['/home/me/Elsewhere']]);
    // Only the good source was started.
    expect(await calls(page, 'start_download')).toHaveLength(1);
    await summary.getByRole('button', { name: 'Done' }).click();
    expect(await page.locator('[data-role="download-form"]').isVisible()).toBe(true);
  });
});

describe('download result', () => {
  it('says so when no file manager opens the folder', async () => {
    const page = await open('download', downloadState({
      folderOpens: false,
      config: { downloadDestination: '/home/me/Downloads' },
      transferStatus: { upload: { active: false, paused: false }, download: { active: true, paused: false } },
    }));
    const view = page.locator('#screen-download [data-role="transfer-view"]');
    await expect.poll(() => view.isVisible()).toBe(true);
    await raise(page, 'onTransferComplete', 'download', true, 'Downloaded 1 file(s)');
    await view.getByRole('button', { name: 'Open folder' }).click();
    await expect.poll(() => calls(page, 'open_folder').then((c) => c.length)).toBe(1);
    const status = page.locator('#download-status');
    await expect.poll(() => status.textContent())
      .toBe('The folder could not be opened: no file manager answered, or the folder is no longer there.');
    expect(await status.getAttribute('data-kind')).toBe('error');
    expect(await status.isVisible()).toBe(true);
  });
});

describe.each<Scheme>(['light', 'dark'])('network wait (%s)', (scheme) => {
  const TEXT = "Waiting for the network Carrowen can't reach Google Drive right now. Nothing is lost: every file continues where it stopped. Next try in ";
  const clockOf = async (banner: ReturnType<Page['locator']>) => {
    const text = (await banner.textContent()) ?? '';
    expect(text.startsWith(TEXT) && text.endsWith('.')).toBe(true);
    return text.slice(TEXT.length, -1);
  };

  it('shows the next try on a running upload and a running download until the network is back', async () => {
    const page = await open('upload', uploadState(), scheme);
    await startUpload(page);
    await raise(page, 'onTransferProgress', 'upload', title);
    await raise(page, 'onTransferProgress', 'upload', running);
    await raise(page, 'onTransferProgress', 'download', { title: 'Downloading: Quarterly reports', progress: 10, fileProgress: '1 / 12 files' });
    const up = page.locator('#screen-upload [data-role="network-banner"]');
    const down = page.locator('#screen-download [data-role="network-banner"]');

    await raise(page, 'onNetworkWait', 'upload', 75);
    await expect.poll(() => up.isVisible()).toBe(true);
    expect(await up.getAttribute('role')).toBe('status');
    expect(await up.getAttribute('class')).toBe('transfer-banner warn');
    expect(await up.locator('strong').textContent()).toBe('Waiting for the network');
    expect(await clockOf(up)).toMatch(/^1:1[45]$/);
    // It counts down by itself between notices.
    await expect.poll(() => up.locator('[data-role="network-clock"]').textContent(), { timeout: 5000 }).toMatch(/^1:1[23]$/);
    await shot(page, `upload-network-${scheme}`);
    // The notice before the next try moves it.
    await raise(page, 'onNetworkWait', 'upload', 30);
    await expect.poll(() => clockOf(up)).toMatch(/^0:(30|29)$/);
    expect(await down.evaluate((e) => (e as HTMLElement).hidden)).toBe(true);

    await page.locator('.nav-item[data-screen="download"]').click();
    await raise(page, 'onNetworkWait', 'download', 3600);
    await expect.poll(() => down.isVisible()).toBe(true);
    expect(await clockOf(down)).toMatch(/^(1:00:00|59:59)$/);
    await shot(page, `download-network-${scheme}`);
    await raise(page, 'onNetworkResumed', 'download');
    await expect.poll(() => down.isVisible()).toBe(false);
    // The upload still waits: each direction ends its own wait.
    expect(await up.evaluate((e) => (e as HTMLElement).hidden)).toBe(false);

    await page.locator('.nav-item[data-screen="upload"]').click();
    await expect.poll(() => up.isVisible()).toBe(true);
    await raise(page, 'onNetworkResumed', 'upload');
    await expect.poll(() => up.isVisible()).toBe(false);
    expect(await page.locator('#screen-upload [data-role="transfer-title"]').textContent()).toBe('Uploading: Holiday');
  });
});

describe.each<Scheme>(['light', 'dark'])('many small files (%s)', (scheme) => {
  it('offers several files at a time, sends the choice to the program, and the offer goes', async () => {
    const page = await open('upload', uploadState(), scheme);
    await startUpload(page);
    await raise(page, 'onTransferProgress', 'upload', title);
    const offer = page.locator('#screen-upload [data-role="parallel-offer"]');
    await raise(page, 'onTransferProgress', 'upload', running);
    expect(await offer.isVisible()).toBe(false);

    await raise(page, 'onTransferProgress', 'upload', { ...running, suggestedWorkers: 4 });
    await expect.poll(() => offer.isVisible()).toBe(true);
    expect(await offer.textContent()).toBe(
      'Many small files go faster several at a time: each file waits for Google Drive to answer before its bytes flow. Send 4 files at a time');
    await shot(page, `upload-parallel-offer-${scheme}`);
    await offer.getByRole('button', { name: 'Send 4 files at a time' }).click();
    await expect.poll(() => calls(page, 'parallel_transfer').then((c) => c.map((x) => x.args))).toEqual([['upload', 4]]);
    await expect.poll(() => offer.isVisible()).toBe(false);
    // The program no longer suggests it either: the offer stays away.
    await raise(page, 'onTransferProgress', 'upload', running);
    expect(await offer.isVisible()).toBe(false);
  });
});

describe.each<Scheme>(['light', 'dark'])('a bandwidth limit (%s)', (scheme) => {
  it('shows the limit in force beside the figures while it holds, and not once it ends or the job does', async () => {
    const page = await open('upload', uploadState(), scheme);
    await startUpload(page);
    await raise(page, 'onTransferProgress', 'upload', title);
    const limit = page.locator('#screen-upload [data-role="transfer-bandwidth"]');
    await raise(page, 'onTransferProgress', 'upload', running);
    expect(await limit.isVisible()).toBe(false);

    await raise(page, 'onTransferProgress', 'upload', { ...running, speed: '16.0 Mbps', bandwidthLimit: 'Limited to 16 Mbps until 18:00' });
    await expect.poll(() => limit.isVisible()).toBe(true);
    expect(await limit.textContent()).toBe('Limited to 16 Mbps until 18:00');
    expect(await page.locator('#screen-upload [data-role="transfer-speed"]').textContent()).toBe('16.0 Mbps');
    await shot(page, `upload-bandwidth-limit-${scheme}`);
    // 18:00 passed: the program's records no longer carry it.
    await raise(page, 'onTransferProgress', 'upload', running);
    await expect.poll(() => limit.isVisible()).toBe(false);
    await raise(page, 'onTransferProgress', 'upload', { ...running, bandwidthLimit: 'Limited to 8 Mbps' });
    await expect.poll(() => limit.textContent()).toBe('Limited to 8 Mbps');
    await raise(page, 'onTransferComplete', 'upload', true, 'Uploaded');
    await expect.poll(() => limit.isVisible()).toBe(false);
  });
});

describe('an unfinished job', () => {
  const HOLIDAY = '/home/me/Pictures/Holiday';
  const savedUnfinished = async (page: Page, key: string) =>
    (await calls(page, 'save_config')).map((c) => c.args[0] as Record<string, unknown>).filter((v) => key in v).map((v) => v[key]);

  it('is remembered while it runs, kept when cut short, offered at the next start and resumed with the flag', async () => {
    const page = await open('upload', uploadState());
    await startUpload(page);
    await expect.poll(() => savedUnfinished(page, 'unfinishedUpload')).toEqual([
      { source: HOLIDAY, sourceName: 'Holiday', target: 'fold-backups', targetLabel: 'My Drive › Backups', queued: [`/home/me/${MARKUP_NAME}`] },
    ]);
    await raise(page, 'onTransferProgress', 'upload', title);
    // Cut short by a stop the person did not ask for.
    await raise(page, 'onTransferStopped', 'upload', 'Storage full', 'Your Google Drive has no space left.');
    await raise(page, 'onTransferComplete', 'upload', false, 'Storage full - stopped after 12 file(s)');
    const dialog = page.locator('#screen-upload [data-role="stopped-dialog"]');
    await expect.poll(() => dialog.isVisible()).toBe(true);
    await page.keyboard.press('Enter');
    await expect.poll(() => dialog.isVisible()).toBe(false);
    await page.locator('#screen-upload [data-role="transfer-done"]').click();
    const offer = page.locator('[data-role="upload-resume-offer"]');
    await expect.poll(() => offer.isVisible()).toBe(true);
    expect(await calls(page, 'start_upload')).toHaveLength(1);

    // The program closed: the next start offers it from the configuration alone.
    const remembered = (await savedUnfinished(page, 'unfinishedUpload')).slice(-1)[0];
    const again = await open('upload', uploadState({ config: { unfinishedUpload: remembered } }));
    const offered = again.locator('[data-role="upload-resume-offer"]');
    await expect.poll(() => offered.textContent()).toContain('“Holiday” to My Drive › Backups (and 1 more waiting)');
    await offered.getByRole('button', { name: 'Resume' }).click();
    await expect.poll(() => calls(again, 'start_upload').then((c) => c.map((x) => x.args))).toEqual([[HOLIDAY, 'fold-backups', true]]);
    expect(await again.locator('[data-role="upload-destination"]').textContent()).toBe('My Drive › Backups');
    // A resumed job that ends well starts what was still queued, then forgets it all.
    await raise(again, 'onTransferProgress', 'upload', title);
    await raise(again, 'onTransferComplete', 'upload', true, 'Uploaded 1234 file(s)');
    await expect.poll(() => calls(again, 'start_upload').then((c) => c.map((x) => x.args[0]))).toEqual([HOLIDAY, `/home/me/${MARKUP_NAME}`]);
    await raise(again, 'onTransferProgress', 'upload', title);
    await raise(again, 'onTransferComplete', 'upload', true, 'Uploaded 1 file(s)');
    await expect.poll(() => savedUnfinished(again, 'unfinishedUpload').then((v) => v.slice(-1)[0])).toBeNull();
    await again.locator('#screen-upload [data-role="transfer-done"]').click();
    expect(await again.locator('[data-role="upload-resume-offer"]').isVisible()).toBe(false);
  });

  it('is forgotten when the person cancels it', async () => {
    const page = await open('upload', uploadState());
    await startUpload(page);
    await raise(page, 'onTransferProgress', 'upload', title);
    await page.locator('#screen-upload [data-role="transfer-cancel"]').click();
    await expect.poll(() => page.locator('dialog.confirm[open]').count()).toBe(1);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await expect.poll(() => calls(page, 'cancel_upload').then((c) => c.length)).toBe(1);
    await raise(page, 'onTransferComplete', 'upload', false, 'Upload cancelled');
    await expect.poll(() => savedUnfinished(page, 'unfinishedUpload').then((v) => v.slice(-1)[0])).toBeNull();
    await page.locator('#screen-upload [data-role="transfer-done"]').click();
    expect(await page.locator('[data-role="upload-resume-offer"]').isVisible()).toBe(false);
    // The next start offers nothing, and the queued source was not started either.
    const remembered = (await savedUnfinished(page, 'unfinishedUpload')).slice(-1)[0];
    const again = await open('upload', uploadState({ config: { unfinishedUpload: remembered } }));
    await expect.poll(() => calls(again, 'get_config').then((c) => c.length)).toBeGreaterThan(0);
    expect(await again.locator('[data-role="upload-resume-offer"]').isVisible()).toBe(false);
    expect(await calls(page, 'start_upload')).toHaveLength(1);
  });

  it('can be dropped instead of resumed', async () => {
    const page = await open('download', mockState({
      auth: { connected: true, email: 'ada@example.com' },
      config: { unfinishedDownload: { source: 'id-reports', sourceName: 'Quarterly reports', target: '/home/me/Elsewhere', targetLabel: '/home/me/Elsewhere', queued: [] } },
    }));
    const offer = page.locator('[data-role="download-resume-offer"]');
    await expect.poll(() => offer.textContent()).toContain('“Quarterly reports” to Elsewhere');
    await offer.getByRole('button', { name: 'Start over' }).click();
    expect(await offer.isVisible()).toBe(false);
    await expect.poll(() => savedUnfinished(page, 'unfinishedDownload')).toEqual([null]);
    expect(await calls(page, 'start_download')).toEqual([]);
  });

  it('a download found running at load is followed, not offered again', async () => {
    const page = await open('download', mockState({
      auth: { connected: true, email: 'ada@example.com' },
      config: { unfinishedDownload: { source: 'id-reports', sourceName: 'Quarterly reports', target: '/home/me/Elsewhere', targetLabel: '/home/me/Elsewhere', queued: [] } },
      transferStatus: { upload: { active: false, paused: false }, download: { active: true, paused: true } },
    }));
    const view = page.locator('#screen-download [data-role="transfer-view"]');
    await expect.poll(() => view.isVisible()).toBe(true);
    expect(await view.getAttribute('data-paused')).toBe('true');
    expect(await page.locator('[data-role="download-resume-offer"]').isVisible()).toBe(false);
    await view.getByRole('button', { name: 'Resume' }).click();
    await expect.poll(() => calls(page, 'resume_download').then((c) => c.length)).toBe(1);
    // It ends cut short: now the form offers it, with the resume flag.
    await raise(page, 'onTransferComplete', 'download', false, 'Download cancelled (partial files are kept and will resume next time)');
    await view.getByRole('button', { name: 'Done' }).click();
    await page.locator('[data-role="download-resume-offer"]').getByRole('button', { name: 'Resume' }).click();
    await expect.poll(() => calls(page, 'start_download').then((c) => c.map((x) => x.args))).toEqual([['id-reports', '/home/me/Elsewhere', true]]);
  });
});

describe.each<Scheme>(['light', 'dark'])('closing the window (%s)', (scheme) => {
  const closeButton = (page: Page) => page.locator('[data-op="close_window"]');
  const question = (page: Page) => page.locator('dialog.confirm[open]');

  it('asks while a transfer runs, naming what runs; keep leaves it running', async () => {
    const page = await open('upload', uploadState(), scheme);
    await startUpload(page);
    await raise(page, 'onTransferProgress', 'upload', title);
    await raise(page, 'onTransferProgress', 'upload', running);
    await closeButton(page).click();
    await expect.poll(() => question(page).locator('h2').textContent()).toBe('Close Carrowen?');
    expect(await question(page).locator('p').textContent()).toMatch(/^An upload is still running\. Closing Carrowen cancels it;/);
    // The safe answer has the focus.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Keep running');
    await shot(page, `close-question-${scheme}`);
    await question(page).getByRole('button', { name: 'Keep running' }).click();
    await expect.poll(() => question(page).count()).toBe(0);
    expect(await calls(page, 'close_window')).toHaveLength(0);
    expect(await calls(page, 'cancel_upload')).toHaveLength(0);
    expect(await page.locator('#screen-upload [data-role="transfer-view"]').getAttribute('data-phase')).toBe('running');

    // Both directions running: the question names both; closing goes ahead on the second answer.
    await raise(page, 'onTransferProgress', 'download', { title: 'Downloading: Quarterly reports', progress: 10 });
    await closeButton(page).click();
    await expect.poll(() => question(page).locator('p').textContent()).toMatch(/^An upload and a download are still running\./);
    await question(page).getByRole('button', { name: 'Close Carrowen' }).click();
    await expect.poll(() => calls(page, 'close_window').then((c) => c.length)).toBe(1);
  });

  it('closes at once with nothing running', async () => {
    const page = await open('upload', uploadState(), scheme);
    await expect.poll(() => calls(page, 'get_transfer_status').then((c) => c.length)).toBe(1);
    await closeButton(page).click();
    await expect.poll(() => calls(page, 'close_window').then((c) => c.length)).toBe(1);
    expect(await question(page).count()).toBe(0);
  });
});

describe.each<Scheme>(['light', 'dark'])('the finished screen (%s)', (scheme) => {
  it('says how the job ended, moves nothing more, lists the failures with reasons and retries them', async () => {
    const page = await open('upload', uploadState(), scheme);
    await page.getByRole('button', { name: 'Add files…' }).click();
    await expect.poll(() => page.locator('[data-role="upload-totals"]').textContent()).toBe('Total: 1,235 files · 3.6 GB');
    // One path only, so the end is the end of the run.
    await page.locator('[data-role="upload-source"]').nth(1).getByRole('button', { name: /^Remove/ }).click();
    await page.locator('[data-role="upload-start"]').click();
    await expect.poll(() => calls(page, 'start_upload').then((c) => c.length)).toBe(1);
    await raise(page, 'onTransferProgress', 'upload', title);
    await raise(page, 'onTransferLog', 'upload', `Failed: ${MARKUP_NAME} - could not upload after retries`, 'error');
    await raise(page, 'onTransferProgress', 'upload', { ...running, timeRemaining: 'Finishing...', movedSize: '973 MB', transferredSize: '0 B' });
    const view = page.locator('#screen-upload [data-role="transfer-view"]');

    // The cancel question is open when the job ends: it goes, and nothing is cancelled.
    await view.locator('[data-role="transfer-cancel"]').click();
    const confirm = page.locator('dialog.confirm[open]');
    await expect.poll(() => confirm.locator('h2').textContent()).toBe('Cancel this upload?');
    expect(await confirm.locator('button').allTextContents()).toEqual(['Keep uploading', 'Cancel upload']);
    await raise(page, 'onTransferComplete', 'upload', true, 'Uploaded 523 file(s), 1 failed after 3 attempt(s) each');
    await expect.poll(() => confirm.count()).toBe(0);
    expect(await calls(page, 'cancel_upload')).toHaveLength(0);

    expect(await view.locator('[data-role="transfer-title"]').textContent()).toBe('Upload finished with failures: Holiday');
    expect(await view.locator('[data-role="transfer-speed"]').textContent()).toBe('—');
    expect(await view.locator('[data-role="transfer-eta"]').textContent()).toBe('—');
    expect(await view.locator('[data-role="transfer-bytes"]').textContent()).toBe('973 MB');
    expect(await view.locator('[data-role="transfer-bar"]').getAttribute('data-outcome')).toBe('partial');
    const failed = view.locator('[data-role="failed-files"]');
    expect(await failed.locator('h3').textContent()).toBe('One file failed');
    expect(await failed.locator('[data-role="failed-file"] .file-name').textContent()).toBe(MARKUP_NAME);
    expect(await failed.locator('[data-role="failed-file"] .file-reason').textContent()).toBe('Could not upload after retries');
    expect(await view.locator('[data-role="file-row"][data-id="524"] [data-role="file-reason"]').textContent()).toBe('Could not upload after retries');
    await shot(page, `upload-finished-failures-${scheme}`);

    // Another job of the same path and folder with the resume flag: what Drive has is skipped.
    await view.getByRole('button', { name: 'Try the failed files again' }).click();
    await expect.poll(() => calls(page, 'start_upload').then((c) => c.map((x) => x.args))).toEqual([
      ['/home/me/Pictures/Holiday', 'fold-backups', false], ['/home/me/Pictures/Holiday', 'fold-backups', true],
    ]);
    await raise(page, 'onTransferProgress', 'upload', title);
    await expect.poll(() => view.getAttribute('data-phase')).toBe('running');
    expect(await view.locator('[data-role="transfer-title"]').textContent()).toBe('Uploading: Holiday');
  });

  it('a completed job fills its bar and a cancelled one says so', async () => {
    const page = await open('upload', uploadState(), scheme);
    await startUpload(page);
    await raise(page, 'onTransferProgress', 'upload', title);
    await raise(page, 'onTransferProgress', 'upload', { ...running, progress: 99.6, fileEvents: [] });
    await raise(page, 'onTransferComplete', 'upload', true, 'Uploaded 1234 file(s)');
    await raise(page, 'onTransferProgress', 'upload', { ...title, title: `Uploading: ${MARKUP_NAME}` });
    const view = page.locator('#screen-upload [data-role="transfer-view"]');
    await view.locator('[data-role="transfer-cancel"]').click();
    await page.locator('dialog.confirm[open]').getByRole('button', { name: 'Cancel upload' }).click();
    await expect.poll(() => calls(page, 'cancel_upload').then((c) => c.length)).toBe(1);
    await raise(page, 'onTransferComplete', 'upload', false, 'Upload cancelled');
    await expect.poll(() => view.locator('[data-role="transfer-title"]').textContent()).toBe(`Upload cancelled: ${MARKUP_NAME}`);
    expect(await view.locator('[data-role="transfer-bar"]').getAttribute('data-outcome')).toBe('cancelled');
    await shot(page, `upload-cancelled-${scheme}`);
  });
});

describe.each<Scheme>(['light', 'dark'])('after a run (%s)', (scheme) => {
  it('the upload form is empty, and the same files into the same folder are asked about', async () => {
    const page = await open('upload', uploadState(), scheme);
    await page.getByRole('button', { name: 'Add files…' }).click();
    await expect.poll(() => page.locator('[data-role="upload-totals"]').textContent()).toBe('Total: 1,235 files · 3.6 GB');
    await page.locator('[data-role="upload-source"]').nth(1).getByRole('button', { name: /^Remove/ }).click();
    await page.locator('[data-role="upload-start"]').click();
    await expect.poll(() => calls(page, 'start_upload').then((c) => c.length)).toBe(1);
    await raise(page, 'onTransferProgress', 'upload', title);
    await raise(page, 'onTransferComplete', 'upload', true, 'Uploaded 1234 file(s)');
    await page.locator('#screen-upload [data-role="transfer-done"]').click();
    const sources = page.locator('[data-role="upload-source"]');
    await expect.poll(() => sources.count()).toBe(0);
    expect(await page.locator('[data-role="upload-sources"]').textContent()).toBe('Nothing chosen yet.');
    expect(await page.locator('[data-role="upload-start"]').isDisabled()).toBe(true);
    expect(await calls(page, 'save_config')).toContainEqual({ name: 'save_config', args: [{ uploadSources: [] }] });

    // The same folder chosen again into the same Drive folder.
    await page.getByRole('button', { name: 'Add files…' }).click();
    await expect.poll(() => sources.count()).toBe(3);
    await page.locator('[data-role="upload-start"]').click();
    const confirm = page.locator('dialog.confirm[open]');
    await expect.poll(() => confirm.locator('h2').textContent()).toBe('Upload the same files again?');
    await shot(page, `upload-again-question-${scheme}`);
    await confirm.getByRole('button', { name: 'Don’t upload' }).click();
    expect(await calls(page, 'start_upload')).toHaveLength(1);
    await page.locator('[data-role="upload-start"]').click();
    await confirm.getByRole('button', { name: 'Upload again' }).click();
    await expect.poll(() => calls(page, 'start_upload').then((c) => c.length)).toBe(2);
  });

  it('a cancelled run keeps what was chosen', async () => {
    const page = await open('upload', uploadState());
    await startUpload(page);
    await raise(page, 'onTransferProgress', 'upload', title);
    await page.locator('#screen-upload [data-role="transfer-cancel"]').click();
    await page.locator('dialog.confirm[open]').getByRole('button', { name: 'Cancel upload' }).click();
    await raise(page, 'onTransferComplete', 'upload', false, 'Upload cancelled');
    await page.locator('#screen-upload [data-role="transfer-done"]').click();
    expect(await page.locator('[data-role="upload-source"]').count()).toBe(3);
  });

  it('text in the download link box that is no Drive link is said so, not listed', async () => {
    const page = await open('download', downloadState(), scheme);
    await page.getByLabel('Google Drive link or id').fill('hello world');
    await page.keyboard.press('Enter');
    const error = page.locator('[data-role="download-link-error"]');
    await expect.poll(() => error.textContent()).toBe('This is not a Drive link or id');
    expect(await page.locator('[data-role="download-source"]').count()).toBe(0);
    expect(await calls(page, 'estimate_download_targets')).toHaveLength(0);
    await shot(page, `download-not-a-link-${scheme}`);
    await page.getByLabel('Google Drive link or id').fill(LINK);
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('[data-role="download-source"]').count()).toBe(1);
    expect(await error.isHidden()).toBe(true);
  });
});

describe.each<Scheme>(['light', 'dark'])('the destination picker (%s)', (scheme) => {
  const dialog = (page: Page) => page.locator('[data-role="upload-picker-dialog"]');
  const inPicker = (page: Page, role: string) => dialog(page).locator(`[data-role="drive-picker"] [data-role="${role}"]`);
  const rowCount = (page: Page) => dialog(page).locator('[data-role="drive-item"]').count();

  it('opens after a restart in the last folder with Up and the crumbs above it working', async () => {
    const page = await open('upload', uploadState({
      config: { uploadDestination: 'fld_carrowen_0001', uploadDestinationLabel: 'My Drive › Projects › Carrowen' },
    }), scheme);
    await expect.poll(() => page.locator('[data-role="upload-destination"]').textContent()).toBe('My Drive › Projects › Carrowen');
    await page.locator('[data-role="upload-choose-destination"]').click();
    const crumbs = dialog(page).locator('[data-role="drive-crumb"]');
    await expect.poll(() => inPicker(page, 'drive-up').isDisabled()).toBe(false);
    expect(await crumbs.allTextContents()).toEqual(['My Drive', 'Projects', 'Carrowen']);
    expect(await dialog(page).locator('button[data-role="drive-crumb"]').allTextContents()).toEqual(['My Drive', 'Projects']);
    await inPicker(page, 'drive-up').click();
    await expect.poll(() => crumbs.allTextContents()).toEqual(['My Drive', 'Projects']);
    await dialog(page).locator('button[data-role="drive-crumb"]', { hasText: 'My Drive' }).click();
    await expect.poll(() => crumbs.allTextContents()).toEqual(['My Drive']);
    await expect.poll(() => rowCount(page)).toBe(4);
  });

  it('stays in place as its content changes, and keeps Choose and Close in view with many items', async () => {
    const page = await open('upload', uploadState({ config: {} }), scheme);
    await page.locator('[data-role="upload-choose-destination"]').click();
    await expect.poll(() => rowCount(page)).toBe(4);
    const before = await dialog(page).boundingBox();
    await dialog(page).locator('[data-role="drive-item"][data-name="Photos"]').dblclick();
    await expect.poll(() => inPicker(page, 'drive-list').getAttribute('data-state')).toBe('empty');
    await dialog(page).locator('button[data-role="drive-crumb"]', { hasText: 'My Drive' }).click();
    await dialog(page).locator('[data-role="drive-item"][data-name="Empty folder"]').dblclick();
    await expect.poll(() => dialog(page).locator('[data-role="drive-empty"]').isVisible()).toBe(true);
    expect(await dialog(page).boundingBox()).toEqual(before);

    await dialog(page).locator('[data-role="picker-close"]').click();

    // The download picker lists files too: the photos folder shows 200 of its 250 images.
    await page.locator('.nav-item[data-screen="download"]').click();
    const down = page.locator('[data-role="download-picker-dialog"]');
    await page.locator('[data-role="download-pick"]').click();
    await expect.poll(() => down.locator('[data-role="drive-item"]').count()).toBe(9);
    const shown = await down.boundingBox();
    await down.locator('[data-role="drive-item"][data-name="Photos"]').dblclick();
    await expect.poll(() => down.locator('[data-role="drive-item"]').count()).toBe(200);
    expect(await down.boundingBox()).toEqual(shown);
    await down.locator('[data-role="drive-item"][data-name="IMG_0003.jpg"]').click();
    const viewport = page.viewportSize()!;
    for (const button of [down.locator('[data-role="drive-choose"]'), down.locator('[data-role="picker-close"]')]) {
      const box = (await button.boundingBox())!;
      expect(box.y + box.height).toBeLessThanOrEqual(viewport.height);
      expect(await button.evaluate((b) => {
        const r = b.getBoundingClientRect();
        return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === b;
      })).toBe(true);
    }
    // The list scrolls, not the dialog.
    expect(await down.evaluate((d) => d.scrollHeight <= d.clientHeight)).toBe(true);
    expect(await down.locator('[role="listbox"]').evaluate((l) => l.scrollHeight > l.clientHeight)).toBe(true);
    await shot(page, `download-picker-dialog-${scheme}`);
  });
});

describe('listings after this page changed Drive', () => {
  it('a picker opened before shows a folder created in another, and lists again when an upload ends', async () => {
    const page = await open('download', downloadState({ config: { downloadDestination: '/home/me/Downloads' } }));
    const downDialog = page.locator('[data-role="download-picker-dialog"]');
    await page.locator('[data-role="download-pick"]').click();
    await expect.poll(() => downDialog.locator('[data-role="drive-item"]').count()).toBeGreaterThan(0);
    await downDialog.locator('[data-role="picker-close"]').click();

    await page.locator('.nav-item[data-screen="upload"]').click();
    const upDialog = page.locator('[data-role="upload-picker-dialog"]');
    await page.locator('[data-role="upload-choose-destination"]').click();
    await expect.poll(() => upDialog.locator('[data-role="drive-item"]').count()).toBe(4);
    await upDialog.locator('[data-role="drive-new-folder"]').click();
    await upDialog.locator('[data-role="drive-new-folder-name"]').fill('Fresh');
    await page.keyboard.press('Enter');
    await expect.poll(() => upDialog.locator('[data-role="drive-crumb"]').allTextContents()).toEqual(['My Drive', 'Fresh']);
    await upDialog.locator('[data-role="picker-close"]').click();

    await page.locator('.nav-item[data-screen="download"]').click();
    await page.locator('[data-role="download-pick"]').click();
    await expect.poll(() => downDialog.locator('[data-role="drive-item"][data-name="Fresh"]').count()).toBe(1);

    // An upload that ends lists again, also in a closed picker, which then shows Drive as it
    // is; and the download form counts its sources again.
    await downDialog.locator('[data-role="picker-close"]').click();
    await page.getByLabel('Google Drive link or id').fill(LINK);
    await page.keyboard.press('Enter');
    await expect.poll(() => calls(page, 'estimate_download_targets').then((c) => c.length)).toBe(1);
    const listed = (await calls(page, 'drive_list')).length;
    await raise(page, 'onTransferProgress', 'upload', title);
    await raise(page, 'onTransferComplete', 'upload', true, 'Uploaded 1 file(s)');
    await expect.poll(() => calls(page, 'drive_list').then((c) => c.length)).toBeGreaterThan(listed);
    await expect.poll(() => calls(page, 'estimate_download_targets').then((c) => c.length)).toBe(2);
  });
});
