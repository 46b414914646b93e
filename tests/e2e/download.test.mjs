// A Drive folder of every shape a download meets — subfolders, a shortcut to a file kept
// elsewhere, a Google Doc, and a file larger than one download range — comes down through
// the Download screen of the real window, ends verified with its history record, and a
// second download of the same folder is told everything is already there.
//
// The local folder goes in through the configuration (downloadDestination), as in
// transfer.test.mjs: the native folder dialog is not part of the page.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CarrowenApp, appFor, click, until } from './cdp_app.mjs';
import { enabled, pressEnter, briefly, signInFromDriveScreen } from './page_actions.mjs';
import { startSandbox } from '../../tools/sandbox/sandbox.mjs';

const buildDir = process.env.CARROWEN_BUILD_DIR;
const sharedLibraryDir = process.env.CARROWEN_LIBRARY_DIR;
if (!buildDir || !sharedLibraryDir) throw new Error('CARROWEN_BUILD_DIR and CARROWEN_LIBRARY_DIR are needed');

const work = mkdtempSync(join(tmpdir(), 'carrowen-download-'));
after(() => rmSync(work, { recursive: true, force: true }));

// As the fake server generates it (tests/fakes/download_check_tree.cpp).
const LARGE_SIZE = 256 * 1024 * 1024 + 64 * 1024;

function largeContent() {
  const out = Buffer.alloc(LARGE_SIZE);
  for (let i = 0; i < LARGE_SIZE; ++i) out[i] = (i * 131 + Math.floor(i / 4096)) & 0xff;
  return out;
}

function filesUnder(root, prefix = '') {
  const out = [];
  for (const name of readdirSync(join(root, prefix)).sort()) {
    const rel = prefix ? `${prefix}/${name}` : name;
    if (statSync(join(root, rel)).isDirectory()) out.push(...filesUnder(root, rel));
    else out.push(rel);
  }
  return out;
}

const summaryOf = (app) => app.evaluate(`(() => {
  const s = document.querySelector('#screen-download [data-role="transfer-summary"]');
  if (!s || s.closest('[hidden]')) return null;
  return { success: s.dataset.success, message: s.querySelector('[data-role="summary-message"]').textContent };
})()`);

// Types the folder's link into the screen's field (replacing what is there), waits for the
// count, starts, and returns the finished summary.
async function downloadFolder(app, folderId) {
  await click(app, '.nav-item[data-screen="download"]');
  // The summary of an earlier job must be gone, so the one awaited below is this job's.
  await until('no summary shown', 30000, async () => (await summaryOf(app)) === null);
  await app.evaluate(`(() => {
    const field = document.querySelector('#screen-download [data-role="download-link"]');
    field.focus();
    field.select();
    return true;
  })()`);
  await app.send('Input.insertText', { text: `https://drive.google.com/drive/folders/${folderId}` });
  await pressEnter(app);
  await until('the counted Drive folder', 60000, () => enabled(app, '#screen-download [data-role="download-start"]'));
  await click(app, '#screen-download [data-role="download-start"]');
  return until('the download to finish', 240000, () => summaryOf(app));
}

test('a folder of every shape downloads verified, and the second time is already there', async () => {
  const destination = join(work, 'downloaded');
  mkdirSync(destination);
  const sandbox = await startSandbox({ folder: join(work, 'sandbox'), buildDir, browser: 'auto', downloadCheck: true });
  const folderId = sandbox.settings.download_check_folder;
  assert.ok(folderId, 'the fake server seeded the download folder');
  const app = appFor(sandbox);
  try {
    await app.start();
    await signInFromDriveScreen(app);

    const saved = await app.call('save_config', { downloadDestination: destination });
    assert.ok(!saved.rejected, saved.rejected);
    await app.send('Page.reload', { ignoreCache: true });
    await briefly(500);
    await until('the page again', 30000, () => app.evaluate('window.carrowen && window.carrowen.ready.then(() => true)'));
    await until('the navigation', 30000, () => enabled(app, '.nav-item[data-screen="download"]'));

    const first = await downloadFolder(app, folderId);
    assert.equal(first.success, 'true', first.message);
    // Four files carry Drive's MD5; the exported Doc has none to check against.
    assert.equal(first.message, 'Downloaded 5 file(s) (4 verified with Google Drive)');

    const root = join(destination, 'Download check');
    assert.deepEqual(filesUnder(root),
      ['Linked file', 'Meeting notes.docx', 'Reports/2024/summary.csv', 'Reports/notes.txt', 'large.bin']);
    assert.equal(readFileSync(join(root, 'Linked file'), 'utf8'), 'Reached through a shortcut\n');
    assert.equal(readFileSync(join(root, 'Reports', '2024', 'summary.csv'), 'utf8'), 'month,total\nJan,3\nFeb,5\n');
    assert.ok(statSync(join(root, 'Meeting notes.docx')).size > 0);
    assert.ok(readFileSync(join(root, 'large.bin')).equals(largeContent()), 'large.bin is Drive\'s bytes');
    // The downloaded files keep Drive's modification times.
    const listed = (await app.call('drive_list', 'folder', folderId)).value.items;
    for (const name of ['large.bin', 'Meeting notes']) {
      const item = listed.find((entry) => entry.name === name);
      assert.ok(item?.modifiedTime, `Drive lists ${name} with its time`);
      const local = name === 'large.bin' ? name : `${name}.docx`;
      assert.equal(statSync(join(root, local)).mtimeMs, Date.parse(item.modifiedTime), `${local} keeps Drive's time`);
    }

    const history = (await app.call('get_history')).value.filter((entry) => entry.direction === 'download');
    assert.equal(history.length, 1);
    assert.equal(history[0].folderName, 'Download check');
    assert.equal(history[0].status, 'completed');
    assert.equal(history[0].filesCount, 5);
    assert.equal(history[0].verifiedCount, 4);
    assert.equal(history[0].failedCount, 0);
    assert.equal(history[0].localPath, root);
    assert.equal(history[0].driveId, folderId);

    await click(app, '#screen-download [data-role="transfer-done"]');
    const second = await downloadFolder(app, folderId);
    assert.deepEqual(second, { success: 'true', message: 'Everything is already downloaded' });
    // Nothing was transferred the second time, so nothing more is recorded.
    const after = (await app.call('get_history')).value.filter((entry) => entry.direction === 'download');
    assert.equal(after.length, 1);
  } finally {
    await app.stop();
    sandbox.stop();
    await briefly(100);
  }
});
