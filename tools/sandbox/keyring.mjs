// A Secret Service for the sandbox on a machine without a desktop session. The program
// keeps the key of its saved sign-in there and refuses to sign in without one, so when
// none is running the sandbox starts its own: a private D-Bus session bus and GNOME
// Keyring on it, unlocked with an empty password, with the keyring file in a folder of
// the sandbox. Nothing is asked, and both daemons end with the sandbox.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function installed(name, env = process.env) {
  return spawnSync('sh', ['-c', 'command -v "$1"', 'sh', name], { env, stdio: 'ignore' }).status === 0;
}

function secretsOwned(address, env = process.env) {
  const answer = spawnSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus',
    '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], {
    env: { ...env, DBUS_SESSION_BUS_ADDRESS: address }, encoding: 'utf8', timeout: 5000,
  });
  return answer.status === 0 && /boolean true/.test(answer.stdout);
}

// True when the session bus of `env` has a Secret Service on it.
export function secretServiceRunning(env = process.env) {
  return Boolean(env.DBUS_SESSION_BUS_ADDRESS) && installed('dbus-send', env) &&
    secretsOwned(env.DBUS_SESSION_BUS_ADDRESS, env);
}

export function privateKeyringPossible(env = process.env) {
  return ['dbus-daemon', 'dbus-send', 'gnome-keyring-daemon'].every((name) => installed(name, env));
}

function firstLine(stream) {
  return new Promise((done) => {
    const lines = createInterface({ input: stream });
    lines.once('line', (line) => { done(line.trim()); lines.close(); });
    lines.once('close', () => done(''));
  });
}

function stopChild(child) {
  if (child && child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
}

// Starts the bus and the keyring; the keyring file lives under `dataHome`/keyrings.
// Gives { address, stop(), pids }; throws when they cannot be started (after stopping
// what did start).
export async function startPrivateKeyring({ dataHome, env = process.env, deadlineMs = 15000 }) {
  mkdirSync(dataHome, { recursive: true });
  // Short, so the socket path stays within the limit of a Unix socket address.
  const runtime = mkdtempSync(join(tmpdir(), 'carrowen-bus-'));
  const children = [];
  const diagnostics = [];
  const collect = (child, name) => {
    child.on('error', (error) => diagnostics.push(`${name}: ${error.message}\n`));
    child.stderr?.on('data', (d) => diagnostics.push(`${name}: ${d}`));
  };
  let stopped = false;
  const stop = () => {
    if (stopped) return;
    stopped = true;
    process.off('exit', stop);
    for (const child of [...children].reverse()) stopChild(child);
    rmSync(runtime, { recursive: true, force: true });
  };
  // Also when the sandbox ends without reaching its own clean-up.
  process.once('exit', stop);
  try {
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1',
      `--address=unix:path=${join(runtime, 'bus')}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    children.push(bus);
    collect(bus, 'dbus-daemon');
    const address = await Promise.race([firstLine(bus.stdout),
      new Promise((done) => setTimeout(done, deadlineMs, '').unref())]);
    if (!address) throw new Error('the private session bus did not start');

    const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
      env: {
        ...env,
        DBUS_SESSION_BUS_ADDRESS: address,
        XDG_DATA_HOME: dataHome,
        XDG_RUNTIME_DIR: runtime,
      },
      stdio: ['pipe', 'ignore', 'pipe'],
    });
    children.push(keyring);
    collect(keyring, 'gnome-keyring-daemon');
    // The empty password: it creates the keyring on the first run and unlocks it later.
    keyring.stdin.end('\n');

    const deadline = Date.now() + deadlineMs;
    while (!secretsOwned(address, env)) {
      if (keyring.exitCode !== null || keyring.signalCode !== null) throw new Error('GNOME Keyring ended early');
      if (Date.now() > deadline) throw new Error('GNOME Keyring did not come up on the private bus');
      await sleep(100);
    }
    for (const child of children) child.stderr?.removeAllListeners('data').resume();
    return { address, stop, pids: children.map((child) => child.pid) };
  } catch (error) {
    stop();
    const detail = diagnostics.join('').trim();
    throw new Error(`${error.message}${detail ? `\n${detail}` : ''}`);
  }
}
