// The whole macOS update path on this machine: the sandbox's fake dashboard offers a
// version, the real program downloads it and hands over to updater.app with `open`, and
// the real updater swaps the test bundle and starts it again. A development build acts as
// macOS when its build_settings.json says "update_system": "mac"; every macOS command
// (open, ditto, codesign, xattr, defaults) is a stand-in first on PATH that records its
// arguments.
//
// The program runs with a time scale, so its 30-second update checks come every 3 seconds
// and the forced countdown takes half a second.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { CarrowenApp, until } from './cdp_app.mjs';
import { mouseClick } from './page_actions.mjs';
import { addBuildSettings, startSandbox } from '../../tools/sandbox/sandbox.mjs';

const buildDir = process.env.CARROWEN_BUILD_DIR;
const libraryDir = process.env.CARROWEN_LIBRARY_DIR;
if (!buildDir || !libraryDir) throw new Error('CARROWEN_BUILD_DIR and CARROWEN_LIBRARY_DIR are needed');

const TIME_SCALE = 10;
const CYCLE_MS = (30 / TIME_SCALE) * 1000;

const work = mkdtempSync(join(tmpdir(), 'carrowen-handover-'));
after(() => rmSync(work, { recursive: true, force: true }));

// --- Stand-ins for the macOS commands -------------------------------------------------

const standIns = join(work, 'stand-ins');
const callsLog = join(standIns, 'calls.log');

// Records "name<US>arg<US>arg..." as one line per call.
const recorder = (name) => `#!/bin/sh
printf '%s' '${name}' >> '${callsLog}'
for a in "$@"; do printf '\\037%s' "$a" >> '${callsLog}'; done
printf '\\n' >> '${callsLog}'
`;

function writeScript(path, text) {
  writeFileSync(path, text);
  chmodSync(path, 0o755);
}

function layOutStandIns() {
  mkdirSync(standIns, { recursive: true });
  // `open` only records: the test starts the updater itself, as the system would.
  for (const name of ['open', 'xattr', 'defaults']) writeScript(join(standIns, name), recorder(name));
  // `ditto -x -k ARCHIVE DEST` unpacks the new version the test prepared, whatever the
  // served file holds.
  writeScript(join(standIns, 'ditto'), `${recorder('ditto')}mkdir -p "$4" && cp -a "$CARROWEN_TEST_NEW_VERSION"/. "$4"/\n`);
  // What codesign would find out from the bundle: Contents/signature and Contents/team.
  writeScript(join(standIns, 'codesign'), `${recorder('codesign')}
if [ "$1" = --verify ]; then
  for a in "$@"; do app="$a"; done
  grep -q invalid "$app/Contents/signature" 2>/dev/null && { echo "$app: invalid signature" >&2; exit 1; }
  wanted=$(printf '%s' "$4" | sed -n 's/.*subject.OU\\] = "\\([^"]*\\)".*/\\1/p')
  [ "$(cat "$app/Contents/team" 2>/dev/null)" = "$wanted" ] || { echo "$app: test requirement not satisfied" >&2; exit 3; }
  exit 0
fi
echo "Executable=$3/Contents/MacOS/x" >&2
echo "Authority=Developer ID Application" >&2
echo "TeamIdentifier=$(cat "$3/Contents/team")" >&2
`);
}

function calls(name) {
  if (!existsSync(callsLog)) return [];
  return readFileSync(callsLog, 'utf8').split('\n').filter(Boolean).map((line) => line.split('\x1f'))
    .filter((call) => call[0] === name);
}

// --- A test bundle ----------------------------------------------------------------------

const started = join(work, 'started.txt');

// <parent>/Carrowen.app holding `version`, signed by TEAM1; its program notes its version
// in the file CARROWEN_TEST_STARTED names.
function makeBundle(parent, version) {
  const app = join(parent, 'Carrowen.app');
  const contents = join(app, 'Contents');
  mkdirSync(join(contents, 'MacOS'), { recursive: true });
  mkdirSync(join(contents, 'Resources'), { recursive: true });
  writeScript(join(contents, 'MacOS', 'Carrowen'),
    `#!/bin/sh\n[ -n "$CARROWEN_TEST_STARTED" ] && echo '${version}' >> "$CARROWEN_TEST_STARTED"\nexit 0\n`);
  writeFileSync(join(contents, 'version.txt'), version);
  writeFileSync(join(contents, 'Info.plist'), `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>CFBundleShortVersionString</key>
  <string>${version}</string>
</dict>
</plist>
`);
  writeFileSync(join(contents, 'team'), 'TEAM1');
  writeFileSync(join(contents, 'signature'), 'valid');
  writeFileSync(join(contents, 'Resources', 'r0.txt'), `${version} resource`);
  const updater = join(contents, 'Helpers', 'updater.app', 'Contents', 'MacOS');
  mkdirSync(updater, { recursive: true });
  writeScript(join(updater, 'updater'), '#!/bin/sh\n');
  return app;
}

// --- The program ------------------------------------------------------------------------

const control = async (sandbox, method, path) => {
  const answer = await fetch(`${sandbox.dashboardControl}${path}`, method === 'POST' ? { method, body: '' } : {});
  assert.equal(answer.status, 200, `${method} ${path}`);
  return answer.json();
};

function programFor(sandbox) {
  const { HOME, ...env } = sandbox.env;
  return new CarrowenApp(sandbox.program, {
    home: HOME,
    env: { ...env, LD_LIBRARY_PATH: libraryDir, PATH: `${standIns}${delimiter}${env.PATH}` },
  });
}

const readRecord = (dataDir) => JSON.parse(readFileSync(join(dataDir, 'pending_update.json'), 'utf8'));

// Every text the countdown banner shows, as the page shows it: the program ends right
// after the countdown, so they are sent as console messages while the page still runs.
async function watchCountdown(app) {
  const shown = [];
  app.ws.on('message', (data) => {
    const message = JSON.parse(data);
    if (message.method !== 'Runtime.consoleAPICalled') return;
    const [first, second] = message.params.args;
    if (first?.value === 'countdown-shown') shown.push(second?.value);
  });
  await app.send('Runtime.enable');
  await app.evaluate(`(() => {
    const banner = document.querySelector('[data-role="update-countdown"]');
    new MutationObserver(() => {
      if (!banner.hidden) console.log('countdown-shown', banner.textContent);
    }).observe(banner, { childList: true, characterData: true, subtree: true, attributes: true });
    return true;
  })()`);
  return shown;
}

test('an offered update is handed to updater.app, which swaps the bundle and starts it again', async () => {
  layOutStandIns();
  const bundle = makeBundle(join(work, 'Applications'), '1.0.2');
  const updaterApp = join(bundle, 'Contents', 'Helpers', 'updater.app');
  const folder = join(work, 'sandbox');
  const sandbox = await startSandbox({ folder, buildDir, browser: 'auto', timeScale: TIME_SCALE });
  try {
    assert.ok(sandbox.dashboardControl, 'the sandbox runs a dashboard');
    addBuildSettings(sandbox, { update_system: 'mac', app_bundle_path: bundle });

    // (a) An optional update, installed from the page's dialog.
    await control(sandbox, 'POST', '/offer-update?version=9.9.9');
    let app = programFor(sandbox);
    const dataDir = app.dataDir;
    try {
      await app.start();
      await until('the update dialog', 4 * CYCLE_MS + 30000, () =>
        app.evaluate(`!!document.querySelector('dialog[data-role="update-offer"][open]')`));
      assert.equal(await app.evaluate(`document.querySelector('#update-title').textContent`), 'Update to 9.9.9');
      await mouseClick(app, 'dialog[data-role="update-offer"] [data-role="update-install"]');
      const exit = await app.waitForExit(30000);
      assert.deepEqual(exit, { code: 0, signal: null }, app.output);
    } finally {
      await app.stop();
    }
    assert.deepEqual(calls('open'), [['open', updaterApp]]);
    const optional = readRecord(dataDir);
    assert.deepEqual(Object.keys(optional), ['version', 'path', 'platform', 'main_exe_path', 'handovers']);
    assert.equal(optional.version, '9.9.9');
    // Our own name, in a fresh folder of its own under the data folder.
    assert.match(optional.path, new RegExp(`^${join(dataDir, 'updates').replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}/[0-9a-f]{16}/Carrowen-update\\.zip$`));
    assert.equal(optional.main_exe_path, bundle);
    assert.equal(optional.handovers, 1);
    assert.equal(statSync(optional.path).size, 256 * 1024);
    const fetched = (await control(sandbox, 'GET', '/received')).filter((r) => r.path.startsWith('/files/'));
    assert.deepEqual(fetched.map((r) => r.path), ['/files/Carrowen-9.9.9.zip'], 'downloaded once');

    // (b) A forced update: the page counts down and the program hands over by itself.
    await control(sandbox, 'POST', '/withdraw-update');
    app = programFor(sandbox);
    try {
      await app.start();
      const shown = await watchCountdown(app);
      await control(sandbox, 'POST', '/offer-update?version=9.9.10&forced=1');
      const exit = await app.waitForExit(4 * CYCLE_MS + 30000);
      assert.deepEqual(exit, { code: 0, signal: null }, app.output);
      assert.match(shown[0] ?? '', /Carrowen 9\.9\.10 installs in 5 seconds/, 'the countdown starts at 5');
      assert.ok(shown.every((text) => text.includes('9.9.10')), shown.join(' | '));
      assert.ok(new Set(shown).size >= 2, `the countdown ran: ${shown.join(' | ')}`);
    } finally {
      await app.stop();
    }
    assert.deepEqual(calls('open'), [['open', updaterApp], ['open', updaterApp]]);
    const forced = readRecord(dataDir);
    assert.equal(forced.version, '9.9.10');
    assert.equal(forced.is_forced, true);
    assert.equal(forced.handovers, 1, 'a new version starts its count afresh');
    assert.equal(forced.main_exe_path, bundle);

    // (c) The real updater against that record: it swaps in the new version and starts it.
    const newVersion = join(work, 'new-version');
    makeBundle(newVersion, '9.9.10');
    const updater = spawn(join(buildDir, 'updater', 'updater'), [], {
      env: {
        ...process.env,
        HOME: sandbox.env.HOME,
        PATH: `${standIns}${delimiter}${process.env.PATH}`,
        LD_LIBRARY_PATH: libraryDir,
        QT_QPA_PLATFORM: 'offscreen',
        QTWEBENGINE_DISABLE_SANDBOX: '1',
        QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --disable-background-networking',
        CARROWEN_TEST_STARTED: started,
        CARROWEN_TEST_NEW_VERSION: newVersion,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    updater.stdout.on('data', (d) => { output += d; });
    updater.stderr.on('data', (d) => { output += d; });
    const ended = new Promise((done) => updater.once('exit', (code, signal) => done({ code, signal })));
    let timer;
    const late = new Promise((done) => { timer = setTimeout(done, 60000, null); });
    const result = await Promise.race([ended, late]);
    clearTimeout(timer);
    if (!result) updater.kill('SIGKILL');
    assert.deepEqual(result, { code: 0, signal: null }, output);

    assert.equal(readFileSync(join(bundle, 'Contents', 'version.txt'), 'utf8'), '9.9.10');
    assert.equal(existsSync(join(dataDir, 'pending_update.json')), false);
    assert.equal(existsSync(forced.path), false, 'the downloaded file is removed');
    const dittos = calls('ditto');
    assert.equal(dittos.length, 1);
    assert.deepEqual(dittos[0].slice(0, 4), ['ditto', '-x', '-k', forced.path]);
    assert.ok(calls('codesign').some((c) => c[1] === '--verify'), 'the new bundle was verified');
    const relaunched = await until('the relaunch', 30000, () =>
      existsSync(started) && readFileSync(started, 'utf8'));
    assert.equal(relaunched, '9.9.10\n');
    const log = readFileSync(join(dataDir, 'app.log'), 'utf8');
    assert.match(log, /Carrowen\.updater: Installed version "9\.9\.10"/);
  } finally {
    sandbox.stop();
  }
});
