import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Locator, Page } from 'playwright-core';
import { FOLDER, IDS, sampleDrive } from './fake-drive';
import {
  buildPickerFixture, calls, launchChromium, mockState, openPage, releaseDrive, serveDist, settleSignIn,
  type MockState,
} from './harness';

let browser: Browser;
let server: Awaited<ReturnType<typeof serveDist>>;
let fixtureDir: string;
let fixture: Awaited<ReturnType<typeof serveDist>>;
const pages: Page[] = [];

beforeAll(async () => {
  server = await serveDist();
  fixtureDir = await buildPickerFixture();
  fixture = await serveDist(fixtureDir);
  browser = await launchChromium();
});

afterEach(async () => {
  await Promise.all(pages.splice(0).map((p) => p.context().close()));
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  await fixture?.close();
  if (fixtureDir) rmSync(fixtureDir, { recursive: true, force: true });
});

const connected = (overrides: Partial<MockState> = {}) => mockState({ auth: { connected: true, email: 'ada@example.com' }, ...overrides });

async function openDrive(state = connected(), colorScheme: 'light' | 'dark' = 'light') {
  const page = await openPage(browser, `${server.url}#drive`, state, { colorScheme });
  pages.push(page);
  return page;
}

/** The picker in a mode that no screen hosts yet, on a page of its own. */
async function openPicker(mode: 'folder' | 'items', state = connected()) {
  const page = await openPage(browser, `${fixture.url}#${mode}`, state);
  pages.push(page);
  return page;
}

const picker = (page: Page) => page.locator('[data-role="drive-picker"]').first();
const rows = (page: Page) => picker(page).locator('[data-role="drive-item"]');
const row = (page: Page, name: string) => picker(page).locator(`[data-role="drive-item"][data-name="${name}"]`);
const rowNames = (page: Page) => rows(page).evaluateAll((els) => els.map((e) => e.getAttribute('data-name')));
const crumbs = (page: Page) => picker(page).locator('[data-role="drive-breadcrumb"] [data-role="drive-crumb"]').allTextContents();
const listState = (page: Page) => picker(page).locator('[data-role="drive-list"]').getAttribute('data-state');
const tab = (page: Page, location: string) => picker(page).locator(`[data-role="drive-location"][data-location="${location}"]`);
const role = (page: Page, name: string) => picker(page).locator(`[data-role="${name}"]`);
const listCalls = async (page: Page) => (await calls(page, 'drive_list')).map((c) => c.args);
const picks = async (page: Page) => JSON.parse((await page.locator('#picks').textContent()) || '[]') as unknown[];

const MY_DRIVE = ['Design (shortcut)', 'Empty folder', 'Photos', 'Projects', 'Diagram', 'Notes', 'Plan', 'Report.pdf', 'Survey'];

async function ready(page: Page, names: string[]) {
  await expect.poll(() => rowNames(page)).toEqual(names);
  expect(await listState(page)).toBe(names.length > 0 ? 'ready' : 'empty');
}

describe('Drive screen', () => {
  it('is in the sidebar and lists My Drive with type icons, sizes and times', async () => {
    const page = await openPage(browser, `${server.url}#settings`, connected());
    pages.push(page);
    await page.locator('.nav-item[data-screen="drive"]').click();
    await ready(page, MY_DRIVE);
    expect(await tab(page, 'myDrive').getAttribute('aria-selected')).toBe('true');
    expect(await crumbs(page)).toEqual(['My Drive']);
    expect(await listCalls(page)).toEqual([['folder', null, null, true, null]]);
    const kinds = await rows(page).evaluateAll((els) => els.map((e) => e.getAttribute('data-kind')));
    expect(kinds).toEqual(['folder', 'folder', 'folder', 'folder', 'drawing', 'document', 'presentation', 'file', 'form']);
    const shortcut = row(page, 'Design (shortcut)');
    expect(await shortcut.getAttribute('data-id')).toBe(IDS.design);
    expect(await shortcut.locator('[data-role="drive-shortcut-badge"]').count()).toBe(1);
    expect(await row(page, 'Report.pdf').locator('[data-role="drive-size"]').textContent()).toBe('2.5 MB');
    expect(await row(page, 'Notes').locator('[data-role="drive-size"]').textContent()).toBe('—');
    expect(await row(page, 'Report.pdf').locator('[data-role="drive-modified"]').textContent()).toMatch(/^2026-03-1[45] \d\d:\d\d$/);
    expect(await role(page, 'drive-count').textContent()).toBe('9 items');
  });

  it('goes into a folder by double click and back with the breadcrumb and Backspace', async () => {
    const page = await openDrive();
    await ready(page, MY_DRIVE);
    await row(page, 'Projects').dblclick();
    await ready(page, ['Carrowen', 'Logo.png', 'Report shortcut']);
    expect(await crumbs(page)).toEqual(['My Drive', 'Projects']);
    await row(page, 'Carrowen').dblclick();
    await ready(page, ['Budget 2026', 'Roadmap']);
    expect(await crumbs(page)).toEqual(['My Drive', 'Projects', 'Carrowen']);

    await picker(page).locator('[data-role="drive-crumb"]', { hasText: 'My Drive' }).click();
    await ready(page, MY_DRIVE);
    // The folder just left is where the keyboard is.
    expect(await row(page, 'Projects').getAttribute('aria-selected')).toBe('true');
    await page.keyboard.press('Enter');
    await ready(page, ['Carrowen', 'Logo.png', 'Report shortcut']);
    await page.keyboard.press('Backspace');
    await ready(page, MY_DRIVE);
    expect(await crumbs(page)).toEqual(['My Drive']);
    expect((await listCalls(page)).map((a) => a[1])).toEqual([null, IDS.projects, IDS.carrowen, null, IDS.projects, null]);
  });

  it('is usable with the keyboard alone', async () => {
    const page = await openDrive();
    await ready(page, MY_DRIVE);
    await picker(page).locator('[role="listbox"]').focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    expect(await row(page, 'Photos').getAttribute('aria-selected')).toBe('true');
    const listbox = picker(page).locator('[role="listbox"]');
    expect(await listbox.getAttribute('aria-activedescendant')).toBe(await row(page, 'Photos').getAttribute('id'));
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await expect.poll(() => calls(page, 'open_drive_item')).toEqual([{ name: 'open_drive_item', args: ['frm_survey_000001', false] }]);
    // The location tabs move with the arrow keys.
    await tab(page, 'myDrive').focus();
    await page.keyboard.press('ArrowRight');
    await ready(page, ['Engineering', 'Marketing']);
    expect(await tab(page, 'drives').getAttribute('aria-selected')).toBe('true');
  });

  it('opens a file by double click, and the current folder, in the browser', async () => {
    const page = await openDrive();
    await ready(page, MY_DRIVE);
    await row(page, 'Notes').dblclick();
    await expect.poll(() => page.locator('#drive-status').textContent()).toBe('Notes was opened in your browser.');
    await row(page, 'Projects').dblclick();
    await ready(page, ['Carrowen', 'Logo.png', 'Report shortcut']);
    // A shortcut opens its target.
    await row(page, 'Report shortcut').dblclick();
    await role(page, 'drive-open-browser').click();
    await expect.poll(() => calls(page, 'open_drive_item').then((c) => c.map((x) => x.args))).toEqual([
      ['doc_notes_0000001', false], [IDS.report, false], [IDS.projects, true],
    ]);
  });

  it('loads the next page of a large folder', async () => {
    const page = await openDrive();
    await ready(page, MY_DRIVE);
    await row(page, 'Photos').dblclick();
    await expect.poll(() => rows(page).count()).toBe(200);
    expect(await role(page, 'drive-count').textContent()).toBe('200 items so far');
    await role(page, 'drive-load-more').click();
    await expect.poll(() => rows(page).count()).toBe(250);
    const names = await rowNames(page);
    expect(names[0]).toBe('IMG_0001.jpg');
    expect(names[249]).toBe('IMG_0250.jpg');
    expect(new Set(names).size).toBe(250);
    expect(await role(page, 'drive-load-more').isHidden()).toBe(true);
    expect(await role(page, 'drive-count').textContent()).toBe('250 items');
    expect((await listCalls(page)).slice(1)).toEqual([['folder', IDS.photos, null, true, null], ['folder', IDS.photos, 'page:200', true, null]]);
  });

  it('shows a failed further page with a retry that keeps the rows', async () => {
    const drive = sampleDrive();
    drive.errors[`list:folder:${IDS.photos}`] = 'unused';
    const page = await openDrive(connected({ drive }));
    await ready(page, MY_DRIVE);
    await row(page, 'Photos').dblclick();
    // The first listing of Photos took the one-off error; the retry lists it.
    await role(page, 'drive-retry').click();
    await expect.poll(() => rows(page).count()).toBe(200);
    await page.evaluate(() => {
      const bridge = window.carrowen as unknown as { call: (n: string, ...a: unknown[]) => Promise<unknown> };
      const call = bridge.call;
      let failOnce = true;
      bridge.call = (n: string, ...a: unknown[]) => {
        if (n === 'drive_list' && a[2] && failOnce) {
          failOnce = false;
          return Promise.resolve({ success: false, ok: false, error: 'Drive error 503' });
        }
        return call(n, ...a);
      };
    });
    await role(page, 'drive-load-more').click();
    await expect.poll(() => picker(page).locator('.drive-more [data-role="drive-error"]').textContent()).toContain('Drive error 503');
    expect(await rows(page).count()).toBe(200);
    await picker(page).locator('.drive-more [data-role="drive-retry"]').click();
    await expect.poll(() => rows(page).count()).toBe(250);
  });

  it('lists the shared drives and goes into one', async () => {
    const page = await openDrive();
    await ready(page, MY_DRIVE);
    await tab(page, 'drives').click();
    await ready(page, ['Engineering', 'Marketing']);
    expect(await rows(page).evaluateAll((els) => els.map((e) => e.getAttribute('data-kind')))).toEqual(['drive', 'drive']);
    await row(page, 'Marketing').dblclick();
    await ready(page, ['Campaigns']);
    await row(page, 'Campaigns').dblclick();
    await ready(page, ['Spring.pdf']);
    expect(await crumbs(page)).toEqual(['Shared drives', 'Marketing', 'Campaigns']);
    expect((await listCalls(page)).slice(1)).toEqual([
      ['drives', null, null, true, null], ['folder', IDS.marketing, null, true, null], ['folder', IDS.campaigns, null, true, null],
    ]);
    await picker(page).locator('[data-role="drive-crumb"]', { hasText: 'Shared drives' }).click();
    await ready(page, ['Engineering', 'Marketing']);
  });

  it.each<[string, string, string[]]>([
    ['shared', 'Shared with me', ['Shared stuff', 'Invite.ics']],
    ['starred', 'Starred', ['Design', 'Projects', 'Report.pdf']],
  ])('lists the %s location', async (location, crumb, names) => {
    const page = await openDrive();
    await ready(page, MY_DRIVE);
    await tab(page, location).click();
    await ready(page, names);
    expect(await crumbs(page)).toEqual([crumb]);
  });

  it('searches by name', async () => {
    const page = await openDrive();
    await ready(page, MY_DRIVE);
    await tab(page, 'search').click();
    expect(await listState(page)).toBe('idle');
    expect(await role(page, 'drive-empty').textContent()).toBe('Type a name to search your Drive.');
    await role(page, 'drive-search-input').fill('budget');
    await role(page, 'drive-search-input').press('Enter');
    await ready(page, ['Budget 2026']);
    expect(await crumbs(page)).toEqual(['Results for “budget”']);
    await role(page, 'drive-search-input').fill('no such thing');
    await role(page, 'drive-search-go').click();
    await expect.poll(() => role(page, 'drive-empty').textContent()).toBe('Nothing found for “no such thing”.');
    expect(await listState(page)).toBe('empty');
  });

  it('looks up a pasted link, shows where it lives and opens it', async () => {
    const page = await openDrive();
    await ready(page, MY_DRIVE);
    await role(page, 'drive-link-input').fill(`  https://drive.google.com/drive/folders/${IDS.carrowen}?usp=sharing `);
    await role(page, 'drive-link-go').click();
    const result = role(page, 'drive-link-result');
    await expect.poll(() => result.getAttribute('data-state')).toBe('ready');
    expect(await result.locator('.drive-found').getAttribute('data-id')).toBe(IDS.carrowen);
    expect(await result.locator('.drive-found-name').textContent()).toBe('Carrowen');
    expect(await role(page, 'drive-link-path').textContent()).toBe('My Drive › Projects › Carrowen');
    await role(page, 'drive-link-open').click();
    await ready(page, ['Budget 2026', 'Roadmap']);
    expect(await crumbs(page)).toEqual(['My Drive', 'Projects', 'Carrowen']);
    await role(page, 'drive-link-browser').click();
    await expect.poll(() => calls(page, 'open_drive_item').then((c) => c.map((x) => x.args))).toEqual([[IDS.carrowen, true]]);
    // The path's places come with their ids: Up goes to the parent, and My Drive is live.
    await expect.poll(() => role(page, 'drive-up').isDisabled()).toBe(false);
    expect(await tab(page, 'myDrive').getAttribute('aria-selected')).toBe('true');
    await role(page, 'drive-up').click();
    await ready(page, ['Carrowen', 'Logo.png', 'Report shortcut']);
    expect(await crumbs(page)).toEqual(['My Drive', 'Projects']);
    await picker(page).locator('button[data-role="drive-crumb"]', { hasText: 'My Drive' }).click();
    await ready(page, MY_DRIVE);
  });

  it.each<[string, string, string]>([
    ['an empty field', '   ', 'Empty link'],
    // Text that names no Drive item is said so, without asking Drive.
    ['text that is no link', 'hello world', 'This is not a Drive link or id'],
    ['an unknown id', 'https://drive.google.com/file/d/doesnotexist123/view', 'Not found, or this account doesn\'t have access (doesnotexist123)'],
  ])('says why a pasted link was not found: %s', async (_name, value, message) => {
    const page = await openDrive();
    await ready(page, MY_DRIVE);
    await role(page, 'drive-link-input').fill(value);
    await role(page, 'drive-link-input').press('Enter');
    const result = role(page, 'drive-link-result');
    await expect.poll(() => result.getAttribute('data-state')).toBe('failed');
    expect(await result.locator('[data-role="drive-error"] p').textContent()).toBe(message);
    await role(page, 'drive-link-close').click();
    expect(await result.isHidden()).toBe(true);
  });

  it('creates a folder, showing a refusal first', async () => {
    const page = await openDrive();
    await ready(page, MY_DRIVE);
    await role(page, 'drive-new-folder').click();
    const name = role(page, 'drive-new-folder-name');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('data-role'))).toBe('drive-new-folder-name');
    await name.fill('   ');
    await role(page, 'drive-create').click();
    await expect.poll(() => role(page, 'drive-create-error').textContent()).toBe('Folder name is required');
    expect(await name.getAttribute('aria-invalid')).toBe('true');
    await name.fill('Minutes');
    await name.press('Enter');
    await expect.poll(() => rowNames(page)).toEqual(['Design (shortcut)', 'Empty folder', 'Minutes', 'Photos', 'Projects', 'Diagram', 'Notes', 'Plan', 'Report.pdf', 'Survey']);
    expect(await row(page, 'Minutes').getAttribute('aria-selected')).toBe('true');
    expect(await role(page, 'drive-create-form').isHidden()).toBe(true);
    expect((await calls(page, 'drive_create_folder')).map((c) => c.args)).toEqual([['root', '   '], ['root', 'Minutes']]);
    // It is really there: listing again finds it.
    await role(page, 'drive-refresh').click();
    await expect.poll(() => rowNames(page)).toContain('Minutes');
  });

  it('shows Drive\'s refusal to create a folder where the account may not', async () => {
    const page = await openDrive();
    await ready(page, MY_DRIVE);
    await tab(page, 'drives').click();
    await row(page, 'Engineering').dblclick();
    await row(page, 'Read only').dblclick();
    await ready(page, []);
    await role(page, 'drive-new-folder').click();
    await role(page, 'drive-new-folder-name').fill('Notes');
    await role(page, 'drive-create').click();
    await expect.poll(() => role(page, 'drive-create-error').textContent()).toBe('The user does not have sufficient permissions for this file.');
    await page.keyboard.press('Escape');
    expect(await role(page, 'drive-create-form').isHidden()).toBe(true);
    expect(await role(page, 'drive-empty').textContent()).toBe('This folder is empty.');
  });

  it('shows the answer for the folder the user is in, not the slow one left behind', async () => {
    const drive = sampleDrive();
    drive.hold = [`list:folder:${IDS.projects}`];
    const page = await openDrive(connected({ drive }));
    await ready(page, MY_DRIVE);
    await row(page, 'Projects').dblclick();
    await expect.poll(() => listState(page)).toBe('loading');
    expect(await role(page, 'drive-loading').textContent()).toBe('Loading…');
    await tab(page, 'starred').click();
    await ready(page, ['Design', 'Projects', 'Report.pdf']);
    // The held answer settles in the same task as the release, before the next look.
    await releaseDrive(page, `list:folder:${IDS.projects}`);
    expect(await rowNames(page)).toEqual(['Design', 'Projects', 'Report.pdf']);
    expect(await crumbs(page)).toEqual(['Starred']);
  });

  it('shows Drive names and error texts as text, never as markup', async () => {
    const drive = sampleDrive();
    const folderName = '<img src=x onerror="window.__xss=1">Plans';
    const fileName = '<script>window.__xss=2</script>a.txt';
    const errorText = 'HTTP 500: <img src=x onerror="window.__xss=3">';
    drive.files.push(
      { id: 'fld_markup_000001', name: folderName, mimeType: FOLDER, parents: ['root'] },
      { id: 'fil_markup_000001', name: fileName, mimeType: 'text/plain', parents: ['fld_markup_000001'], size: '3' },
    );
    drive.errors.resolve = errorText;
    const page = await openDrive(connected({ drive }));
    await expect.poll(() => rowNames(page)).toContain(folderName);
    const nameCells = () => rows(page).locator('.drive-name').allTextContents();
    expect(await nameCells()).toContain(folderName);

    await rows(page).filter({ hasText: 'Plans' }).dblclick();
    await ready(page, [fileName]);
    expect(await nameCells()).toEqual([fileName]);
    expect(await crumbs(page)).toEqual(['My Drive', folderName]);

    const result = role(page, 'drive-link-result');
    await role(page, 'drive-link-input').fill('fld_markup_000001');
    await role(page, 'drive-link-input').press('Enter');
    await expect.poll(() => result.getAttribute('data-state')).toBe('failed');
    expect(await result.locator('[data-role="drive-error"] p').textContent()).toBe(errorText);
    await role(page, 'drive-link-go').click();
    await expect.poll(() => result.getAttribute('data-state')).toBe('ready');
    expect(await result.locator('.drive-found-name').textContent()).toBe(folderName);
    expect(await role(page, 'drive-link-path').textContent()).toBe(`My Drive › ${folderName}`);

    expect(await picker(page).locator('img, script').count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __xss?: number }).__xss)).toBeUndefined();
  });

  it('shows a failed listing with a retry', async () => {
    const drive = sampleDrive();
    drive.errors['list:folder:'] = 'HTTP 500: backendError';
    const page = await openDrive(connected({ drive }));
    await expect.poll(() => listState(page)).toBe('error');
    expect(await role(page, 'drive-error').locator('p').textContent()).toBe('HTTP 500: backendError');
    await role(page, 'drive-retry').click();
    await ready(page, MY_DRIVE);
  });

  it('lists the recent locations and opens one where it lives', async () => {
    const drive = sampleDrive();
    drive.recent = [{ id: IDS.carrowen, name: 'Carrowen', type: 'folder', path: 'My Drive › Projects › Carrowen' }];
    const page = await openDrive(connected({ drive }));
    await ready(page, MY_DRIVE);
    await tab(page, 'recent').click();
    await ready(page, ['Carrowen']);
    expect(await row(page, 'Carrowen').locator('.drive-row-path').textContent()).toBe('My Drive › Projects › Carrowen');
    await row(page, 'Carrowen').dblclick();
    await ready(page, ['Budget 2026', 'Roadmap']);
    expect(await crumbs(page)).toEqual(['My Drive', 'Projects', 'Carrowen']);
  });
});

describe('signed out', () => {
  const signInButton = (page: Page): Locator => role(page, 'drive-sign-in');

  it('asks for the account, signs in with the existing flow and then lists', async () => {
    const page = await openDrive(mockState({ signIn: 'wait' }));
    await expect.poll(() => listState(page)).toBe('needsAuth');
    expect(await role(page, 'drive-needs-auth').locator('p').textContent()).toBe('Connect your Google account first');
    await signInButton(page).click();
    await expect.poll(() => role(page, 'drive-needs-auth').textContent()).toContain('Waiting for your browser…');
    expect(await calls(page, 'authenticate')).toHaveLength(1);
    await settleSignIn(page, { success: true, email: 'ada@example.com' });
    await ready(page, MY_DRIVE);
    expect(await page.locator('.account-email').textContent()).toBe('ada@example.com');
  });

  it('lists once a sign-in made elsewhere is reported', async () => {
    const page = await openDrive(mockState());
    await expect.poll(() => listState(page)).toBe('needsAuth');
    // A sign-in the program started itself, as for a transfer started while signed out.
    await page.evaluate(() => window.carrowen!.call('authenticate'));
    await ready(page, MY_DRIVE);
  });

  it('says so for a pasted link too, and looks it up again after signing in', async () => {
    const page = await openDrive(mockState());
    await expect.poll(() => listState(page)).toBe('needsAuth');
    await role(page, 'drive-link-input').fill(IDS.report);
    await role(page, 'drive-link-go').click();
    await expect.poll(() => role(page, 'drive-link-result').getAttribute('data-state')).toBe('needsAuth');
    await role(page, 'drive-link-result').locator('[data-role="drive-sign-in"]').click();
    await expect.poll(() => role(page, 'drive-link-result').getAttribute('data-state')).toBe('ready');
    expect(await role(page, 'drive-link-path').textContent()).toBe('My Drive › Report.pdf');
    await ready(page, MY_DRIVE);
  });

  it('goes back to asking when the account is signed out elsewhere', async () => {
    const page = await openDrive();
    await ready(page, MY_DRIVE);
    await page.evaluate(() => window.carrowen!.call('sign_out'));
    await expect.poll(() => listState(page)).toBe('needsAuth');
    expect(await signInButton(page).isVisible()).toBe(true);
  });
});

describe('destination picker', () => {
  it('lists folders only and chooses the folder it is in, remembering it', async () => {
    const page = await openPicker('folder');
    await ready(page, ['Design (shortcut)', 'Empty folder', 'Photos', 'Projects']);
    expect(await listCalls(page)).toEqual([['folder', null, null, false, null]]);
    await row(page, 'Projects').dblclick();
    await ready(page, ['Carrowen']);
    expect(await role(page, 'drive-choice').textContent()).toBe('Folder: My Drive › Projects');
    await role(page, 'drive-choose').click();
    await expect.poll(() => picks(page)).toEqual([{ mode: 'folder', folder: { id: IDS.projects, name: 'Projects', path: 'My Drive › Projects' } }]);
    expect((await calls(page, 'add_recent_drive_location')).map((c) => c.args)).toEqual([
      [{ id: IDS.projects, name: 'Projects', type: 'folder', path: 'My Drive › Projects' }],
    ]);
    await tab(page, 'recent').click();
    await ready(page, ['Projects']);
  });

  it('cannot choose a list that is no folder, and asks for the path of a shared one', async () => {
    const page = await openPicker('folder');
    await ready(page, ['Design (shortcut)', 'Empty folder', 'Photos', 'Projects']);
    await tab(page, 'shared').click();
    await ready(page, ['Shared stuff']);
    expect(await role(page, 'drive-choose').isDisabled()).toBe(true);
    expect(await role(page, 'drive-new-folder').isHidden()).toBe(true);
    await row(page, 'Shared stuff').dblclick();
    await ready(page, []);
    expect(await role(page, 'drive-empty').textContent()).toBe('No folders here.');
    await role(page, 'drive-choose').click();
    await expect.poll(() => picks(page)).toEqual([{ mode: 'folder', folder: { id: IDS.sharedFolder, name: 'Shared stuff', path: 'Shared stuff' } }]);
    expect((await calls(page, 'drive_get_path')).map((c) => c.args)).toEqual([[IDS.sharedFolder]]);
  });

  it('goes into a folder it created, ready to choose it', async () => {
    const page = await openPicker('folder');
    await ready(page, ['Design (shortcut)', 'Empty folder', 'Photos', 'Projects']);
    await role(page, 'drive-new-folder').click();
    await role(page, 'drive-new-folder-name').fill('Backups');
    await role(page, 'drive-create').click();
    await ready(page, []);
    expect(await crumbs(page)).toEqual(['My Drive', 'Backups']);
    await role(page, 'drive-choose').click();
    await expect.poll(() => picks(page)).toEqual([{ mode: 'folder', folder: { id: 'fld_created_0001', name: 'Backups', path: 'My Drive › Backups' } }]);
  });

  it('chooses a pasted folder link, but not one that takes no files', async () => {
    const page = await openPicker('folder');
    await ready(page, ['Design (shortcut)', 'Empty folder', 'Photos', 'Projects']);
    await role(page, 'drive-link-input').fill(`https://drive.google.com/drive/folders/${IDS.readOnly}`);
    await role(page, 'drive-link-go').click();
    await expect.poll(() => role(page, 'drive-link-result').getAttribute('data-state')).toBe('ready');
    expect(await role(page, 'drive-link-choose').isDisabled()).toBe(true);
    expect(await role(page, 'drive-link-result').textContent()).toContain('You can’t add files to this folder.');
    await role(page, 'drive-link-input').fill(`https://drive.google.com/drive/folders/${IDS.design}`);
    await role(page, 'drive-link-go').click();
    await expect.poll(() => role(page, 'drive-link-path').textContent()).toBe('Engineering › Design');
    await role(page, 'drive-link-choose').click();
    await expect.poll(() => picks(page)).toEqual([{ mode: 'folder', folder: { id: IDS.design, name: 'Design', path: 'Engineering › Design' } }]);
  });
});

describe('items picker', () => {
  it('chooses several files and folders with clicks and the space bar', async () => {
    const page = await openPicker('items');
    await ready(page, MY_DRIVE);
    await row(page, 'Report.pdf').click();
    await row(page, 'Photos').click();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press(' ');
    expect(await rows(page).and(page.locator('[aria-selected="true"]')).evaluateAll((els) => els.map((e) => e.getAttribute('data-name'))))
      .toEqual(['Photos', 'Projects', 'Report.pdf']);
    expect(await role(page, 'drive-choose').textContent()).toBe('Choose 3 items');
    await row(page, 'Photos').click();
    await role(page, 'drive-choose').click();
    await expect.poll(() => picks(page).then((p) => (p[0] as { items: Array<{ id: string }> }).items.map((i) => i.id)))
      .toEqual([IDS.report, IDS.projects]);
    expect(await picker(page).locator('[role="listbox"]').getAttribute('aria-multiselectable')).toBe('true');
  });
});

// Pictures to look at by eye, written only when a folder is given.
describe.runIf(process.env.SCREENSHOT_DIR)('screenshots', () => {
  const shoot = async (page: Page, name: string) => {
    const dir = process.env.SCREENSHOT_DIR!;
    mkdirSync(dir, { recursive: true });
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(dir, `${name}.png`) });
  };

  it.each([['light'], ['dark']] as const)('drive in %s', async (scheme) => {
    const page = await openDrive(connected(), scheme);
    await ready(page, MY_DRIVE);
    await role(page, 'drive-link-input').fill(`https://drive.google.com/drive/folders/${IDS.carrowen}`);
    await role(page, 'drive-link-go').click();
    await role(page, 'drive-link-path').waitFor();
    await shoot(page, `drive-${scheme}`);
  });

  it.each([['light'], ['dark']] as const)('signed out in %s', async (scheme) => {
    const page = await openDrive(mockState(), scheme);
    await role(page, 'drive-sign-in').waitFor();
    await shoot(page, `drive-signed-out-${scheme}`);
  });

  it.each([['folder'], ['items']] as const)('%s picker', async (mode) => {
    const page = await openPicker(mode);
    await ready(page, mode === 'folder' ? ['Design (shortcut)', 'Empty folder', 'Photos', 'Projects'] : MY_DRIVE);
    if (mode === 'items') {
      await row(page, 'Notes').click();
      await row(page, 'Photos').click();
    } else {
      await role(page, 'drive-new-folder').click();
      await role(page, 'drive-create').click();
      await role(page, 'drive-create-error').waitFor();
    }
    await shoot(page, `picker-${mode}`);
  });
});
