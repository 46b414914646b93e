import { existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { calls, DEFAULT_SETTINGS, DIST, mockState, SAMPLE_HISTORY, raise, raiseAuthChanged, settleSignIn, type SignInAnswer, useBrowserSession } from './harness';

const session = useBrowserSession();

async function open(hash: string, state = mockState(), colorScheme: 'light' | 'dark' = 'light') {
  return session.open(hash, state, { colorScheme });
}

const bodyBackground = (page: Page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
const LIGHT_BG = 'rgb(251, 251, 250)';
const DARK_BG = 'rgb(12, 19, 32)';

/** A job that completed with failed files: its stored status stays "completed". */
const PARTIAL = {
  direction: 'upload', folderName: 'Trip videos', startTime: '2026-03-15T10:00:00', totalSize: 73400320,
  filesCount: 37, skippedCount: 0, failedCount: 2, verifiedCount: 35, status: 'completed', avgSpeed: 2_000_000,
  localPath: '/home/me/Videos/Trip videos', driveId: 'drv9',
};

describe('built page', () => {
  it('holds the page, its assets, the logo and the icon, with relative paths', () => {
    const html = readFileSync(join(DIST, 'index.html'), 'utf8');
    expect(existsSync(join(DIST, 'brand', 'carrowen-cloud.png'))).toBe(true);
    expect(existsSync(join(DIST, 'ICON.ico'))).toBe(true);
    expect(readdirSync(join(DIST, 'assets')).some((f) => f.endsWith('.js'))).toBe(true);
    expect(html).toMatch(/src="\.\/assets\/[^"]+\.js"/);
    expect(html).not.toMatch(/(src|href)="\//);
    expect(html).not.toContain('crossorigin');
  });
});

describe('settings', () => {
  it('saves the form and shows what the program saved, with the theme applied', async () => {
    const page = await open('settings');
    const overwrite = page.getByRole('switch', { name: 'Overwrite existing files' });
    await expect.poll(() => calls(page, 'get_settings').then((c) => c.length)).toBeGreaterThan(0);
    expect(await overwrite.isChecked()).toBe(false);
    expect(await bodyBackground(page)).toBe(LIGHT_BG);

    await overwrite.check();
    await page.getByRole('switch', { name: 'Upload several files at once' }).check();
    await page.locator('#screen-settings').getByLabel('Files uploaded at once').fill('6');
    await page.getByLabel('Theme').selectOption('dark');
    await page.locator('#screen-settings').getByLabel('Upload limit').fill('16');
    await page.getByLabel('When the upload and download limits hold').selectOption('weekdays');
    await page.locator('#screen-settings').getByLabel('Limits end at').fill('17');
    await page.getByRole('button', { name: 'Save settings' }).click();

    await expect.poll(() => page.locator('#settings-status').textContent()).toBe('Settings saved.');
    const [save] = await calls(page, 'save_settings');
    const sent = save!.args[0] as Record<string, Record<string, unknown>>;
    expect(save!.args).toHaveLength(1);
    expect(sent.download!.overwriteFiles).toBe(true);
    expect(sent.upload).toMatchObject({ concurrentUploads: true, maxConcurrentUploads: 6 });
    expect(sent.general!.theme).toBe('dark');
    expect(Object.keys(sent.upload!)).toHaveLength(11);
    expect([sent.upload!.limitMbps, sent.download!.limitMbps]).toEqual([16, 0]);
    expect(sent.general).toMatchObject({ limitSchedule: 'weekdays', limitFromHour: 8, limitUntilHour: 17 });
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
    expect(await bodyBackground(page)).toBe(DARK_BG);

    // Coming back loads the settings again from the program.
    const before = (await calls(page, 'get_settings')).length;
    await page.getByRole('button', { name: 'History' }).click();
    await page.getByRole('button', { name: 'Settings' }).click();
    await expect.poll(() => calls(page, 'get_settings').then((c) => c.length)).toBe(before + 1);
    expect(await page.locator('#screen-settings').getByLabel('Files uploaded at once').inputValue()).toBe('6');
    expect(await page.getByRole('switch', { name: 'Overwrite existing files' }).isChecked()).toBe(true);
    expect(await page.locator('#screen-settings').getByLabel('Upload limit').inputValue()).toBe('16');
  });

  it('applies the saved theme from the start, before Settings was ever opened', async () => {
    const settings = JSON.parse(JSON.stringify(DEFAULT_SETTINGS));
    settings.general.theme = 'dark';
    const page = await open('upload', mockState({ settings }));
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
    expect(await bodyBackground(page)).toBe(DARK_BG);
    expect(await page.locator('#screen-settings').isHidden()).toBe(true);
  });

  it('shows keep-awake and notifications on by default and saves them turned off', async () => {
    const page = await open('settings');
    await expect.poll(() => calls(page, 'get_settings').then((c) => c.length)).toBeGreaterThan(0);
    const awake = page.getByRole('switch', { name: 'Keep the computer awake during transfers' });
    const notify = page.getByRole('switch', { name: 'Tell me when a transfer is done' });
    expect(await awake.isChecked()).toBe(true);
    expect(await notify.isChecked()).toBe(true);
    expect(await page.locator('#setting-general-keepAwake-hint').textContent()).toBe('The display may still turn off.');

    await awake.uncheck();
    await notify.uncheck();
    await page.getByRole('button', { name: 'Save settings' }).click();
    await expect.poll(() => page.locator('#settings-status').textContent()).toBe('Settings saved.');
    const [save] = await calls(page, 'save_settings');
    const sent = save!.args[0] as Record<string, Record<string, unknown>>;
    expect(sent.general).toMatchObject({ keepAwake: false, notifications: false });
    expect(await awake.isChecked()).toBe(false);
  });

  it.each<['light' | 'dark', string, string]>([
    ['dark', 'system', DARK_BG],
    ['light', 'system', LIGHT_BG],
    ['dark', 'light', LIGHT_BG],
    ['light', 'dark', DARK_BG],
  ])('with a %s system and theme "%s" the page is %s', async (system, theme, background) => {
    const state = mockState();
    state.settings.general!.theme = theme;
    const page = await open('settings', state, system);
    await expect.poll(() => bodyBackground(page)).toBe(background);
  });

  it('refuses a value out of bounds without calling the program', async () => {
    const page = await open('settings');
    await page.getByRole('switch', { name: 'Download several files at once' }).check();
    const field = page.locator('#screen-settings').getByLabel('Files downloaded at once');
    await field.fill('9');
    await page.getByRole('button', { name: 'Save settings' }).click();
    await expect.poll(() => page.locator('#settings-status').textContent()).toMatch(/need fixing/);
    expect(await field.getAttribute('aria-invalid')).toBe('true');
    expect(await page.locator('#setting-download-maxConcurrentDownloads-error').textContent()).toBe('Enter a number from 1 to 8.');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('setting-download-maxConcurrentDownloads');
    expect(await calls(page, 'save_settings')).toEqual([]);
  });

  it('shows the failure of a save', async () => {
    const page = await open('settings', mockState({ failing: ['save_settings'] }));
    await page.getByRole('button', { name: 'Save settings' }).click();
    await expect.poll(() => page.locator('#settings-status').textContent()).toBe('The settings could not be saved: save_settings failed');
  });
});

describe('history', () => {
  const items = (page: Page) => page.locator('.history-item .name').allTextContents();

  it('lists the records with their texts and the totals per direction', async () => {
    const page = await open('history');
    await expect.poll(() => items(page)).toEqual(['Holiday photos', 'Quarterly reports', 'Camera roll']);
    const first = page.locator('.history-item').first();
    expect(await first.locator('.meta').textContent()).toBe(
      '2026-03-14 09:15' + '3.6 GB' + '1,234 files' + '1,232 verified' + '2 skipped' + '0 failed' + 'avg 100 Mbps');
    expect(await first.locator('.badge').textContent()).toBe('Completed');
    expect(await page.locator('.history-item').nth(1).locator('.meta .size').textContent()).toBe('45 MB');
    const upload = page.locator('.stat[data-direction="upload"]');
    expect(await upload.locator('.count').textContent()).toBe('2 transfers');
    expect(await upload.locator('.total-size').textContent()).toBe('3.6 GB');
    expect(await upload.locator('.files').textContent()).toBe('1,235 files');
    expect(await upload.locator('.avg-speed').textContent()).toBe('100 Mbps'); // only completed records count
    // The one download failed, so it has no average speed.
    expect(await page.locator('.stat[data-direction="download"] .avg-speed').textContent()).toBe('0 Mbps');
  });

  it('tells a completed job with failed files apart', async () => {
    const page = await open('history', mockState({ history: [PARTIAL] }));
    await expect.poll(() => items(page)).toEqual(['Trip videos']);
    const badge = page.locator('.history-item .badge');
    expect(await badge.textContent()).toBe('Completed with failures');
    expect(await badge.getAttribute('class')).toBe('badge partial');
  });

  it('opens the folder of a record and its Drive side, and cannot for a record without them', async () => {
    const page = await open('history');
    const buttons = page.getByRole('button', { name: /^Open the folder of/ });
    await expect.poll(() => buttons.count()).toBe(3);
    expect(await buttons.nth(2).isDisabled()).toBe(true);
    await buttons.nth(1).click();
    await expect.poll(() => calls(page, 'open_history_item')).toEqual([
      { name: 'open_history_item', args: ['/home/me/Downloads/Quarterly reports'] },
    ]);
    const onDrive = page.getByRole('button', { name: /on Google Drive$/ });
    expect(await onDrive.nth(2).isDisabled()).toBe(true);
    await onDrive.nth(0).click();
    await onDrive.nth(1).click();
    await expect.poll(() => calls(page, 'open_drive_item').then((c) => c.map((x) => x.args))).toEqual([['drv1', true], ['drv2', true]]);
  });

  it('opens and saves a kept report, and says so for one removed to save space', async () => {
    const KEPT = '20260315-U-100000-0a0b';
    const GONE = '20260301-D-090000-0c0d';
    const page = await open('history', mockState({
      history: [{ ...PARTIAL, reportId: KEPT }, { ...SAMPLE_HISTORY[1], reportId: GONE }, SAMPLE_HISTORY[2]],
      keptReports: [KEPT],
    }));
    await expect.poll(() => items(page)).toEqual(['Trip videos', 'Quarterly reports', 'Camera roll']);
    expect((await calls(page, 'get_reports')).map((c) => c.args)).toEqual([[[KEPT, GONE]]]);
    const [kept, gone, older] = [0, 1, 2].map((n) => page.locator('.history-item').nth(n));
    await kept.getByRole('button', { name: 'Open report' }).click();
    await expect.poll(() => calls(page, 'open_report').then((c) => c.map((x) => x.args))).toEqual([[KEPT]]);
    await kept.getByRole('button', { name: 'Save report…' }).click();
    await kept.getByRole('button', { name: 'HTML' }).click();
    await expect.poll(() => calls(page, 'save_report').then((c) => c.map((x) => x.args))).toEqual([[KEPT, 'html']]);
    await expect.poll(() => kept.locator('[data-role="report-note"]').textContent()).toBe('Saved.');
    expect(await kept.getByRole('button', { name: 'HTML' }).isVisible()).toBe(false);

    expect(await gone.locator('[data-role="report-note"]').textContent()).toBe('Report removed to save space');
    expect(await gone.getByRole('button', { name: 'Open report' }).isVisible()).toBe(false);
    // A record from before reports were kept shows nothing of them.
    expect(await older.locator('[data-role="report-actions"]').isVisible()).toBe(false);
  });

  it('clears by direction only after the user agrees', async () => {
    const page = await open('history');
    await expect.poll(() => items(page)).toHaveLength(3);

    await page.getByRole('button', { name: 'Clear uploads' }).click();
    const dialog = page.getByRole('dialog');
    expect(await dialog.textContent()).toContain('2 records will be removed');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    expect(await calls(page, 'clear_history')).toEqual([]);

    await page.getByRole('button', { name: 'Clear uploads' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Clear' }).click();
    await expect.poll(() => items(page)).toEqual(['Quarterly reports']);
    expect(await calls(page, 'clear_history')).toEqual([{ name: 'clear_history', args: ['upload'] }]);
    expect(await page.locator('.stat[data-direction="upload"] .count').textContent()).toBe('0 transfers');
    expect(await page.getByRole('button', { name: 'Clear uploads' }).isDisabled()).toBe(true);

    await page.getByRole('button', { name: 'Clear all' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Clear' }).click();
    await expect.poll(() => page.locator('.empty').textContent()).toBe('No transfers yet.');
    expect((await calls(page, 'clear_history')).map((c) => c.args)).toEqual([['upload'], []]);
  });

  it('clears downloads, and Escape in the question clears nothing', async () => {
    const page = await open('history');
    await expect.poll(() => items(page)).toHaveLength(3);
    await page.getByRole('button', { name: 'Clear downloads' }).click();
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
    expect(await calls(page, 'clear_history')).toEqual([]);
    await page.getByRole('button', { name: 'Clear downloads' }).click();
    // The focus starts on Cancel; Tab reaches Clear, which Enter presses.
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await expect.poll(() => items(page)).toEqual(['Holiday photos', 'Camera roll']);
    expect((await calls(page, 'clear_history')).map((c) => c.args)).toEqual([['download']]);
  });

  it('filters the list by direction', async () => {
    const page = await open('history');
    await expect.poll(() => items(page)).toHaveLength(3);
    await page.getByRole('button', { name: 'Downloads', exact: true }).click();
    expect(await items(page)).toEqual(['Quarterly reports']);
    await page.getByRole('button', { name: 'Uploads', exact: true }).click();
    expect(await items(page)).toEqual(['Holiday photos', 'Camera roll']);
  });
});

describe('about', () => {
  it.each<[boolean, string]>([
    [true, 'Registered with the dashboard'],
    [false, 'Not registered'],
  ])('shows the version, registration %s and the log folder', async (registered, text) => {
    const state = mockState({ appInfo: { name: 'Carrowen', version: '1.0.2', dashboardRegistered: registered } });
    const page = await open('about', state);
    await expect.poll(() => page.locator('.version').textContent()).toBe('1.0.2');
    expect(await page.locator('.registered').textContent()).toBe(text);
    expect(await page.locator('.log-folder').textContent()).toBe('/home/me/.local/share/Carrowen');
    await page.getByRole('button', { name: 'Open log folder' }).click();
    await expect.poll(() => calls(page, 'open_log_folder')).toHaveLength(1);
    await expect.poll(() => page.locator('#about-status').textContent()).toBe('The log folder was opened.');
  });
});

describe('window frame', () => {
  it.each([
    ['Minimize', 'minimize_window'],
    ['Full screen', 'maximize_window'],
    ['Close', 'close_window'],
  ])('%s calls %s', async (label, op) => {
    const page = await open('settings');
    await page.getByRole('button', { name: label, exact: true }).click();
    await expect.poll(() => calls(page, op)).toEqual([{ name: op, args: [] }]);
    const windowOps = (await calls(page)).filter((c) => c.name.endsWith('_window'));
    expect(windowOps).toHaveLength(1);
  });

  it('marks the strip at the top for dragging and its buttons as not draggable', async () => {
    const page = await open('settings');
    const strip = page.locator('[data-drag-region]');
    expect(await strip.count()).toBe(1);
    const box = (await strip.boundingBox())!;
    expect(box.y).toBe(0);
    expect(box.width).toBe(1180);
    const buttons = strip.locator('button');
    expect(await buttons.count()).toBe(3);
    expect(await strip.locator('button:not([data-no-drag])').count()).toBe(0);
  });

  it('is usable with the keyboard', async () => {
    const page = await open('settings');
    const current = () => page.locator('.nav-item[aria-current="page"]').getAttribute('data-screen');
    const visible = () => page.locator('.screen:not([hidden]) h1').textContent();
    expect(await current()).toBe('settings');

    // Tab order: the window controls, then the sections.
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Minimize');
    for (let i = 0; i < 3; i++) await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Upload');

    await page.keyboard.press('ArrowDown');
    expect(await current()).toBe('download');
    expect(await visible()).toBe('Download');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp'); // wraps round to the last
    expect(await current()).toBe('about');

    await page.keyboard.press('Control+4');
    expect(await current()).toBe('history');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('history-title');

    await page.keyboard.press('Control+5');
    const overwrite = page.getByRole('switch', { name: 'Overwrite existing files' });
    await overwrite.focus();
    await page.keyboard.press('Space');
    expect(await overwrite.isChecked()).toBe(true);

    await page.getByRole('button', { name: 'Full screen' }).focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => calls(page, 'maximize_window')).toHaveLength(1);
  });
});

describe('page errors', () => {
  it('reach the program log in a batch', async () => {
    const page = await open('about');
    await page.evaluate(() => {
      setTimeout(() => { throw new Error('thrown by the test'); });
      void Promise.reject(new Error('rejected by the test'));
    });
    await expect.poll(async () => (await calls(page, 'log_client_events')).flatMap((c) => c.args[0] as Array<{ level: string; message: string }>)
      .filter((e) => e.level === 'error').map((e) => e.message.split('\n')[0]), { timeout: 8000 })
      .toEqual(expect.arrayContaining([
        expect.stringContaining('thrown by the test'),
        'Unhandled rejection: rejected by the test',
      ]));
  });
});

describe('account', () => {
  const area = (page: Page) => page.getByRole('region', { name: 'Google account' });
  const areaText = (page: Page) => area(page).locator('.account-body').textContent();
  const message = (page: Page) => page.locator('#account-message');
  const connected = { auth: { connected: true, email: 'ada@example.com' } };
  const WAIT = 'Waiting for your browser…';

  it('signs in, showing the account in the sidebar and on the About screen', async () => {
    const page = await open('about');
    const signIn = area(page).getByRole('button', { name: 'Sign in with Google' });
    await signIn.waitFor();
    expect(await page.locator('.account-fact').textContent()).toBe('Not connected');
    await signIn.click();
    await expect.poll(() => area(page).locator('.account-email').textContent()).toBe('ada@example.com');
    expect(await page.locator('.account-fact').textContent()).toBe('ada@example.com');
    expect(await message(page).isHidden()).toBe(true);
    expect((await calls(page)).filter((c) => ['authenticate', 'get_auth_status'].includes(c.name)).map((c) => c.name))
      .toEqual(['get_auth_status', 'authenticate']);
  });

  it.each<[string, SignInAnswer, string]>([
    ['success', { success: true, email: 'bob@example.com' }, 'bob@example.com'],
    ['cancelled', { success: false, error: 'Sign-in was cancelled.' }, 'Sign-in was cancelled.'],
    ['missing permission', { success: false, error: 'Carrowen needs both Google Drive permissions. Please sign in again and leave both ticked.' },
      'Carrowen needs both Google Drive permissions. Please sign in again and leave both ticked.'],
    ['time-out', { success: false, error: 'Sign-in took too long. Please try again.' }, 'Sign-in took too long. Please try again.'],
  ])('waits for the browser, then shows the %s', async (_case, answer, shown) => {
    const page = await open('settings', mockState({ signIn: 'wait' }));
    await area(page).getByRole('button', { name: 'Sign in with Google' }).click();
    await expect.poll(() => areaText(page)).toBe(`${WAIT}Complete the sign-in in the browser window that opened.Cancel`);
    expect(await area(page).getByRole('button').count()).toBe(1);
    // The rest of the page stays usable meanwhile.
    await page.getByRole('button', { name: 'History' }).click();
    expect(await page.locator('.screen:not([hidden]) h1').textContent()).toBe('History');

    await settleSignIn(page, answer);
    if (answer.success) {
      await expect.poll(() => area(page).locator('.account-email').textContent()).toBe(shown);
      expect(await message(page).isHidden()).toBe(true);
    } else {
      await expect.poll(() => message(page).textContent()).toBe(shown);
      expect(await area(page).getByRole('button', { name: 'Sign in with Google' }).isEnabled()).toBe(true);
    }
    expect(await calls(page, 'authenticate')).toHaveLength(1);
  });

  it('offers the address to copy and a Cancel that stops the waiting sign-in', async () => {
    const url = 'http://127.0.0.1:9/o/oauth2/auth?client_id=carrowen&state=abc';
    const page = await open('settings', mockState({ signIn: 'wait', signInUrl: url }));
    await area(page).getByRole('button', { name: 'Sign in with Google' }).click();
    const address = area(page).getByRole('textbox', { name: 'Sign-in address' });
    await expect.poll(() => address.inputValue()).toBe(url);
    expect(await address.getAttribute('readonly')).not.toBeNull();
    expect(await areaText(page)).toContain('No browser window? Open this address in a browser:');
    // Focusing it selects it whole, ready to copy.
    await address.focus();
    expect(await address.evaluate((el: HTMLInputElement) => [el.selectionStart, el.selectionEnd])).toEqual([0, url.length]);

    await area(page).getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => calls(page, 'cancel_sign_in').then((c) => c.length)).toBe(1);
    const signIn = area(page).getByRole('button', { name: 'Sign in with Google' });
    await expect.poll(() => signIn.isVisible()).toBe(true);
    // The person's own cancel needs no error line.
    expect(await message(page).isHidden()).toBe(true);
    expect(await address.count()).toBe(0);
  });

  it('shows the wait of a sign-in the program started itself, and its end', async () => {
    const page = await open('settings');
    await area(page).getByRole('button', { name: 'Sign in with Google' }).waitFor();
    await raise(page, 'onSignInWaiting', 'http://127.0.0.1:9/o/oauth2/auth?state=xyz');
    await expect.poll(() => areaText(page)).toContain(WAIT);
    expect(await area(page).getByRole('button', { name: 'Cancel' }).isEnabled()).toBe(true);
    await raise(page, 'onSignInWaiting', null);
    await expect.poll(() => area(page).getByRole('button', { name: 'Sign in with Google' }).isVisible()).toBe(true);
  });

  it('shows a calm message when authenticate fails unexpectedly, and the next try clears it', async () => {
    const page = await open('settings', mockState({ failing: ['authenticate'] }));
    await area(page).getByRole('button', { name: 'Sign in with Google' }).click();
    await expect.poll(() => message(page).textContent()).toBe('Something went wrong while signing in. Please try again.');
    await page.evaluate(() => {
      const bridge = window.carrowen as unknown as { call: (n: string) => Promise<unknown> };
      const call = bridge.call;
      // From now on authenticate stays pending, as while the browser is open.
      bridge.call = (n: string, ...a: unknown[]) => (n === 'authenticate' ? new Promise(() => {}) : (call as (...x: unknown[]) => Promise<unknown>)(n, ...a));
    });
    await area(page).getByRole('button', { name: 'Sign in with Google' }).click();
    await expect.poll(() => areaText(page)).toContain(WAIT);
    expect(await message(page).isHidden()).toBe(true);
  });

  it('signs out only after the person agrees', async () => {
    const page = await open('about', mockState(connected));
    const signOut = area(page).getByRole('button', { name: 'Sign out' });
    await signOut.click();
    const dialog = page.getByRole('dialog');
    expect(await dialog.textContent()).toContain('Carrowen will forget ada@example.com on this computer.');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    expect(await calls(page, 'sign_out')).toEqual([]);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Sign out');

    await signOut.click();
    await page.getByRole('dialog').getByRole('button', { name: 'Sign out' }).click();
    await area(page).getByRole('button', { name: 'Sign in with Google' }).waitFor();
    expect(await calls(page, 'sign_out')).toEqual([{ name: 'sign_out', args: [] }]);
    expect(await page.locator('.account-fact').textContent()).toBe('Not connected');
    // The focus moved on to the control that took the place of the one pressed.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Sign in with Google');
  });

  it('keeps the account and says why when sign-out is refused while transfers run', async () => {
    const page = await open('settings', mockState({ ...connected, transfersRunning: true }));
    await area(page).getByRole('button', { name: 'Sign out' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Sign out' }).click();
    await expect.poll(() => message(page).textContent()).toBe('Stop the running transfers before signing out');
    expect(await area(page).locator('.account-email').textContent()).toBe('ada@example.com');
    expect(await area(page).getByRole('button', { name: 'Sign out' }).isEnabled()).toBe(true);
  });

  it('follows sign-ins and sign-outs made elsewhere', async () => {
    const page = await open('about');
    await area(page).getByRole('button', { name: 'Sign in with Google' }).waitFor();
    await raiseAuthChanged(page, { connected: true, email: 'eve@example.com' });
    await expect.poll(() => area(page).locator('.account-email').textContent()).toBe('eve@example.com');
    expect(await page.locator('.account-fact').textContent()).toBe('eve@example.com');
    await raiseAuthChanged(page, { connected: false });
    await expect.poll(() => page.locator('.account-fact').textContent()).toBe('Not connected');
    expect(await area(page).getByRole('button', { name: 'Sign in with Google' }).isVisible()).toBe(true);
    // Also when the event arrives as JSON text.
    await raiseAuthChanged(page, '{"connected":true,"email":"dan@example.com"}');
    await expect.poll(() => area(page).locator('.account-email').textContent()).toBe('dan@example.com');
  });

  it('ends the wait when a sign-in finishes elsewhere', async () => {
    const page = await open('settings', mockState({ signIn: 'wait' }));
    await area(page).getByRole('button', { name: 'Sign in with Google' }).click();
    await expect.poll(() => areaText(page)).toContain(WAIT);
    await raiseAuthChanged(page, { connected: true, email: 'ada@example.com' });
    await expect.poll(() => area(page).locator('.account-email').textContent()).toBe('ada@example.com');
    // The page's own call answering late with a failure does not undo it.
    await settleSignIn(page, { success: false, error: 'Sign-in was cancelled.' });
    await page.waitForTimeout(100);
    expect(await message(page).isHidden()).toBe(true);
    expect(await area(page).locator('.account-email').textContent()).toBe('ada@example.com');
  });

  it('is usable with the keyboard, keeping the focus in the area', async () => {
    const page = await open('settings', mockState({ signIn: 'wait' }));
    const signIn = area(page).getByRole('button', { name: 'Sign in with Google' });
    await signIn.waitFor();
    // After the window controls and the six sections comes the account.
    for (let i = 0; i < 10; i++) await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Sign in with Google');
    await page.keyboard.press('Enter');
    await expect.poll(() => areaText(page)).toContain(WAIT);
    // The wait's own control takes the focus over.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Cancel');
    await settleSignIn(page, { success: true, email: 'ada@example.com' });
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('Sign out');
    await page.keyboard.press('Enter');
    // The question starts on Cancel; Escape leaves everything as it was.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Cancel');
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
    expect(await calls(page, 'sign_out')).toEqual([]);
  });

  it.each<['light' | 'dark', string]>([['light', 'rgb(196, 55, 47)'], ['dark', 'rgb(240, 113, 103)']])(
    'shows the error in the %s theme in the danger colour', async (scheme, colour) => {
      const page = await open('settings', mockState({ signIn: { success: false, error: 'Sign-in was cancelled.' } }), scheme);
      await area(page).getByRole('button', { name: 'Sign in with Google' }).click();
      await expect.poll(() => message(page).evaluate((el) => getComputedStyle(el).color)).toBe(colour);
    });
});

// Pictures to look at by eye, written only when a folder is given.
describe.runIf(process.env.SCREENSHOT_DIR)('screenshots', () => {
  it.each([
    ['settings', 'light'], ['settings', 'dark'], ['history', 'light'], ['history', 'dark'], ['about', 'dark'],
  ] as const)('%s in %s', async (screen, scheme) => {
    const dir = process.env.SCREENSHOT_DIR!;
    mkdirSync(dir, { recursive: true });
    const page = await open(screen, mockState({ history: [PARTIAL, ...SAMPLE_HISTORY] }), scheme);
    await page.waitForTimeout(400);
    await page.screenshot({ path: join(dir, `${screen}-${scheme}.png`) });
  });

  it.each([
    ['signed-out', 'light'], ['signed-out', 'dark'], ['waiting', 'light'], ['waiting', 'dark'],
    ['connected', 'light'], ['connected', 'dark'], ['refused', 'light'], ['refused', 'dark'],
  ] as const)('account %s in %s', async (view, scheme) => {
    const dir = process.env.SCREENSHOT_DIR!;
    mkdirSync(dir, { recursive: true });
    const signedIn = view === 'connected' || view === 'refused';
    const state = mockState({
      auth: signedIn ? { connected: true, email: 'ada.lovelace@example.com' } : { connected: false },
      signIn: 'wait', transfersRunning: true, signInUrl: 'https://accounts.google.com/o/oauth2/auth?client_id=carrowen&state=abc',
    });
    const page = await open('about', state, scheme);
    const region = page.getByRole('region', { name: 'Google account' });
    if (view === 'waiting') await region.getByRole('button', { name: 'Sign in with Google' }).click();
    if (view === 'refused') {
      await region.getByRole('button', { name: 'Sign out' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Sign out' }).click();
      await page.locator('#account-message').waitFor();
    }
    await page.waitForTimeout(400);
    await page.screenshot({ path: join(dir, `account-${view}-${scheme}.png`) });
  });
});
