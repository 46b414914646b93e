// The sandbox's no-display command on a machine without a desktop session: no session bus,
// no Secret Service. The launcher starts its own keyring, the program signs in against the
// fake Google and lists a folder, the keyring's daemons end with the sandbox, and the
// next start is still signed in.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CarrowenApp, until } from './cdp_app.mjs';
import { DEFAULT_EMAIL, freePort } from '../../tools/sandbox/sandbox.mjs';

const buildDir = process.env.CARROWEN_BUILD_DIR;
if (!buildDir) throw new Error('CARROWEN_BUILD_DIR is needed');
const launcher = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tools', 'sandbox', 'sandbox.mjs');

const folder = mkdtempSync(join(tmpdir(), 'carrowen-sandbox-keyring-'));
after(() => rmSync(folder, { recursive: true, force: true }));
const home = join(folder, 'home');

// A machine without a desktop session: nothing that leads to a session bus.
function bareEnvironment(port) {
  const env = { ...process.env };
  for (const name of ['DBUS_SESSION_BUS_ADDRESS', 'DISPLAY', 'WAYLAND_DISPLAY', 'XDG_RUNTIME_DIR',
    'GNOME_KEYRING_CONTROL', 'CARROWEN_KEYRING_SESSION', 'CARROWEN_TEST_KEYRING']) delete env[name];
  return {
    ...env,
    QT_QPA_PLATFORM: 'offscreen',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --disable-background-networking',
  };
}

// The processes that run with the sandbox's home folder, by command name.
function sandboxProcesses() {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const environ = readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
      if (!environ.includes(`HOME=${home}`)) continue;
      found.push(readFileSync(`/proc/${pid}/comm`, 'latin1').trim());
    } catch {
      // gone meanwhile, or not ours
    }
  }
  return found;
}

async function startSandboxCommand() {
  const port = await freePort();
  const child = spawn(process.execPath, [launcher, '--build', buildDir, '--folder', folder, '--browser', 'auto'], {
    env: bareEnvironment(port),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  try {
    return await CarrowenApp.attach(child, port, { home });
  } catch (error) {
    child.kill('SIGTERM');
    throw error;
  }
}

// The launcher stops the keyring's daemons itself when it is asked to end; a hard kill
// would leave them behind.
async function stopSandbox(app) {
  if (app.process.exitCode === null && app.process.signalCode === null) {
    app.process.kill('SIGTERM');
    await app.waitForExit(30000).catch(() => app.process.kill('SIGKILL'));
  }
  await app.stop();
}

async function closeAndWait(app) {
  await app.call('close_window').catch(() => {});
  const { code } = await app.waitForExit(30000);
  assert.equal(code, 0, `the sandbox ends with its program:\n${app.output}`);
}

test('without a session bus the sandbox brings its own keyring, signs in and keeps the sign-in', async () => {
  let app = await startSandboxCommand();
  try {
    assert.match(app.output, /keyring\s+a private one/, app.output);
    const running = sandboxProcesses();
    assert.ok(running.includes('dbus-daemon'), `a private session bus: ${running}`);
    assert.ok(running.some((name) => name.startsWith('gnome-keyring')), `a private keyring: ${running}`);

    assert.deepEqual(await app.call('get_auth_status'), { value: { connected: false } });
    const signedIn = await app.call('authenticate');
    assert.deepEqual(signedIn, { value: { success: true, email: DEFAULT_EMAIL } }, app.output);

    const root = (await app.call('drive_list', 'folder')).value;
    assert.equal(root.success, true);
    const first = root.items.find((item) => item.type === 'folder' && !item.isShortcut);
    assert.ok(first, 'the seeded My Drive holds folders');
    const inside = (await app.call('drive_list', 'folder', first.id)).value;
    assert.equal(inside.success, true);
    assert.ok(inside.items.length > 0, 'the seeded folder holds items');

    await closeAndWait(app);
    const left = await until('the keyring daemons to end', 10000, () => {
      const now = sandboxProcesses();
      return now.length === 0 ? true : null;
    }).catch(() => sandboxProcesses());
    assert.equal(left, true, `still running after the sandbox ended: ${left}`);

    // The keyring stayed in the sandbox folder, so the kept sign-in opens again.
    app = await startSandboxCommand();
    assert.deepEqual(await app.call('get_auth_status'), { value: { connected: true, email: DEFAULT_EMAIL } });
    await closeAndWait(app);
  } finally {
    await stopSandbox(app);
  }
});
