// Starts the real carrowen program offscreen with a private HOME and drives its page over
// the DevTools Protocol. Everything listens on 127.0.0.1 and every wait has a deadline.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import WebSocket from 'ws';
import { freePort } from '../../tools/sandbox/sandbox.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function until(what, deadlineMs, probe) {
  const deadline = Date.now() + deadlineMs;
  let last;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (e) {
      last = e;
    }
    await sleep(200);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

export class CarrowenApp {
  constructor(binary, { home, args = [], env = {} } = {}) {
    this.binary = binary;
    this.ownHome = !home;
    this.home = home ?? mkdtempSync(join(tmpdir(), 'carrowen-e2e-'));
    this.args = args;
    this.env = env;
    this.output = '';
    this.nextId = 1;
    this.pending = new Map();
  }

  get dataDir() {
    return join(this.home, 'Library', 'Application Support', 'Carrowen');
  }

  logText() {
    const path = join(this.dataDir, 'app.log');
    return existsSync(path) ? readFileSync(path, 'utf8') : '';
  }

  async start() {
    this.port = await freePort();
    this.process = spawn(this.binary, this.args, {
      env: {
        ...process.env,
        HOME: this.home,
        QT_QPA_PLATFORM: 'offscreen',
        QTWEBENGINE_DISABLE_SANDBOX: '1',
        QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${this.port}`,
        QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --disable-background-networking',
        ...this.env,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.exited = new Promise((resolve) => this.process.once('exit', (code, signal) => resolve({ code, signal })));
    this.process.stdout.on('data', (d) => { this.output += d; });
    this.process.stderr.on('data', (d) => { this.output += d; });
    await this.connect();
  }

  // Drives a program started by someone else (`child`, for example the sandbox launcher
  // that starts it) whose page is exposed on `port`.
  static async attach(child, port, { home }) {
    const app = new CarrowenApp(null, { home });
    app.port = port;
    app.process = child;
    app.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    child.stdout?.on('data', (d) => { app.output += d; });
    child.stderr?.on('data', (d) => { app.output += d; });
    await app.connect();
    return app;
  }

  async connect() {
    const target = await until('the page target', 60000, async () => {
      const res = await fetch(`http://127.0.0.1:${this.port}/json/list`);
      const list = await res.json();
      return list.find((t) => t.type === 'page' && t.url.startsWith('carrowen://'));
    });
    this.ws = new WebSocket(target.webSocketDebuggerUrl);
    await new Promise((resolve, reject) => {
      this.ws.once('open', resolve);
      this.ws.once('error', reject);
    });
    this.ws.on('message', (data) => {
      const message = JSON.parse(data);
      const p = this.pending.get(message.id);
      if (!p) return;
      this.pending.delete(message.id);
      if (message.error) p.reject(new Error(message.error.message));
      else p.resolve(message.result);
    });
    this.ws.on('close', () => {
      for (const p of this.pending.values()) p.reject(new Error('page connection closed'));
      this.pending.clear();
    });
    await until('window.carrowen.ready', 30000, () =>
      this.evaluate('window.carrowen && window.carrowen.ready.then(() => true)'));
  }

  send(method, params = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.ws.send(JSON.stringify({ id, method, params }));
    });
  }

  // Evaluates an expression in the page and gives back its (awaited) value.
  async evaluate(expression) {
    const result = await this.send('Runtime.evaluate', {
      expression, awaitPromise: true, returnByValue: true,
    });
    if (result.exceptionDetails) {
      const detail = result.exceptionDetails.exception?.description ?? result.exceptionDetails.text;
      throw new Error(detail);
    }
    return result.result.value;
  }

  // Calls an operation through the bridge; a rejected call comes back as {rejected: message}.
  call(name, ...args) {
    const expression = `window.carrowen.call(${JSON.stringify(name)}, ...${JSON.stringify(args)})
      .then((value) => ({ value }), (error) => ({ rejected: String(error && error.message) }))`;
    return this.evaluate(expression);
  }

  async waitForExit(ms = 20000) {
    let timer;
    const late = new Promise((resolve) => { timer = setTimeout(resolve, ms, null); });
    const result = await Promise.race([this.exited, late]);
    clearTimeout(timer);  // a pending timer would hold the test run open
    if (!result) throw new Error('the program did not exit');
    return result;
  }

  async stop() {
    try { this.ws?.close(); } catch { /* already closed */ }
    if (this.process && this.process.exitCode === null && this.process.signalCode === null) {
      this.process.kill('SIGKILL');
      await this.exited;
    }
    if (this.ownHome) rmSync(this.home, { recursive: true, force: true });
  }
}

// Clicks the element as a person would once it is there: on a busy machine the page may
// still be drawing it.
export async function click(app, selector) {
  await until(selector, 30000, () => app.evaluate(`!!document.querySelector(${JSON.stringify(selector)})`));
  return app.evaluate(`(() => {
    const element = document.querySelector(${JSON.stringify(selector)});
    if (!element) throw new Error('nothing matches ' + ${JSON.stringify(selector)});
    element.click();
    return true;
  })()`);
}

// The program a sandbox laid out, with the sandbox's home and settings and the build's
// shared library.
export function appFor(sandbox, libraryDir = process.env.CARROWEN_LIBRARY_DIR) {
  const { HOME, ...env } = sandbox.env;
  return new CarrowenApp(sandbox.program, { home: HOME, env: { ...env, LD_LIBRARY_PATH: libraryDir } });
}
