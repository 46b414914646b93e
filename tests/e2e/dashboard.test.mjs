// The real program on the sandbox and its fake dashboard: the device reports in, a log
// request is answered at the next check with a log that holds none of the names, paths,
// ids or secrets the session went through, and a block stops a running upload and a
// running download, which the page shows, until the unblock.
//
// The program runs with a time scale, so its 30-second cycles take 3 seconds; the fake
// Drive answers slowly, so the transfers are still running when the block arrives.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { CarrowenApp, appFor, click, until } from './cdp_app.mjs';
import { enabled, briefly, signInFromDriveScreen } from './page_actions.mjs';
import { DEFAULT_EMAIL, startSandbox } from '../../tools/sandbox/sandbox.mjs';

const buildDir = process.env.CARROWEN_BUILD_DIR;
const sharedLibraryDir = process.env.CARROWEN_LIBRARY_DIR;
if (!buildDir || !sharedLibraryDir) throw new Error('CARROWEN_BUILD_DIR and CARROWEN_LIBRARY_DIR are needed');

const dashboardCommand = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tools', 'sandbox', 'dashboard.mjs');
const runDashboardCommand = (folder, command) => {
  const run = spawnSync(process.execPath, [dashboardCommand, '--folder', folder, command], { encoding: 'utf8', timeout: 20000 });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout;
};

const TIME_SCALE = 10;
const CYCLE_MS = (30 / TIME_SCALE) * 1000;

const work = mkdtempSync(join(tmpdir(), 'carrowen-dashboard-'));
after(() => rmSync(work, { recursive: true, force: true }));

// Names that must never reach the dashboard.
const PLANTED_FOLDER = 'Walrus planted folder';
const PLANTED_FILES = ['narwhal-secret-notes.txt', 'okapi private scan.bin'];
const PLANTED_DRIVE_FOLDER = 'Quetzal drive folder';

const control = async (sandbox, method, path) => {
  const answer = await fetch(`${sandbox.dashboardControl}${path}`, method === 'POST' ? { method, body: '' } : {});
  assert.equal(answer.status, 200, `${method} ${path}`);
  return answer.json();
};

const textOf = (app, selector) => app.evaluate(`(() => {
  const element = document.querySelector(${JSON.stringify(selector)});
  return element && !element.hidden ? element.textContent : null;
})()`);

const summaryOf = (app, screen) => app.evaluate(`(() => {
  const s = document.querySelector('#screen-${screen} [data-role="transfer-summary"]');
  if (!s || s.hidden) return null;
  return { success: s.dataset.success, message: s.querySelector('[data-role="summary-message"]').textContent };
})()`);

async function reloadPage(app) {
  await app.send('Page.reload', { ignoreCache: true });
  await briefly(500);
  await until('the page again', 30000, () => app.evaluate('window.carrowen && window.carrowen.ready.then(() => true)'));
  await until('the navigation', 30000, () => enabled(app, '.nav-item[data-screen="upload"]'));
}

async function typeLink(app, link) {
  await app.evaluate(`document.querySelector('#screen-download [data-role="download-link"]').focus()`);
  await app.send('Input.insertText', { text: link });
  for (const type of ['keyDown', 'keyUp']) {
    await app.send('Input.dispatchKeyEvent', {
      type, key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13,
      ...(type === 'keyDown' ? { text: '\r' } : {}),
    });
  }
}

const transferActive = async (app, direction) => (await app.call('get_transfer_status')).value?.[direction]?.active === true;

test('reports in, sends a scrubbed log on request, and a block stops both transfers until lifted', async () => {
  const planted = join(work, PLANTED_FOLDER);
  mkdirSync(planted);
  writeFileSync(join(planted, PLANTED_FILES[0]), 'nothing to see\n');
  writeFileSync(join(planted, PLANTED_FILES[1]), Buffer.alloc(200_000, 7));
  const many = join(work, 'many');
  mkdirSync(many);
  for (let i = 0; i < 40; i++) writeFileSync(join(many, `part ${i}.txt`), `part ${i}\n`);
  const destination = join(work, 'downloaded');
  mkdirSync(destination);

  const sandbox = await startSandbox({ folder: join(work, 'sandbox'), buildDir, browser: 'auto',
    timeScale: TIME_SCALE, slowTransfers: 1 });
  assert.ok(sandbox.dashboardControl, 'the sandbox runs a dashboard');
  const app = appFor(sandbox);
  try {
    await app.start();

    // Reported in with the fields the dashboard needs and nothing else.
    const { devices } = await until('the first status report', 30000, async () => {
      const overview = await control(sandbox, 'GET', '/devices');
      return overview.devices.length ? overview : null;
    });
    assert.equal(devices.length, 1);
    const { reports, ...device } = devices[0];
    assert.ok(reports >= 1);
    assert.deepEqual(Object.keys(device).filter((k) => k !== 'device_name').sort(),
      ['app_id', 'device_id', 'ip_address', 'mac_address', 'status', 'version']);
    assert.equal(device.app_id, sandbox.settings.dashboard_app_id);
    assert.match(device.device_id, /^[0-9a-f]{12}4[0-9a-f]$/);
    assert.equal(device.status, 'online');
    assert.equal(device.ip_address, '203.0.113.7');
    assert.match(device.mac_address, /^([0-9A-F]{2}:){5}[0-9A-F]{2}$/);
    assert.equal((await app.call('get_block_status')).value, false);

    // Sign in, and send the planted tree up into a Drive folder of a planted name.
    await signInFromDriveScreen(app);
    const made = (await app.call('drive_create_folder', null, PLANTED_DRIVE_FOLDER)).value;
    assert.equal(made.success, true);
    const driveFolder = made.item.id;
    await app.call('save_config', { uploadSources: [planted], uploadDestination: driveFolder,
      uploadDestinationLabel: PLANTED_DRIVE_FOLDER, downloadDestination: destination });
    await reloadPage(app);
    await click(app, '.nav-item[data-screen="upload"]');
    await until('the counted tree', 30000, () => enabled(app, '#screen-upload [data-role="upload-start"]'));
    await click(app, '#screen-upload [data-role="upload-start"]');
    const uploaded = await until('the planted upload', 120000, () => summaryOf(app, 'upload'));
    assert.equal(uploaded.success, 'true', uploaded.message);

    // A log request is answered within a cycle, by a log that names none of it.
    await control(sandbox, 'POST', '/request-log?log_id=4242&type=system');
    const requestedAt = Date.now();
    const { logs } = await until('the submitted log', 4 * CYCLE_MS + 20000, async () => {
      const overview = await control(sandbox, 'GET', '/devices');
      return overview.logs.length ? overview : null;
    });
    assert.ok(Date.now() - requestedAt < 2 * CYCLE_MS + 10000, 'answered at the next check');
    assert.equal(logs.length, 1);
    assert.equal(logs[0].log_id, 4242);
    assert.equal(logs[0].type, 'system');
    assert.equal(logs[0].device_id, device.device_id);
    const content = logs[0].content;
    assert.ok(content.length > 200, 'the log has content');
    const oauth = JSON.parse(readFileSync(join(sandbox.folder, 'oauth.json'), 'utf8'));
    const tokens = JSON.stringify(oauth).match(/"[A-Za-z0-9._\-/]{20,}"/g)?.map((t) => t.slice(1, -1)) ?? [];
    const secrets = [PLANTED_FOLDER, 'Walrus', 'narwhal', 'okapi', 'Quetzal', driveFolder, work, DEFAULT_EMAIL,
      sandbox.settings.oauth_client.installed.client_secret, 'upload_id=', ...tokens];
    for (const secret of secrets) assert.ok(!content.includes(secret), `the log holds ${secret}`);

    // What a newcomer sees of it: the sandbox's command and the dashboard's page.
    assert.match(runDashboardCommand(sandbox.folder, 'list'), new RegExp(`not blocked\\n  ${device.device_id}  `));
    assert.match(runDashboardCommand(sandbox.folder, 'logs'), /^--- log 4242 \(system\) from /);
    const page = await fetch(sandbox.dashboardControl);
    assert.match(await page.text(), /<h1>Fake dashboard<\/h1>/);

    // A slow download of the planted Drive folder and a slow upload of many files, both running.
    await app.call('save_config', { uploadSources: [many] });
    await click(app, '#screen-upload [data-role="transfer-done"]');
    await reloadPage(app);
    await click(app, '.nav-item[data-screen="download"]');
    await typeLink(app, `https://drive.google.com/drive/folders/${driveFolder}`);
    await until('the counted Drive folder', 60000, () => enabled(app, '#screen-download [data-role="download-start"]'));
    await click(app, '#screen-download [data-role="download-start"]');
    await until('the running download', 30000, () => transferActive(app, 'download'));
    await click(app, '.nav-item[data-screen="upload"]');
    await until('the counted files', 30000, () => enabled(app, '#screen-upload [data-role="upload-start"]'));
    await click(app, '#screen-upload [data-role="upload-start"]');
    await until('the running upload', 30000, () => transferActive(app, 'upload'));

    await control(sandbox, 'POST', '/block');
    for (const screen of ['upload', 'download']) {
      const ended = await until(`the ${screen} to stop`, 4 * CYCLE_MS + 30000, () => summaryOf(app, screen));
      assert.equal(ended.success, 'false', `${screen}: ${ended.message}`);
      assert.equal(await textOf(app, `[data-role="${screen}-blocked"]`),
        `This device was blocked by Carrowen’s maker, so the running ${screen} was stopped. ` +
        `No ${screen} can start until the block is lifted.`);
    }
    assert.equal(await transferActive(app, 'upload'), false);
    assert.equal(await transferActive(app, 'download'), false);
    assert.equal((await app.call('get_block_status')).value, true);
    await click(app, '#screen-upload [data-role="transfer-done"]');
    assert.equal(await app.evaluate(`document.querySelector('#screen-upload [data-role="upload-start"]').disabled`), true);

    // A reload while blocked asks the program and still refuses.
    await reloadPage(app);
    await until('the notice after a reload', 30000, () => textOf(app, '[data-role="upload-blocked"]'));

    await control(sandbox, 'POST', '/unblock');
    await until('the unblock', 4 * CYCLE_MS + 30000, async () => (await textOf(app, '[data-role="upload-blocked"]')) === null);
    assert.equal((await app.call('get_block_status')).value, false);
    await until('the start button again', 30000, () => enabled(app, '#screen-upload [data-role="upload-start"]'));
  } finally {
    await app.stop();
    sandbox.stop();
    await briefly(100);
  }
});
