#!/usr/bin/env node
// The local Drive sandbox: starts the fake Google sign-in and Drive (fake_google) with its
// content in a folder of the person's choice, lays out a copy of the built program that
// points at them, and starts it. Everything listens on 127.0.0.1.
//
// The program keeps its data under a home folder of the sandbox's own, so a sandbox
// sign-in never replaces the real one. Sign-in opens the consent page in the system
// browser; without a browser the opener in opener/ answers it by itself.
//
// The maker's dashboard runs in the same fake_google (--dashboard), so the program reports
// in and can be asked for its log or blocked: see dashboard.mjs.
//
// Also used as a module by the end-to-end tests: startSandbox() does everything except
// starting the program.
import { spawn, spawnSync } from 'node:child_process';
import {
  copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync, renameSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { homedir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { privateKeyringPossible, secretServiceRunning, startPrivateKeyring } from './keyring.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repository = resolve(here, '..', '..');

export const DEFAULT_EMAIL = 'pat.example@gmail.com';
export const DEFAULT_NAME = 'Pat Example';

export function defaultSandboxFolder() {
  const data = process.env.XDG_DATA_HOME || join(homedir(), '.local', 'share');
  return join(data, 'carrowen-sandbox');
}

export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

function portIsFree(port) {
  return new Promise((done) => {
    const server = createServer();
    server.once('error', () => done(false));
    server.listen(port, '127.0.0.1', () => server.close(() => done(true)));
  });
}

function readJson(path, fallback) {
  try {
    return JSON.parse(readFileSync(path, 'utf8'));
  } catch {
    return fallback;
  }
}

function writeJson(path, value) {
  writeFileSync(`${path}.tmp`, `${JSON.stringify(value, null, 2)}\n`);
  renameSync(`${path}.tmp`, path);
}

// The saved sign-in names the token address, so the servers keep their ports across runs
// while they are free.
async function choosePorts(stateFile) {
  const saved = readJson(stateFile, {});
  const ports = {};
  for (const name of ['oauth', 'drive', 'dashboard']) {
    const previous = saved.ports?.[name];
    ports[name] = Number.isInteger(previous) && (await portIsFree(previous)) ? previous : await freePort();
  }
  writeJson(stateFile, { ...saved, ports });
  return ports;
}

// Starts fake_google with `args`; `ready` gives its first line: the oauth_client record and
// the google_api_root. It serves until its standard input closes.
// `ask(line)` sends a line to its standard input and gives the JSON line it answers
// (see fake_google_main.cpp: "outage SECONDS" makes Drive unreachable for that long).
export function startFakeGoogle(binary, args) {
  const child = spawn(binary, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const ready = new Promise((done, fail) => {
    lines.once('line', (line) => {
      try {
        done(JSON.parse(line));
      } catch (error) {
        fail(new Error(`fake Google answered something unexpected: ${line}`));
      }
      lines.on('line', (answer) => waiting.shift()?.(answer));
    });
    child.once('exit', (code) => fail(new Error(`fake Google ended early (exit code ${code})`)));
    child.once('error', fail);
  });
  const ask = async (line) => {
    await ready;
    const answer = new Promise((done) => waiting.push(done));
    child.stdin.write(`${line}\n`);
    return JSON.parse(await answer);
  };
  return { child, ready, ask };
}

// The program reads build_settings.json and oauth_client.json beside itself, so it runs
// as a copy in a folder of its own that shares the built page of `appDir`.
export function layOutProgram(folder, appDir, settings) {
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  const program = join(folder, 'carrowen');
  copyFileSync(join(appDir, 'carrowen'), program);
  symlinkSync(join(appDir, 'web'), join(folder, 'web'));
  if (existsSync(join(appDir, 'ICON.ico'))) copyFileSync(join(appDir, 'ICON.ico'), join(folder, 'ICON.ico'));
  const buildSettings = {
    google_api_root: settings.google_api_root,
    dashboard_app_id: settings.dashboard_app_id ?? '',
    server_url: settings.server_url ?? '',
    website: 'https://carrowen.example',
  };
  if (settings.ip_echo_url) buildSettings.ip_echo_url = settings.ip_echo_url;
  // Read by development builds only: shortens the program's waits (the dashboard's 30 s cycle).
  if (settings.time_scale) buildSettings.time_scale = settings.time_scale;
  writeJson(join(folder, 'build_settings.json'), buildSettings);
  writeJson(join(folder, 'oauth_client.json'), settings.oauth_client);
  return program;
}

// Adds keys to the laid-out program's build_settings.json (development-only ones such as
// dialog_answers or update_system, for end-to-end tests).
export function addBuildSettings(sandbox, extra) {
  const file = join(dirname(sandbox.program), 'build_settings.json');
  const settings = JSON.parse(readFileSync(file, 'utf8'));
  writeJson(file, { ...settings, ...extra });
}

function whichAll(name, path = process.env.PATH ?? '') {
  return path.split(delimiter).filter(Boolean).map((dir) => join(dir, name)).filter((file) => existsSync(file));
}

// A browser a person can use: a display, and a default browser or a known one installed.
export function systemBrowserAvailable(env = process.env) {
  if (!env.DISPLAY && !env.WAYLAND_DISPLAY) return false;
  if (whichAll('xdg-open', env.PATH).length === 0) return false;
  if (env.BROWSER) return true;
  const chosen = spawnSync('xdg-settings', ['get', 'default-web-browser'], { encoding: 'utf8', env });
  if (chosen.status === 0 && chosen.stdout.trim()) return true;
  const known = ['firefox', 'firefox-esr', 'chromium', 'chromium-browser', 'google-chrome', 'epiphany-browser',
    'konqueror', 'falkon'];
  return known.some((name) => whichAll(name, env.PATH).length > 0);
}

// Starts the fake servers and lays out the program. Returns what is needed to start it.
//   folder      where the sandbox keeps its Drive content, sign-in state and program copy
//   buildDir    the build folder holding app/carrowen and tests/fakes/fake_google
//   browser     'system' (consent page in the system browser) or 'auto' (signs in by itself)
//   downloadCheck  also seed the folder a download test needs; its id comes back in
//               settings.download_check_folder
// When no Secret Service is running, a private one runs for as long as the sandbox does
// (keyring.mjs), and `env` points the program at it; `keyring` says which one is used:
// 'system', 'private', or 'none' when neither could be had (signing in then fails).
export async function startSandbox({ folder = defaultSandboxFolder(), buildDir, browser = 'auto',
  email = DEFAULT_EMAIL, name = DEFAULT_NAME, seed = true, downloadCheck = false, dashboard = true, timeScale = null,
  slowTransfers = null } = {}) {
  if (!buildDir) throw new Error('the build folder is needed');
  folder = resolve(folder);
  mkdirSync(join(folder, 'drive'), { recursive: true });
  mkdirSync(join(folder, 'home'), { recursive: true });
  const ports = await choosePorts(join(folder, 'sandbox.json'));
  const args = ['--email', email, '--name', name, '--content-dir', join(folder, 'drive'),
    '--oauth-state', join(folder, 'oauth.json'), '--oauth-port', String(ports.oauth),
    '--drive-port', String(ports.drive), '--consent-page'];
  if (seed) args.push('--seed');
  if (downloadCheck) args.push('--seed-download-check');
  if (dashboard) args.push('--dashboard', '--dashboard-port', String(ports.dashboard));
  if (slowTransfers) args.push('--slow-transfers', String(slowTransfers));
  const google = startFakeGoogle(join(buildDir, 'tests', 'fakes', 'fake_google'), args);
  let keyring = null;
  let keyringKind = 'system';
  let settings;
  let program;
  try {
    settings = await google.ready;
    if (timeScale) settings = { ...settings, time_scale: timeScale };
    program = layOutProgram(join(folder, 'program'), join(buildDir, 'app'), settings);
    if (!secretServiceRunning()) {
      keyringKind = 'none';
      if (privateKeyringPossible()) {
        const home = join(folder, 'home');
        try {
          keyring = await startPrivateKeyring({ dataHome: join(home, '.local', 'share'),
            env: { ...process.env, HOME: home } });
          keyringKind = 'private';
        } catch (error) {
          // The sandbox still runs; only signing in cannot keep its key.
          process.stderr.write(`sandbox: no private keyring: ${error.message}\n`);
        }
      }
    }
  } catch (error) {
    google.child.stdin.end();
    google.child.kill();
    throw error;
  }
  const openerLog = join(folder, 'opener.log');
  const env = {
    HOME: join(folder, 'home'),
    // The copy finds the build's shared library here rather than beside itself.
    LD_LIBRARY_PATH: [buildDir, process.env.LD_LIBRARY_PATH].filter(Boolean).join(delimiter),
    PATH: `${join(here, 'opener')}${delimiter}${process.env.PATH ?? ''}`,
    CARROWEN_SANDBOX_OPENER: browser,
    CARROWEN_SANDBOX_REAL_HOME: process.env.HOME ?? homedir(),
    CARROWEN_SANDBOX_OPENER_DIR: join(here, 'opener'),
    CARROWEN_SANDBOX_OPENER_LOG: openerLog,
  };
  if (keyring) env.DBUS_SESSION_BUS_ADDRESS = keyring.address;
  let stopped = false;
  const stop = () => {
    if (stopped) return;
    stopped = true;
    keyring?.stop();
    google.child.stdin.end();
    setTimeout(() => google.child.kill(), 2000).unref();
  };
  // Drive unreachable for `seconds` from now, as in a network outage.
  const driveOutage = (seconds) => google.ask(`outage ${seconds}`);
  return { folder, program, env, settings, openerLog, stop, google: google.child, keyring: keyringKind,
    dashboardControl: settings.dashboard_control ?? null, driveOutage };
}

const USAGE = `Usage: node tools/sandbox/sandbox.mjs --build BUILD_FOLDER [options] [-- program arguments]

Starts Carrowen on a local Drive sandbox (fake Google sign-in and Drive on 127.0.0.1).
  --folder DIR      where the sandbox keeps its Drive, sign-in and program copy
                    (default ${defaultSandboxFolder()})
  --browser MODE    system: show the consent page in the system browser;
                    auto: sign in without a browser; default: system when one is found
  --email ADDRESS   the sandbox account's address (default ${DEFAULT_EMAIL})
  --no-seed         start with an empty Drive instead of the demo tree
  --no-dashboard    leave out the maker's dashboard (the program then reports nowhere)
  --reset           delete the sandbox folder first
`;

const KEYRING_LINES = {
  system: '',
  private: '  keyring             a private one in the sandbox folder (no Secret Service was running)\n',
  none: '  keyring             none: install dbus and gnome-keyring (scripts/install-deps.sh) to sign in\n',
};

function parseArguments(argv) {
  const options = { buildDir: null, folder: defaultSandboxFolder(), browser: null, email: DEFAULT_EMAIL,
    seed: true, dashboard: true, reset: false, programArgs: [] };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === '--build') options.buildDir = resolve(value());
    else if (arg === '--folder') options.folder = resolve(value());
    else if (arg === '--browser') options.browser = value();
    else if (arg === '--email') options.email = value();
    else if (arg === '--no-seed') options.seed = false;
    else if (arg === '--no-dashboard') options.dashboard = false;
    else if (arg === '--reset') options.reset = true;
    else if (arg === '--help' || arg === '-h') options.help = true;
    else if (arg === '--') options.programArgs.push(...argv.slice(i + 1)), (i = argv.length);
    else options.programArgs.push(arg);  // e.g. --debug for the program
  }
  if (options.browser && !['system', 'auto'].includes(options.browser)) {
    throw new Error(`--browser must be system or auto, not ${options.browser}`);
  }
  return options;
}

async function main() {
  let options;
  try {
    options = parseArguments(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`${error.message}\n\n${USAGE}`);
    return 2;
  }
  if (options.help || !options.buildDir) {
    process.stdout.write(USAGE);
    return options.help ? 0 : 2;
  }
  if (options.reset) rmSync(options.folder, { recursive: true, force: true });
  const browser = options.browser ?? (systemBrowserAvailable() ? 'system' : 'auto');
  const sandbox = await startSandbox({ folder: options.folder, buildDir: options.buildDir, browser,
    email: options.email, seed: options.seed, dashboard: options.dashboard });
  process.stdout.write(
    `Drive sandbox: ${sandbox.folder}\n` +
    `  fake Google sign-in ${sandbox.settings.oauth_client.installed.auth_uri}\n` +
    `  fake Drive          ${sandbox.settings.google_api_root}\n` +
    `  account             ${options.email}\n` +
    (sandbox.dashboardControl
      ? `  fake dashboard      ${sandbox.dashboardControl} (or: node tools/sandbox/dashboard.mjs list)\n`
      : '') +
    KEYRING_LINES[sandbox.keyring] +
    (browser === 'system'
      ? '  Sign in from the page: the consent page opens in your browser.\n'
      : '  Sign in from the page: without a browser, the sandbox answers the consent page itself.\n'));
  const child = spawn(join(repository, 'scripts', 'launch.sh'), [sandbox.program, ...options.programArgs], {
    stdio: 'inherit',
    env: {
      CARROWEN_START_COMMAND: `node ${process.argv[1]} ${process.argv.slice(2).join(' ')}`,
      ...process.env,
      ...sandbox.env,
    },
  });
  for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => child.kill(signal));
  const code = await new Promise((done) => child.once('exit', (exitCode, signal) => done(exitCode ?? (signal ? 1 : 0))));
  sandbox.stop();
  return code;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().then((code) => { process.exitCode = code; }, (error) => {
    process.stderr.write(`sandbox: ${error.message}\n`);
    process.exitCode = 1;
  });
}
