// The verification report through the real window: a folder goes up, then up again with
// one file more and duplicates skipped; the second job's report is saved from the
// completion view's "Save report…" as CSV and as HTML (the native save dialog answered by
// the development build's stand-in), and must name every file with its path, both MD5s
// and how it ended. Nothing of it may reach the log.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { appFor, click, until } from './cdp_app.mjs';
import { enabled, summaryOf, briefly, signInFromDriveScreen } from './page_actions.mjs';
import { addBuildSettings, startSandbox } from '../../tools/sandbox/sandbox.mjs';

const buildDir = process.env.CARROWEN_BUILD_DIR;
const sharedLibraryDir = process.env.CARROWEN_LIBRARY_DIR;
if (!buildDir || !sharedLibraryDir) throw new Error('CARROWEN_BUILD_DIR and CARROWEN_LIBRARY_DIR are needed');

const work = mkdtempSync(join(tmpdir(), 'carrowen-report-'));
after(() => rmSync(work, { recursive: true, force: true }));

const TREE = 'Tax papers';
const md5 = (path) => createHash('md5').update(readFileSync(path)).digest('hex');

// RFC 4180 lines of plain cells (the test's names hold no comma or quote).
const csvRows = (text) => text.trimEnd().split('\r\n').map((line) => line.split(','));

// Sending the same folder to the same place again asks first: the person agrees.
async function uploadFromScreen(app, again = false) {
  await click(app, '.nav-item[data-screen="upload"]');
  await until('the counted tree', 30000, () => enabled(app, '#screen-upload [data-role="upload-start"]'));
  await click(app, '#screen-upload [data-role="upload-start"]');
  if (!again) return;
  await until('the question', 30000, () => enabled(app, 'dialog.confirm[open] [data-role="confirm-yes"]'));
  await click(app, 'dialog.confirm[open] [data-role="confirm-yes"]');
}

test('a finished upload\'s report is saved from the completion view with paths, MD5s and outcomes', async () => {
  const source = join(work, TREE);
  mkdirSync(join(source, '2026'), { recursive: true });
  writeFileSync(join(source, 'receipts.txt'), 'paper, ink\n');
  writeFileSync(join(source, '2026', 'march.pdf'), Buffer.alloc(70_000, 7));
  const csvPath = join(work, 'saved report.csv');
  const htmlPath = join(work, 'saved report.html');
  const answers = join(work, 'dialog-answers.txt');
  // The finished job clears its sources: the second one adds the folder again.
  writeFileSync(answers, `${source}\n${csvPath}\n${htmlPath}\n`);

  const sandbox = await startSandbox({ folder: join(work, 'sandbox'), buildDir, browser: 'auto' });
  addBuildSettings(sandbox, { dialog_answers: answers });
  const app = appFor(sandbox);
  try {
    await app.start();
    await signInFromDriveScreen(app);
    const made = (await app.call('drive_create_folder', null, 'Reports')).value;
    assert.equal(made.success, true);
    await app.call('save_settings', { upload: { skipDuplicateFiles: true } });
    const saved = await app.call('save_config', {
      uploadSources: [source], uploadDestination: made.item.id, uploadDestinationLabel: 'Reports',
    });
    assert.ok(!saved.rejected, saved.rejected);
    await app.send('Page.reload', { ignoreCache: true });
    await briefly(500);
    await until('the page again', 30000, () => app.evaluate('window.carrowen && window.carrowen.ready.then(() => true)'));
    await until('the navigation', 30000, () => enabled(app, '.nav-item[data-screen="upload"]'));

    await uploadFromScreen(app);
    const first = await until('the first upload', 60000, () => summaryOf(app, 'upload'));
    assert.equal(first.success, 'true', first.message);
    await click(app, '#screen-upload [data-role="transfer-done"]');

    // Again, with one new file: the two sent before are skipped as duplicates.
    const added = join(source, 'letter.txt');
    writeFileSync(added, 'Dear office,\n');
    await click(app, '#screen-upload [data-role="upload-add-folder"]');
    await until('the counted tree again', 30000, () => app.evaluate(
      `/3 files/.test(document.querySelector('[data-role="upload-totals"]').textContent)`));
    await uploadFromScreen(app, true);
    await until('the duplicate notice', 60000, () => enabled(app, '#screen-upload [data-role="duplicates-banner"] button'));
    await click(app, '#screen-upload [data-role="duplicates-banner"] button');
    const second = await until('the second upload', 60000, () => summaryOf(app, 'upload'));
    assert.deepEqual(second, { success: 'true', message: 'Uploaded 1 file(s), all verified with Google Drive, skipped 2 duplicate(s)' });

    const summary = '#screen-upload [data-role="transfer-summary"]';
    await until('the report buttons', 30000, () => enabled(app, `${summary} [data-role="report-save"]`));
    await click(app, `${summary} [data-role="report-save"]`);
    await click(app, `${summary} [data-role="report-save-csv"]`);
    await until('the saved CSV', 30000, () => existsSync(csvPath));
    await until('the saved note', 30000, () => app.evaluate(
      `document.querySelector('${summary} [data-role="report-note"]').textContent === 'Saved.'`));
    await click(app, `${summary} [data-role="report-save"]`);
    await click(app, `${summary} [data-role="report-save-html"]`);
    await until('the saved page', 30000, () => existsSync(htmlPath));

    const [header, ...rows] = csvRows(readFileSync(csvPath, 'utf8'));
    assert.deepEqual(header, ['Local path', 'Drive path', 'Link', 'Size (bytes)', 'MD5 here', 'MD5 on Drive', 'Outcome', 'Reason']);
    const byPath = Object.fromEntries(rows.map((r) => [r[0], r]));
    assert.equal(rows.length, 3, JSON.stringify(rows));
    const sent = byPath[added];
    assert.ok(sent, JSON.stringify(rows));
    assert.equal(sent[1], `${TREE}/letter.txt`);
    assert.match(sent[2], /^https:\/\/drive\.google\.com\/file\/d\/[^/]+\/view$/);
    assert.equal(sent[3], '13');
    assert.equal(sent[4], md5(added));
    assert.equal(sent[5], md5(added));
    assert.equal(sent[6], 'verified');
    for (const [file, drivePath] of [[join(source, 'receipts.txt'), `${TREE}/receipts.txt`],
      [join(source, '2026', 'march.pdf'), `${TREE}/2026/march.pdf`]]) {
      const row = byPath[file];
      assert.ok(row, `${file} in ${JSON.stringify(rows)}`);
      assert.equal(row[1], drivePath);
      assert.equal(row[4], md5(file));
      assert.equal(row[5], md5(file));
      assert.equal(row[6], 'skipped as duplicate');
    }
    const page = readFileSync(htmlPath, 'utf8');
    assert.ok(page.includes(md5(added)) && page.includes('letter.txt'), 'the page names the files');
    assert.ok(!/<script/i.test(page), 'the page has no script');

    // History names both reports; both are kept.
    const history = (await app.call('get_history')).value;
    const ids = history.map((e) => e.reportId);
    assert.equal(ids.filter(Boolean).length, 2, JSON.stringify(history));
    assert.deepEqual((await app.call('get_reports', ids)).value, Object.fromEntries(ids.map((id) => [id, true])));

    // The log holds neither the report's names nor its checksums.
    const dataFolder = join(sandbox.folder, 'home', 'Library', 'Application Support', 'Carrowen');
    assert.deepEqual(readdirSync(join(dataFolder, 'reports')).sort(),
      ids.flatMap((id) => [`${id}.csv`, `${id}.html`]).sort());
    const log = readFileSync(join(dataFolder, 'app.log'), 'utf8');
    for (const secret of ['letter.txt', 'receipts', TREE, md5(added), md5(join(source, 'receipts.txt'))])
      assert.ok(!log.includes(secret), `the log must not hold ${secret}`);
  } finally {
    await app.stop();
    sandbox.stop();
    await briefly(100);
  }
});
