// The Drive sandbox as a newcomer meets it: the launcher lays out the real program against
// fake Google, the page's sign-in button signs in without a browser, and the Drive screen
// of the real window browses the seeded Drive. A second start of the sandbox keeps the
// sign-in and the Drive's changes.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CarrowenApp, appFor, click, until } from './cdp_app.mjs';
import { briefly, signInFromDriveScreen } from './page_actions.mjs';
import { startSandbox, DEFAULT_EMAIL } from '../../tools/sandbox/sandbox.mjs';

const buildDir = process.env.CARROWEN_BUILD_DIR;
const sharedLibraryDir = process.env.CARROWEN_LIBRARY_DIR;
if (!buildDir || !sharedLibraryDir) throw new Error('CARROWEN_BUILD_DIR and CARROWEN_LIBRARY_DIR are needed');

const folder = mkdtempSync(join(tmpdir(), 'carrowen-sandbox-'));
after(() => rmSync(folder, { recursive: true, force: true }));

const NEEDS_AUTH = { success: false, ok: false, error: 'Connect your Google account first', needsAuth: true };
const PICKER = '#screen-drive [data-role="drive-picker"]';

// The rows the Drive screen shows, once its list has settled.
async function shownRows(app) {
  await until('the Drive list', 30000, () => app.evaluate(
    `['ready', 'empty'].includes(document.querySelector('${PICKER} [data-role="drive-list"]')?.dataset.state)`));
  return app.evaluate(`[...document.querySelectorAll('${PICKER} [data-role="drive-item"]')]
    .map((row) => ({ id: row.dataset.id, name: row.dataset.name, type: row.dataset.type }))`);
}

// A double click on a folder row opens it inside the picker.
function openRow(app, name) {
  return app.evaluate(`(() => {
    const row = [...document.querySelectorAll('${PICKER} [data-role="drive-item"]')]
      .find((r) => r.dataset.name === ${JSON.stringify(name)});
    if (!row) throw new Error('no row named ' + ${JSON.stringify(name)});
    row.click();
    row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    return true;
  })()`);
}

test('sign in to the sandbox from the page and browse its Drive in the window', async () => {
  let sandbox = await startSandbox({ folder, buildDir, browser: 'auto' });
  let app = appFor(sandbox);
  try {
    await app.start();
    assert.deepEqual(await app.call('drive_list', 'folder'), { value: NEEDS_AUTH });

    // The Drive screen asks for an account, and its button signs in through the opener.
    await signInFromDriveScreen(app);
    assert.deepEqual(await app.call('get_auth_status'), { value: { connected: true, email: DEFAULT_EMAIL } });
    const opened = readFileSync(sandbox.openerLog, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
    assert.deepEqual(opened.at(-1).visits.map((v) => v.status), [200, 302, 200],
      'consent page, its answer, and the program\'s result page');

    // My Drive as the program lists it is what the window shows, folders first.
    const listed = (await app.call('drive_list', 'folder')).value;
    assert.equal(listed.success, true);
    assert.ok(listed.items.some((item) => item.isShortcut), 'the seed holds shortcuts');
    let rows = await until('the seeded My Drive', 30000, async () => {
      const shown = await shownRows(app);
      return shown.length > 0 ? shown : null;
    });
    assert.deepEqual(rows.map((r) => r.name), listed.items.map((item) => item.name));
    const firstType = rows.findIndex((r) => r.type !== 'folder');
    assert.ok(rows.slice(firstType).every((r) => r.type !== 'folder'), 'folders come first');

    // Into the folder with the most items: the first screen, then the next page.
    const folders = listed.items.filter((item) => item.type === 'folder' && !item.isShortcut);
    let big = null;
    let documents = 0;
    for (const f of folders) {
      const page = (await app.call('drive_list', 'folder', f.id)).value;
      if (page.nextPageToken) big = f;
      documents += page.items.filter((item) => item.isWorkspace).length;
    }
    assert.ok(big, 'one seeded folder needs more than one screen');
    assert.ok(documents > 0, 'the seed holds Google documents');
    await openRow(app, big.name);
    await until('the big folder', 30000, async () => (await app.evaluate(
      `[...document.querySelectorAll('${PICKER} [data-role="drive-crumb"]')].map((c) => c.textContent.trim())`))
      .includes(big.name));
    rows = await until('its first screen', 30000, async () => {
      const shown = await shownRows(app);
      return shown.length === 200 ? shown : null;
    });
    await click(app, `${PICKER} [data-role="drive-load-more"]`);
    await until('the next page', 30000, async () => (await shownRows(app)).length > 200);

    // Shared drives, each listed by name.
    await click(app, `${PICKER} [data-role="drive-location"][data-location="drives"]`);
    const drives = (await app.call('drive_list', 'drives')).value.items;
    assert.ok(drives.length >= 2);
    await until('the shared drives', 30000, async () => {
      const shown = await shownRows(app);
      return JSON.stringify(shown.map((r) => r.name)) === JSON.stringify(drives.map((d) => d.name));
    });

    // A pasted link resolves with its readable path.
    const inside = (await app.call('drive_list', 'folder', drives[0].id)).value.items[0];
    await app.evaluate(`(() => {
      const input = document.querySelector('${PICKER} [data-role="drive-link-input"]');
      input.value = 'https://drive.google.com/drive/folders/${inside.id}?usp=sharing';
      input.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    })()`);
    await click(app, `${PICKER} [data-role="drive-link-go"]`);
    const path = await until('the resolved link', 30000, () => app.evaluate(
      `document.querySelector('${PICKER} [data-role="drive-link-result"][data-state="ready"] [data-role="drive-link-path"]')?.textContent`));
    assert.equal(path.trim(), `${drives[0].name} › ${inside.name}`);

    const made = (await app.call('drive_create_folder', null, 'Made in the sandbox')).value;
    assert.equal(made.success, true);

    await app.call('close_window').catch(() => {});
    await app.waitForExit();
    await app.stop();
    sandbox.stop();
    await new Promise((resolve) => sandbox.google.once('exit', resolve));

    // A second start: same ports, still signed in, the new folder still there.
    sandbox = await startSandbox({ folder, buildDir, browser: 'auto' });
    app = appFor(sandbox);
    await app.start();
    assert.deepEqual(await app.call('get_auth_status'), { value: { connected: true, email: DEFAULT_EMAIL } });
    const again = (await app.call('drive_list', 'folder')).value;
    assert.ok(again.items.some((item) => item.id === made.item.id && item.name === 'Made in the sandbox'));

    const log = app.logText();
    assert.ok(!log.includes(DEFAULT_EMAIL), 'the account address must not reach the log');
    assert.ok(!log.includes(made.item.id), 'Drive ids must not reach the log');
  } finally {
    await app.stop();
    sandbox.stop();
    await briefly(100);
  }
});
