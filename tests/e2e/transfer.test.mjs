// A round trip through the real window against fake Google: a small folder tree goes up
// to a Drive folder from the Upload screen, comes back into another local folder from the
// Download screen, and the two trees on disk must be byte for byte the same.
//
// Both screens are driven with clicks and keys on their own buttons, fields and Drive
// pickers, as a person would. The native folder dialogs are not part of the page, so the
// development build's stand-in answers them ("dialog_answers" in build_settings.json): the
// test still presses "Add folder..." and "Choose folder...", and the dialog that would open
// gives the test's folders.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CarrowenApp, appFor, click, until } from './cdp_app.mjs';
import { enabled, summaryOf, typeText, pressEnter, briefly, mouseClick, signInFromDriveScreen } from './page_actions.mjs';
import { addBuildSettings, startSandbox } from '../../tools/sandbox/sandbox.mjs';

const buildDir = process.env.CARROWEN_BUILD_DIR;
const sharedLibraryDir = process.env.CARROWEN_LIBRARY_DIR;
if (!buildDir || !sharedLibraryDir) throw new Error('CARROWEN_BUILD_DIR and CARROWEN_LIBRARY_DIR are needed');

const work = mkdtempSync(join(tmpdir(), 'carrowen-transfer-'));
after(() => rmSync(work, { recursive: true, force: true }));

const TREE = 'Holiday photos';

// A few files of different sizes, an empty one, a nested folder, and names with spaces and
// letters outside ASCII.
function makeTree(root) {
  mkdirSync(join(root, 'nested', 'deeper'), { recursive: true });
  const bytes = (n, seed) => Buffer.from(Array.from({ length: n }, (_, i) => (i * 31 + seed) & 0xff));
  writeFileSync(join(root, 'readme.txt'), 'first line\nsecond line\n');
  writeFileSync(join(root, 'empty.dat'), Buffer.alloc(0));
  writeFileSync(join(root, 'Crème brûlée – recipe.txt'), 'sugar, cream, eggs\n');
  writeFileSync(join(root, 'nested', 'picture 1.bin'), bytes(300_000, 7));
  writeFileSync(join(root, 'nested', 'deeper', 'Łódź notes.md'), '# notes\n');
}

// Relative path → content, for every file; folders as entries of their own so an empty
// folder or a missing one shows up too.
function snapshot(root, prefix = '') {
  const out = {};
  for (const name of readdirSync(join(root, prefix)).sort()) {
    const rel = prefix ? `${prefix}/${name}` : name;
    if (statSync(join(root, rel)).isDirectory()) {
      out[`${rel}/`] = 'folder';
      Object.assign(out, snapshot(root, rel));
    } else {
      out[rel] = readFileSync(join(root, rel)).toString('base64');
    }
  }
  return out;
}

test('a folder tree goes up to Drive and comes back the same through the two screens', async () => {
  const source = join(work, TREE);
  const destination = join(work, 'downloaded');
  mkdirSync(destination);
  makeTree(source);

  const answers = join(work, 'dialog-answers.txt');
  writeFileSync(answers, `${source}\n${destination}\n`);

  // Uploads answer slowly enough for the window's close button to be pressed while one runs.
  const sandbox = await startSandbox({ folder: join(work, 'sandbox'), buildDir, browser: 'auto', slowTransfers: 0.4 });
  addBuildSettings(sandbox, { dialog_answers: answers });
  const app = appFor(sandbox);
  try {
    await app.start();

    // Sign in from the Drive screen's own button.
    await signInFromDriveScreen(app);

    // Upload: the folder from "Add folder...", counted by the screen.
    await until('the navigation', 30000, () => enabled(app, '.nav-item[data-screen="upload"]'));
    await click(app, '.nav-item[data-screen="upload"]');
    await click(app, '#screen-upload [data-role="upload-add-folder"]');
    await until('the counted tree', 30000, () => app.evaluate(
      `/5 files/.test(document.querySelector('[data-role="upload-totals"]').textContent)`));

    // The destination: a new Drive folder made in the screen's picker, which then stands in
    // it, and chosen.
    const upPicker = '#screen-upload [data-role="upload-picker-dialog"] [data-role="drive-picker"]';
    await click(app, '#screen-upload [data-role="upload-choose-destination"]');
    await until('the picker', 30000, () => enabled(app, `${upPicker} [data-role="drive-new-folder"]`));
    await click(app, `${upPicker} [data-role="drive-new-folder"]`);
    await until('the name field', 30000, () => enabled(app, `${upPicker} [data-role="drive-new-folder-name"]`));
    await app.evaluate(`document.querySelector('${upPicker} [data-role="drive-new-folder-name"]').focus()`);
    await typeText(app, 'Round trip');
    await pressEnter(app);
    await until('the new folder', 30000, () => app.evaluate(
      `/Round trip/.test(document.querySelector('${upPicker} [data-role="drive-breadcrumb"]')?.textContent ?? '')`));
    await until('the choose button', 30000, () => enabled(app, `${upPicker} [data-role="drive-choose"]`));
    await click(app, `${upPicker} [data-role="drive-choose"]`);
    await until('the destination', 30000, () => app.evaluate(
      `/Round trip/.test(document.querySelector('[data-role="upload-destination"]').textContent)`));

    await until('the start button', 30000, () => enabled(app, '#screen-upload [data-role="upload-start"]'));
    await click(app, '#screen-upload [data-role="upload-start"]');

    // The window's own close button while the upload runs asks first, naming the upload;
    // keeping leaves it running, and the window stays.
    await until('the running upload', 30000, () => app.evaluate(
      `document.querySelector('#screen-upload [data-role="transfer-view"]')?.dataset.phase === 'running'`));
    await mouseClick(app, '[data-op="close_window"]');
    const question = await until('the close question', 30000, () => app.evaluate(`(() => {
      const d = document.querySelector('dialog.confirm[open]');
      return d ? { title: d.querySelector('h2').textContent, message: d.querySelector('p').textContent } : null;
    })()`));
    assert.equal(question.title, 'Close Carrowen?');
    assert.match(question.message, /^An upload is still running\./);
    await mouseClick(app, 'dialog.confirm[open] [data-role="confirm-no"]');
    await until('the question to go', 30000, () => app.evaluate(`!document.querySelector('dialog.confirm[open]')`));
    assert.equal((await app.call('get_transfer_status')).value?.upload?.active, true, 'the upload runs on');

    const uploaded = await until('the upload to finish', 120000, () => summaryOf(app, 'upload'));
    assert.equal(uploaded.success, 'true', uploaded.message);
    await click(app, '#screen-upload [data-role="transfer-done"]');

    // Download: the Drive folder picked in the screen's picker, the local folder from
    // "Choose folder...", then its button.
    await click(app, '.nav-item[data-screen="download"]');
    const downPicker = '#screen-download [data-role="download-picker-dialog"] [data-role="drive-picker"]';
    await click(app, '#screen-download [data-role="download-pick"]');
    const row = `${downPicker} [data-role="drive-item"][data-name="Round trip"]`;
    await until('the uploaded folder in the picker', 30000, () => app.evaluate(`!!document.querySelector('${row}')`));
    await click(app, row);
    await until('the choose button', 30000, () => enabled(app, `${downPicker} [data-role="drive-choose"]`));
    await click(app, `${downPicker} [data-role="drive-choose"]`);
    await click(app, '#screen-download [data-role="download-choose-folder"]');
    await until('the counted Drive folder', 60000, () => enabled(app, '#screen-download [data-role="download-start"]'));
    await click(app, '#screen-download [data-role="download-start"]');
    const downloaded = await until('the download to finish', 120000, () => summaryOf(app, 'download'));
    assert.equal(downloaded.success, 'true', downloaded.message);

    // The Drive folder comes down as a folder of its name holding the uploaded tree.
    assert.deepEqual(readdirSync(destination), ['Round trip']);
    assert.deepEqual(readdirSync(join(destination, 'Round trip')), [TREE]);
    assert.deepEqual(snapshot(join(destination, 'Round trip', TREE)), snapshot(source));
  } finally {
    await app.stop();
    sandbox.stop();
    await briefly(100);
  }
});
