// A whole session with distinctive names planted everywhere: the account's address and
// name, the local folder, its files and the destination, the Drive folder and the ids Drive
// gave, and the sign-in's tokens. After sign-in, browsing, an upload, a download and a log
// requested by the dashboard, no file the program wrote in its data folder (but token.json
// and the upload journal, which must hold secrets) and not the log the dashboard received
// may hold any of them. The configuration and the history exist to remember the places a
// job used, so they may hold those places; never a file inside them, the account or a token.
// The verification reports (reports/) exist to name each file a job moved, with its path and
// Drive link, for the person; they may hold names, places and ids, never the account or a
// token, and they are never in a log.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { appFor, click, until } from './cdp_app.mjs';
import { enabled, summaryOf, typeText, pressEnter, briefly, signInFromDriveScreen } from './page_actions.mjs';
import { startSandbox } from '../../tools/sandbox/sandbox.mjs';

const buildDir = process.env.CARROWEN_BUILD_DIR;
const sharedLibraryDir = process.env.CARROWEN_LIBRARY_DIR;
if (!buildDir || !sharedLibraryDir) throw new Error('CARROWEN_BUILD_DIR and CARROWEN_LIBRARY_DIR are needed');

const TIME_SCALE = 10;
const CYCLE_MS = (30 / TIME_SCALE) * 1000;

const work = mkdtempSync(join(tmpdir(), 'carrowen-privacy-Margay-'));
after(() => rmSync(work, { recursive: true, force: true }));

const EMAIL = 'zorilla.planted.account@example.org';
const DISPLAY_NAME = 'Quoll Plantedperson';
const LOCAL_FOLDER = 'Tapir private folder';
const FILES = ['axolotl-secret-notes.txt', 'pangolin private scan.bin', 'Dugong ünïcode létter.md'];
const DRIVE_FOLDER = 'Quokka drive folder';
const DESTINATION = 'Capybara downloads';
// An id Drive does not know: its error answers quote it.
const GHOST_ID = '1GhostPlantedJerboaId0123456789xyz';

// Every file under `root`, as paths relative to it.
function filesUnder(root) {
  const out = [];
  for (const name of readdirSync(root)) {
    const path = join(root, name);
    if (statSync(path).isDirectory()) out.push(...filesUnder(path).map((p) => join(name, p)));
    else out.push(name);
  }
  return out;
}

function findFile(root, wanted) {
  for (const rel of filesUnder(root)) if (rel.endsWith(`/${wanted}`) || rel === wanted) return join(root, rel);
  return null;
}

const control = async (sandbox, method, path) => {
  const answer = await fetch(`${sandbox.dashboardControl}${path}`, method === 'POST' ? { method, body: '' } : {});
  assert.equal(answer.status, 200, `${method} ${path}`);
  return answer.json();
};

async function reloadPage(app) {
  await app.send('Page.reload', { ignoreCache: true });
  await briefly(500);
  await until('the page again', 30000, () => app.evaluate('window.carrowen && window.carrowen.ready.then(() => true)'));
  await until('the navigation', 30000, () => enabled(app, '.nav-item[data-screen="upload"]'));
}

test('no name, path, id, address or token of the session reaches the data folder or a sent log', async () => {
  const source = join(work, LOCAL_FOLDER);
  mkdirSync(source);
  writeFileSync(join(source, FILES[0]), 'nothing to see\n');
  writeFileSync(join(source, FILES[1]), Buffer.alloc(300_000, 9));
  writeFileSync(join(source, FILES[2]), '# letter\n');
  const destination = join(work, DESTINATION);
  mkdirSync(destination);

  const sandbox = await startSandbox({ folder: join(work, 'sandbox'), buildDir, browser: 'auto', email: EMAIL,
    name: DISPLAY_NAME, timeScale: TIME_SCALE });
  assert.ok(sandbox.dashboardControl, 'the sandbox runs a dashboard');
  const app = appFor(sandbox);
  let logContent = '';
  const driveIds = [];
  const fileIds = [];
  try {
    await app.start();

    // Sign in and browse.
    await signInFromDriveScreen(app);
    const made = (await app.call('drive_create_folder', null, DRIVE_FOLDER)).value;
    assert.equal(made.success, true);
    const driveFolder = made.item.id;
    driveIds.push(driveFolder);
    const browsed = (await app.call('drive_list', 'folder', null, null, true, null)).value;
    assert.ok(JSON.stringify(browsed).includes(DRIVE_FOLDER), `browsing shows the new folder: ${JSON.stringify(browsed)}`);
    const searched = (await app.call('drive_list', 'search', null, null, true, 'Quokka')).value;
    assert.ok(JSON.stringify(searched).includes(driveFolder), 'searching finds it');

    // Links to an item Drive does not know, pasted and started: Drive's answers quote the id.
    const ghost = (await app.call('drive_resolve', `https://drive.google.com/drive/folders/${GHOST_ID}`)).value;
    assert.notEqual(ghost?.success, true, JSON.stringify(ghost));
    const ghostStart = (await app.call('start_download', GHOST_ID, destination)).value;
    if (ghostStart?.success) {
      await until('the failed download', 60000, async () =>
        (await app.call('get_transfer_status')).value?.download?.active === false);
    }

    // Upload the planted folder, then download the Drive folder again.
    await app.call('save_config', { uploadSources: [source], uploadDestination: driveFolder,
      uploadDestinationLabel: DRIVE_FOLDER, downloadDestination: destination });
    await reloadPage(app);
    await click(app, '.nav-item[data-screen="upload"]');
    await until('the counted tree', 30000, () => enabled(app, '#screen-upload [data-role="upload-start"]'));
    await click(app, '#screen-upload [data-role="upload-start"]');
    const uploaded = await until('the upload', 120000, () => summaryOf(app, 'upload'));
    assert.equal(uploaded.success, 'true', uploaded.message);
    await click(app, '#screen-upload [data-role="transfer-done"]');

    // The job's folder on Drive is a place; the ids of the files in it are not.
    const idsIn = async (folder) => {
      const listed = (await app.call('drive_list', 'folder', folder, null, true, null)).value;
      return (JSON.stringify(listed).match(/"id":"([^"]+)"/g) ?? []).map((item) => item.slice(6, -1));
    };
    const jobFolders = await idsIn(driveFolder);
    assert.equal(jobFolders.length, 1, 'the upload made its folder on Drive');
    driveIds.push(jobFolders[0]);
    fileIds.push(...await idsIn(jobFolders[0]));
    assert.equal(fileIds.length, FILES.length, 'the uploaded files are listed');

    await click(app, '.nav-item[data-screen="download"]');
    await app.evaluate(`document.querySelector('#screen-download [data-role="download-link"]').focus()`);
    await typeText(app, `https://drive.google.com/drive/folders/${driveFolder}`);
    await pressEnter(app);
    await until('the counted Drive folder', 60000, () => enabled(app, '#screen-download [data-role="download-start"]'));
    await click(app, '#screen-download [data-role="download-start"]');
    const downloaded = await until('the download', 120000, () => summaryOf(app, 'download'));
    assert.equal(downloaded.success, 'true', downloaded.message);

    // The dashboard asks for the log.
    await control(sandbox, 'POST', '/request-log?log_id=777&type=system');
    const { logs } = await until('the submitted log', 4 * CYCLE_MS + 20000, async () => {
      const overview = await control(sandbox, 'GET', '/devices');
      return overview.logs.length ? overview : null;
    });
    logContent = logs[0].content;
    assert.ok(logContent.length > 200, 'the log has content');
  } finally {
    await app.stop();
    sandbox.stop();
    await briefly(100);
  }

  const oauth = readFileSync(join(sandbox.folder, 'oauth.json'), 'utf8');
  const tokens = oauth.match(/"[A-Za-z0-9._\-/]{20,}"/g)?.map((t) => t.slice(1, -1)) ?? [];
  assert.ok(tokens.length > 0, 'the sign-in left tokens to look for');
  const secrets = [EMAIL, 'zorilla', DISPLAY_NAME, 'Quoll', sandbox.settings.oauth_client.installed.client_secret,
    ...tokens, 'upload_id='];
  const fileNames = [...FILES, 'axolotl', 'pangolin', 'Dugong', ...fileIds, GHOST_ID, 'Jerboa'];
  const places = [LOCAL_FOLDER, 'Tapir', DRIVE_FOLDER, 'Quokka', DESTINATION, 'Capybara', 'Margay', ...driveIds];

  const appLog = findFile(join(sandbox.folder, 'home'), 'app.log');
  assert.ok(appLog, 'the program wrote its log');
  const dataFolder = join(appLog, '..');
  const hits = [];
  const search = (where, text, strings) => {
    for (const s of strings) if (s && text.includes(s)) hits.push(`${where} holds "${s}"`);
  };
  const written = filesUnder(dataFolder);
  for (const store of ['app.log', 'settings.json', 'config.json', 'history.json', 'device_id.txt'])
    assert.ok(written.includes(store), `the data folder holds ${store}: ${written.join(', ')}`);
  assert.equal(written.filter((rel) => rel.startsWith('reports/')).length, 4, 'both jobs left their report in two forms');
  for (const rel of written) {
    const name = rel.split('/').pop();
    if (name === 'token.json' || name === 'upload_sessions.json') continue;
    const text = readFileSync(join(dataFolder, rel)).toString('utf8');
    const remembersPlaces = name === 'config.json' || name === 'history.json';
    const namesFiles = rel.startsWith('reports/');
    search(rel, text, namesFiles ? secrets : remembersPlaces ? [...secrets, ...fileNames] : [...secrets, ...fileNames, ...places]);
  }
  search('the log sent to the dashboard', logContent, [...secrets, ...fileNames, ...places]);
  assert.deepEqual(hits, [], `files searched: ${written.join(', ')}`);
});
