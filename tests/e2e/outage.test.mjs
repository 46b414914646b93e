// Drive out of reach for minutes while a folder goes up and again while it comes back,
// through the real window: each job shows the "Waiting for the network" banner, carries on
// by itself once Drive answers again, and ends with every file verified and none failed.
//
// The program runs with its clock sped up (time_scale), so a few seconds of outage here
// are minutes to it: its probes of Drive grow from 2 s towards a minute as they would in a
// night of flaky Wi-Fi. The sandbox's Drive answers slowly (--slow-transfers), so the jobs
// are still under way when the outage begins.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { appFor, click, until } from './cdp_app.mjs';
import { enabled, summaryOf, pressEnter, briefly, signInFromDriveScreen } from './page_actions.mjs';
import { startSandbox } from '../../tools/sandbox/sandbox.mjs';

const buildDir = process.env.CARROWEN_BUILD_DIR;
const sharedLibraryDir = process.env.CARROWEN_LIBRARY_DIR;
if (!buildDir || !sharedLibraryDir) throw new Error('CARROWEN_BUILD_DIR and CARROWEN_LIBRARY_DIR are needed');

const work = mkdtempSync(join(tmpdir(), 'carrowen-outage-'));
after(() => rmSync(work, { recursive: true, force: true }));

const TREE = 'Night backup';
const FILES = 6;
const TIME_SCALE = 30;
const OUTAGE_SECONDS = 6;  // three minutes to the program

const bytes = (n, seed) => Buffer.from(Array.from({ length: n }, (_, i) => (i * 29 + seed + (i >> 9)) & 0xff));

function makeTree(root) {
  mkdirSync(root, { recursive: true });
  for (let i = 0; i < FILES; ++i) writeFileSync(join(root, `part ${i}.bin`), bytes(40_000 + 1000 * i, i));
}

// Records every network event the page is sent, and whether the screen's banner showed
// right after it, beside the page's own handling.
const watchNetworkEvents = (app) => app.evaluate(`(() => {
  window.seenNetwork = [];
  for (const name of ['onNetworkWait', 'onNetworkResumed']) {
    const handle = window[name];
    window[name] = (...args) => {
      const result = handle(...args);
      const banner = document.querySelector('#screen-' + args[0] + ' [data-role="network-banner"]');
      window.seenNetwork.push({ name, args, bannerShown: !!banner && !banner.hidden });
      return result;
    };
  }
  return true;
})()`);

const networkEvents = (app, direction) =>
  app.evaluate(`window.seenNetwork.filter((e) => e.args[0] === ${JSON.stringify(direction)})`);

const bannerShown = (app, screen) => app.evaluate(`(() => {
  const banner = document.querySelector('#screen-${screen} [data-role="network-banner"]');
  return !!banner && !banner.hidden;
})()`);

// While `screen`'s job runs: Drive goes away, the banner must show, and it must go again.
async function outageDuring(app, sandbox, screen) {
  await sandbox.driveOutage(OUTAGE_SECONDS);
  await until(`the ${screen} banner`, OUTAGE_SECONDS * 1000, () => bannerShown(app, screen));
  await until(`the ${screen} banner to go`, 60000, async () => !(await bannerShown(app, screen)));
}

function assertOneWait(events, direction) {
  const waits = events.filter((e) => e.name === 'onNetworkWait');
  const resumed = events.filter((e) => e.name === 'onNetworkResumed');
  assert.ok(waits.length >= 2, `${direction}: probes of growing pauses ${JSON.stringify(waits)}`);
  assert.deepEqual(waits[0].args, [direction, 2]);
  assert.ok(waits.every((e) => e.bannerShown), `${direction}: the banner showed with each try`);
  assert.equal(resumed.length, 1, `${direction}: told once that the network is back`);
}

test('an outage of minutes during an upload and a download: both wait with the banner and end verified', async () => {
  const source = join(work, TREE);
  const destination = join(work, 'downloaded');
  mkdirSync(destination);
  makeTree(source);

  const sandbox = await startSandbox({ folder: join(work, 'sandbox'), buildDir, browser: 'auto',
    timeScale: TIME_SCALE, slowTransfers: 0.3 });
  const app = appFor(sandbox);
  try {
    await app.start();
    await signInFromDriveScreen(app);

    const made = (await app.call('drive_create_folder', null, 'Outage')).value;
    assert.equal(made.success, true);
    const saved = await app.call('save_config', {
      uploadSources: [source], uploadDestination: made.item.id, uploadDestinationLabel: 'Outage',
      downloadDestination: destination,
    });
    assert.ok(!saved.rejected, saved.rejected);
    await app.send('Page.reload', { ignoreCache: true });
    await briefly(500);
    await until('the page again', 30000, () => app.evaluate('window.carrowen && window.carrowen.ready.then(() => true)'));
    await watchNetworkEvents(app);

    // Up.
    await until('the navigation', 30000, () => enabled(app, '.nav-item[data-screen="upload"]'));
    await click(app, '.nav-item[data-screen="upload"]');
    await until('the counted tree', 30000, () => enabled(app, '#screen-upload [data-role="upload-start"]'));
    await click(app, '#screen-upload [data-role="upload-start"]');
    await outageDuring(app, sandbox, 'upload');
    const uploaded = await until('the upload to finish', 120000, () => summaryOf(app, 'upload'));
    assert.deepEqual(uploaded, { success: 'true', message: `Uploaded ${FILES} file(s), all verified with Google Drive` });
    assertOneWait(await networkEvents(app, 'upload'), 'upload');

    const top = (await app.call('drive_list', 'folder', made.item.id)).value.items;
    assert.deepEqual(top.map((i) => i.name), [TREE]);
    const inside = (await app.call('drive_list', 'folder', top[0].id)).value.items;
    assert.equal(inside.length, FILES, 'one copy of each file on Drive');

    // And down again.
    await click(app, '.nav-item[data-screen="download"]');
    await app.evaluate(`(() => {
      const field = document.querySelector('#screen-download [data-role="download-link"]');
      field.focus();
      field.select();
      return true;
    })()`);
    await app.send('Input.insertText', { text: `https://drive.google.com/drive/folders/${top[0].id}` });
    await pressEnter(app);
    await until('the counted Drive folder', 60000, () => enabled(app, '#screen-download [data-role="download-start"]'));
    await click(app, '#screen-download [data-role="download-start"]');
    await outageDuring(app, sandbox, 'download');
    const downloaded = await until('the download to finish', 120000, () => summaryOf(app, 'download'));
    assert.deepEqual(downloaded, { success: 'true', message: `Downloaded ${FILES} file(s), all verified with Google Drive` });
    assertOneWait(await networkEvents(app, 'download'), 'download');

    const back = join(destination, TREE);
    assert.deepEqual(readdirSync(back).sort(), readdirSync(source).sort(), 'no .part or stray file left');
    for (const name of readdirSync(source))
      assert.ok(readFileSync(join(back, name)).equals(readFileSync(join(source, name))), `${name} came back the same`);

    const history = (await app.call('get_history')).value;
    for (const direction of ['upload', 'download']) {
      const record = history.find((e) => e.direction === direction);
      assert.ok(record, JSON.stringify(history));
      assert.equal(record.status, 'completed');
      assert.equal(record.failedCount, 0);
      assert.equal(record.verifiedCount, FILES);
    }
  } finally {
    await app.stop();
    sandbox.stop();
    await briefly(100);
  }
});
