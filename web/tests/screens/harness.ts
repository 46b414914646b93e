// Serves the built page on 127.0.0.1 and opens it in Debian's Chromium with a
// stand-in for the program's bridge that records every call.
import { createServer, type Server } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import type { AddressInfo } from 'node:net';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll } from 'vitest';
import { build } from 'vite';
import { DEFAULT_SETTINGS } from '../fixtures/default-settings';
import { installFakeDrive, sampleDrive, type FakeDrive } from './fake-drive';

// The build's own page when the build's test run names it, else the one `vite build` made.
export const DIST = process.env.CARROWEN_PAGE_DIR
  ? resolve(process.env.CARROWEN_PAGE_DIR)
  : resolve(__dirname, '..', '..', 'dist');

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.svg': 'image/svg+xml',
};

export async function serveDist(dir = DIST): Promise<{ url: string; close(): Promise<void> }> {
  if (!existsSync(join(dir, 'index.html'))) throw new Error('Build the page first: npm run build');
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = normalize(join(dir, path === '/' ? 'index.html' : path));
    if (!file.startsWith(dir + sep) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise<void>((ok) => server.close(() => ok())),
  };
}

/**
 * Builds the page of tests/screens/picker-fixture, which hosts one Drive picker in the mode
 * named by its '#', into a temporary folder; returns the folder.
 */
export async function buildPickerFixture(): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), 'carrowen-picker-'));
  await build({
    root: resolve(__dirname, 'picker-fixture'),
    base: './',
    logLevel: 'warn',
    configFile: false,
    build: { outDir, emptyOutDir: true, target: 'chrome102', cssTarget: 'chrome102' },
  });
  return outDir;
}

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run',
    ],
  });
}

export interface MockState {
  settings: Record<string, Record<string, unknown>>;
  history: Array<Record<string, unknown>>;
  appInfo: { name: string; version: string; dashboardRegistered: boolean };
  logFolder: string;
  auth: { connected: boolean; email?: string };
  /** authenticate's answer; 'wait' keeps it pending until the test calls settleSignIn. */
  signIn: SignInAnswer | 'wait';
  /** The consent address onSignInWaiting reports while a pending sign-in waits; none when absent. */
  signInUrl?: string;
  /** sign_out is refused while this is true. */
  transfersRunning: boolean;
  /** Operations that fail as an unexpected failure would. */
  failing?: string[];
  /** The Drive behind the picker's operations; they answer needsAuth while auth is not connected. */
  drive: FakeDrive;
  /** The program's configuration store. */
  config?: Record<string, unknown>;
  /** What the native dialogs answer. */
  browseFiles?: string[];
  browseFolder?: string | null;
  /** Paths on this computer, for estimate_upload_targets. */
  localPaths?: Record<string, { type: 'file' | 'folder'; files: number; size: number }>;
  /** Drive links or ids, for estimate_download_targets. */
  driveSources?: Record<string, { name: string; type: 'file' | 'folder'; files: number; size: number; skipped: number }>;
  /** What get_transfer_status answers; both engines idle when absent. */
  transferStatus?: Record<string, unknown>;
  /** What get_block_status answers; false when absent. */
  blocked?: boolean;
  /** What start_upload and start_download answer; `{success: true}` when absent. */
  startAnswer?: Record<string, unknown>;
  /** What open_folder answers (false: no file manager answered); true when absent. */
  folderOpens?: boolean;
  /** What get_last_report answers; no report when absent. */
  lastReport?: { reportId: string | null; available: boolean };
  /** The reports the program still keeps, for get_reports, open_report and save_report. */
  keptReports?: string[];
}

export type SignInAnswer = { success: true; email: string } | { success: false; error: string };

export interface RecordedCall {
  name: string;
  args: unknown[];
}

/** Runs in the page before its own scripts: the stand-in for the program's bridge. */
function installMockBridge(initial: MockState) {
  const state = JSON.parse(JSON.stringify(initial)) as MockState;
  const calls: Array<{ name: string; args: unknown[] }> = [];
  (window as unknown as { __calls: typeof calls }).__calls = calls;
  const clone = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T;
  const statsOf = (dir: string) => {
    const rs = state.history.filter((r) => r.direction === dir);
    const speeds = rs.filter((r) => r.status === 'completed' && r.avgSpeed).map((r) => Number(r.avgSpeed));
    return {
      count: rs.length,
      totalSize: rs.reduce((s, r) => s + Number(r.totalSize ?? 0), 0),
      filesCount: rs.reduce((s, r) => s + Number(r.filesCount ?? 0), 0),
      avgSpeed: speeds.length ? speeds.reduce((a, b) => a + b, 0) / speeds.length : 0,
    };
  };
  type Win = {
    onAuthStatusChanged?: (s: unknown) => void; onSignInWaiting?: (url: unknown) => void;
    __settleSignIn?: (a: SignInAnswer) => void;
  };
  const win = window as unknown as Win;
  // As the program does: the event goes out before the operation answers.
  const finishSignIn = (answer: SignInAnswer) => {
    if (answer.success) {
      state.auth = { connected: true, email: answer.email };
      win.onAuthStatusChanged?.({ connected: true, email: answer.email });
    }
    return answer;
  };
  const ops: Record<string, (...args: any[]) => unknown> = {
    get_auth_status: () => (state.auth.connected ? { connected: true, email: state.auth.email } : { connected: false }),
    authenticate: () => {
      if (state.signIn !== 'wait') return finishSignIn(state.signIn);
      // As the program does: the address once the browser was asked to open, null when the wait ends.
      if (state.signInUrl) setTimeout(() => win.onSignInWaiting?.(state.signInUrl), 0);
      return new Promise((resolve) => {
        win.__settleSignIn = (answer) => {
          delete win.__settleSignIn;
          if (state.signInUrl) win.onSignInWaiting?.(null);
          resolve(finishSignIn(answer));
        };
      });
    },
    cancel_sign_in: () => {
      if (!win.__settleSignIn) return false;
      win.__settleSignIn({ success: false, error: 'Sign-in was cancelled.' });
      return true;
    },
    sign_out: () => {
      if (state.transfersRunning) return { success: false, error: 'Stop the running transfers before signing out' };
      state.auth = { connected: false };
      win.onAuthStatusChanged?.({ connected: false });
      return { success: true };
    },
    get_settings: () => clone(state.settings),
    save_settings: (patch: Record<string, Record<string, unknown>>) => {
      for (const section of ['download', 'upload', 'general']) {
        if (patch && typeof patch[section] === 'object') Object.assign(state.settings[section]!, patch[section]);
      }
      return clone(state.settings);
    },
    get_config: () => clone(state.config ?? {}),
    save_config: (values: Record<string, unknown>) => {
      state.config = { ...(state.config ?? {}), ...values };
      return true;
    },
    browse_local_files: () => clone(state.browseFiles ?? []),
    estimate_upload_targets: (paths: string[]) => {
      const items = paths.map((path) => {
        const known = state.localPaths?.[path];
        return known ? { ok: true, path, ...known } : { ok: false, path, files: 0, size: 0, error: 'Not found' };
      });
      const good = items.filter((i) => i.ok);
      return { success: true, items, totalFiles: good.reduce((a, i) => a + i.files, 0), totalSize: good.reduce((a, i) => a + i.size, 0) };
    },
    estimate_download_targets: (sources: string[]) => {
      const items = sources.map((source) => {
        const known = state.driveSources?.[source];
        return known ? { ok: true, source, ...known }
          : { ok: false, source, files: 0, size: 0, error: "Not found, or this Google account doesn't have access" };
      });
      const good = items.filter((i) => i.ok);
      return { success: true, items, totalFiles: good.reduce((a, i) => a + i.files, 0), totalSize: good.reduce((a, i) => a + i.size, 0) };
    },
    start_upload: () => clone(state.startAnswer ?? { success: true }),
    start_download: () => clone(state.startAnswer ?? { success: true }),
    pause_upload: () => true,
    resume_upload: () => true,
    cancel_upload: () => true,
    ack_duplicate_prompt: () => true,
    pause_download: () => true,
    resume_download: () => true,
    cancel_download: () => true,
    parallel_transfer: () => ({ success: true }),
    get_block_status: () => state.blocked ?? false,
    get_transfer_status: () => clone(state.transferStatus ?? { upload: { active: false, paused: false }, download: { active: false, paused: false } }),
    get_history: () => clone(state.history),
    clear_history: (direction?: string) => {
      state.history = direction === 'upload' || direction === 'download'
        ? state.history.filter((r) => r.direction !== direction) : [];
      return true;
    },
    get_stats: () => ({ upload: statsOf('upload'), download: statsOf('download') }),
    get_version: () => state.appInfo.version,
    get_app_info: () => clone(state.appInfo),
    get_log_folder: () => state.logFolder,
    open_log_folder: () => true,
    open_history_item: () => true,
    open_folder: () => state.folderOpens ?? true,
    log_client_events: () => true,
    minimize_window: () => null,
    maximize_window: () => null,
    close_window: () => null,
    handle_optional_update: () => true,
    browse_local_folder: () => state.browseFolder ?? null,
    get_free_space: () => null,
    get_last_report: () => clone(state.lastReport ?? { reportId: null, available: false }),
    get_reports: (ids: string[]) => Object.fromEntries(ids.map((id) => [id, (state.keptReports ?? []).includes(id)])),
    open_report: (id: string) => ((state.keptReports ?? []).includes(id)
      ? { success: true } : { success: false, error: 'This report is no longer kept: the oldest reports are removed to save space' }),
    save_report: (id: string, format: string) => ((state.keptReports ?? []).includes(id)
      ? { success: true, path: `/home/me/report.${format}` } : { success: false, error: 'This report is no longer kept: the oldest reports are removed to save space' }),
    ...((window as unknown as { __driveOps?: (s: MockState) => Record<string, (...args: any[]) => unknown> }).__driveOps?.(state) ?? {}),
  };
  const call = async (name: string, ...args: unknown[]) => {
    calls.push({ name, args: clone(args) });
    if (state.failing?.includes(name)) throw new Error(`${name} failed`);
    const op = ops[name];
    if (!op) throw new Error(`Unknown operation: ${name}`);
    return op(...args) ?? null;
  };
  const api = Object.fromEntries(Object.keys(ops).map((n) => [n, (...a: unknown[]) => call(n, ...a)]));
  (window as unknown as { carrowen: unknown }).carrowen = { ready: Promise.resolve(), call, api };
}

export { DEFAULT_SETTINGS } from '../fixtures/default-settings';

export const SAMPLE_HISTORY = [
  {
    direction: 'upload', folderName: 'Holiday photos', startTime: '2026-03-14T09:15:02.123456', totalSize: 3865470566,
    filesCount: 1234, skippedCount: 2, failedCount: 0, verifiedCount: 1232, status: 'completed', avgSpeed: 12_500_000,
    localPath: '/home/me/Pictures/Holiday photos', driveId: 'drv1',
  },
  {
    direction: 'download', folderName: 'Quarterly reports', startTime: '2026-03-13T17:40:00', totalSize: 47185920,
    filesCount: 12, skippedCount: 0, failedCount: 1, verifiedCount: 11, status: 'failed', avgSpeed: 125_000,
    localPath: '/home/me/Downloads/Quarterly reports', driveId: 'drv2',
  },
  {
    direction: 'upload', folderName: 'Camera roll', startTime: '2026-03-12T08:00:00.5', totalSize: 1536,
    filesCount: 1, skippedCount: 0, failedCount: 0, verifiedCount: 1, status: 'cancelled', avgSpeed: 1000,
    localPath: null, driveId: null,
  },
];

export function mockState(overrides: Partial<MockState> = {}): MockState {
  return {
    settings: JSON.parse(JSON.stringify(DEFAULT_SETTINGS)),
    history: JSON.parse(JSON.stringify(SAMPLE_HISTORY)),
    appInfo: { name: 'Carrowen', version: '1.0.2', dashboardRegistered: true },
    logFolder: '/home/me/.local/share/Carrowen',
    auth: { connected: false },
    signIn: { success: true, email: 'ada@example.com' },
    transfersRunning: false,
    drive: sampleDrive(),
    ...overrides,
  };
}

export async function openPage(browser: Browser, url: string, state: MockState, options: { colorScheme?: 'light' | 'dark' } = {}): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1180, height: 780 }, colorScheme: options.colorScheme ?? 'light' });
  await context.addInitScript(installFakeDrive);
  await context.addInitScript(installMockBridge, state);
  const page = await context.newPage();
  page.on('pageerror', (err) => console.error('page error:', err.message));
  await page.goto(url);
  return page;
}

export function calls(page: Page, name?: string): Promise<RecordedCall[]> {
  return page.evaluate((n) => {
    const all = (window as unknown as { __calls: RecordedCall[] }).__calls;
    return n ? all.filter((c) => c.name === n) : all;
  }, name);
}

/** Answers the pending authenticate call of a mock whose signIn is 'wait'. */
export async function settleSignIn(page: Page, answer: SignInAnswer): Promise<void> {
  await page.waitForFunction(() => typeof (window as unknown as { __settleSignIn?: unknown }).__settleSignIn === 'function');
  await page.evaluate((a) => (window as unknown as { __settleSignIn: (a: SignInAnswer) => void }).__settleSignIn(a), answer);
}

/** Raises onAuthStatusChanged as the program does for sign-ins and sign-outs made elsewhere. */
export function raiseAuthChanged(page: Page, value: unknown): Promise<void> {
  return page.evaluate((v) => (window as unknown as { onAuthStatusChanged: (v: unknown) => void }).onAuthStatusChanged(v), value);
}

/** Lets the operations held back under `key` (see FakeDrive.hold) answer. */
export function releaseDrive(page: Page, key: string): Promise<void> {
  return page.evaluate((k) => (window as unknown as { __releaseDrive: (k: string) => void }).__releaseDrive(k), key);
}

/** Raises a page event as the program's js_call does: skipped when the page does not define it. */
export function raise(page: Page, name: string, ...args: unknown[]): Promise<void> {
  return page.evaluate(([n, a]) => {
    const w = window as unknown as Record<string, ((...x: unknown[]) => void) | undefined>;
    w[n as string]?.(...(a as unknown[]));
  }, [name, args] as const);
}

/**
 * One browser and the built page for a test file. Registers the file's hooks: the browser
 * starts before its tests, the pages a test opened close after it.
 */
export function useBrowserSession(): {
  open(hash: string, state: MockState, options?: { colorScheme?: 'light' | 'dark' }): Promise<Page>;
} {
  let browser: Browser;
  let server: Awaited<ReturnType<typeof serveDist>>;
  const pages: Page[] = [];
  beforeAll(async () => {
    server = await serveDist();
    browser = await launchChromium();
  });
  afterEach(async () => {
    await Promise.all(pages.splice(0).map((p) => p.context().close()));
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    async open(hash, state, options = {}) {
      const page = await openPage(browser, `${server.url}#${hash}`, state, options);
      pages.push(page);
      return page;
    },
  };
}
