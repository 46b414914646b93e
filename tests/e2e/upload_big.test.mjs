// A tree with an empty folder, an empty file and a file of two chunks goes up through the
// real window to the sandbox's Drive: the page sees progress while the big file is on its
// way, the job ends verified, and the history keeps its record.
//
// The big file is one byte over the first chunk (256 MiB), so the engine's own chunk sizes
// make it two chunks. It is made sparse, so the test writes nothing to disk for it; the
// sandbox's Drive does keep a full copy of what it receives.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { closeSync, mkdirSync, mkdtempSync, openSync, ftruncateSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CarrowenApp, appFor, click, until } from './cdp_app.mjs';
import { enabled, summaryOf, typeText, pressEnter, briefly, signInFromDriveScreen } from './page_actions.mjs';
import { startSandbox } from '../../tools/sandbox/sandbox.mjs';

const buildDir = process.env.CARROWEN_BUILD_DIR;
const sharedLibraryDir = process.env.CARROWEN_LIBRARY_DIR;
if (!buildDir || !sharedLibraryDir) throw new Error('CARROWEN_BUILD_DIR and CARROWEN_LIBRARY_DIR are needed');

const work = mkdtempSync(join(tmpdir(), 'carrowen-upload-big-'));
after(() => rmSync(work, { recursive: true, force: true }));

const TREE = 'Big tree';
const CHUNK = 256 * 1024 * 1024;

function makeTree(root) {
  mkdirSync(join(root, 'empty folder'), { recursive: true });
  mkdirSync(join(root, 'video'), { recursive: true });
  writeFileSync(join(root, 'zero.bin'), Buffer.alloc(0));
  writeFileSync(join(root, 'notes.txt'), 'a small file beside the big one\n');
  const fd = openSync(join(root, 'video', 'two chunks.bin'), 'w');
  ftruncateSync(fd, CHUNK + 1);
  closeSync(fd);
}

test('a tree with an empty folder, an empty file and a file of two chunks uploads verified', async () => {
  const source = join(work, TREE);
  makeTree(source);

  const sandbox = await startSandbox({ folder: join(work, 'sandbox'), buildDir, browser: 'auto' });
  const app = appFor(sandbox);
  try {
    await app.start();

    await signInFromDriveScreen(app);

    const made = (await app.call('drive_create_folder', null, 'Big upload')).value;
    assert.equal(made.success, true);
    const driveFolder = made.item.id;

    const saved = await app.call('save_config', {
      uploadSources: [source],
      uploadDestination: driveFolder,
      uploadDestinationLabel: 'Big upload',
    });
    assert.ok(!saved.rejected, saved.rejected);
    await app.send('Page.reload', { ignoreCache: true });
    await briefly(500);
    await until('the page again', 30000, () =>
      app.evaluate('window.carrowen && window.carrowen.ready.then(() => true)'));

    // Every progress event the page is sent, kept beside the page's own handling of it.
    await app.evaluate(`(() => {
      const handle = window.onTransferProgress;
      window.seenProgress = [];
      window.onTransferProgress = (direction, data) => {
        window.seenProgress.push({ direction, data });
        return handle(direction, data);
      };
      return true;
    })()`);

    await until('the navigation', 30000, () => enabled(app, '.nav-item[data-screen="upload"]'));
    await click(app, '.nav-item[data-screen="upload"]');
    await until('the counted tree', 30000, () => enabled(app, '#screen-upload [data-role="upload-start"]'));
    const totals = await app.evaluate(`document.querySelector('[data-role="upload-totals"]').textContent`);
    assert.match(totals, /3 files/);
    await click(app, '#screen-upload [data-role="upload-start"]');
    const uploaded = await until('the upload to finish', 240000, () => summaryOf(app, 'upload'));
    assert.equal(uploaded.success, 'true', uploaded.message);
    assert.match(uploaded.message, /Uploaded 3 file\(s\), all verified with Google Drive/);

    const progress = await app.evaluate('window.seenProgress');
    const upload = progress.filter((p) => p.direction === 'upload').map((p) => p.data);
    assert.ok(upload.some((d) => d.progress > 0 && d.progress < 100), 'progress while the big file was sent');
    const statuses = upload.flatMap((d) => d.fileEvents ?? []);
    const big = statuses.filter((e) => e.name === 'two chunks.bin');
    assert.ok(big.some((e) => e.status === 'sending'), JSON.stringify(big));
    assert.ok(statuses.filter((e) => e.status === 'verified').length >= 3, JSON.stringify(statuses));

    // On Drive: the tree's folder holding the empty folder, the empty file and the rest.
    const names = async (id) => (await app.call('drive_list', 'folder', id)).value.items.map((i) => i.name).sort();
    const top = (await app.call('drive_list', 'folder', driveFolder)).value.items;
    assert.deepEqual(top.map((i) => i.name), [TREE]);
    const inside = (await app.call('drive_list', 'folder', top[0].id)).value.items;
    assert.deepEqual(inside.map((i) => i.name).sort(), ['empty folder', 'notes.txt', 'video', 'zero.bin']);
    assert.deepEqual(await names(inside.find((i) => i.name === 'empty folder').id), []);
    assert.deepEqual(await names(inside.find((i) => i.name === 'video').id), ['two chunks.bin']);

    const history = (await app.call('get_history')).value;
    const entries = Array.isArray(history) ? history : history.upload ?? history.entries ?? [];
    const record = entries.find((e) => e.folderName === TREE && e.direction === 'upload');
    assert.ok(record, JSON.stringify(history));
    assert.equal(record.status, 'completed');
    assert.equal(record.filesCount, 3);
    assert.equal(record.verifiedCount, 3);
    assert.equal(record.failedCount, 0);
    assert.equal(record.totalSize, CHUNK + 1 + 'a small file beside the big one\n'.length);
  } finally {
    await app.stop();
    sandbox.stop();
    await briefly(100);
  }
});
