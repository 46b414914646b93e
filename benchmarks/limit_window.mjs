// The bandwidth limit through the real window program: the sandbox's program (as the
// end-to-end tests start it, offscreen against fake Google on 127.0.0.1) uploads one file
// and downloads it again with upload.limitMbps and download.limitMbps set in its settings,
// and the rate of each job is printed beside the limit with a within-10% verdict. A
// benchmark: it measures, it asserts nothing about time (scripts/bench-limit.sh --window).
//
// Usage: node benchmarks/limit_window.mjs --build DIR --library-dir DIR [--size-mib N] [--limit-mbps N]
// (run inside tests/platform/run-with-keyring.sh, which gives the program a Secret Service).
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { appFor, until } from '../tests/e2e/cdp_app.mjs';
import { signInFromDriveScreen } from '../tests/e2e/page_actions.mjs';
import { startSandbox } from '../tools/sandbox/sandbox.mjs';

const options = { build: 'build', libraryDir: null, sizeMib: 100, limitMbps: 80 };
for (let i = 2; i < process.argv.length; i += 2) {
  const [name, value] = [process.argv[i], process.argv[i + 1]];
  if (name === '--build') options.build = value;
  else if (name === '--library-dir') options.libraryDir = value;
  else if (name === '--size-mib') options.sizeMib = Number(value);
  else if (name === '--limit-mbps') options.limitMbps = Number(value);
  else throw new Error(`unknown option ${name}`);
}
if (!options.libraryDir) throw new Error('--library-dir (the folder of libcarrowen_shared) is needed');

const work = mkdtempSync(join(tmpdir(), 'carrowen-limit-window-'));
const load = () => loadavg().map((n) => n.toFixed(2)).join(' ');

// In the page: the job is started through the bridge, and its end is taken from the page
// event onTransferComplete, both on the page's clock.
const timedJob = (app, direction, operation, args) => app.evaluate(`(async () => {
  const ended = new Promise((resolve) => {
    const handle = window.onTransferComplete;
    window.onTransferComplete = (...event) => {
      if (event[0] === ${JSON.stringify(direction)}) resolve({ at: performance.now(), success: event[1], message: event[2] });
      return handle?.(...event);
    };
  });
  const began = performance.now();
  const started = await window.carrowen.call(${JSON.stringify(operation)}, ...${JSON.stringify(args)});
  if (!started || started.success !== true) return { started };
  const end = await ended;
  return { seconds: (end.at - began) / 1000, success: end.success, message: end.message };
})()`);

function verdict(name, bytes, run) {
  if (!run.seconds || run.success !== true) throw new Error(`${name} failed: ${JSON.stringify(run)}`);
  const mbps = (bytes * 8) / run.seconds / 1e6;
  const off = ((mbps - options.limitMbps) / options.limitMbps) * 100;
  const within = Math.abs(off) <= 10;
  console.log(`${name.padEnd(28)} ${run.seconds.toFixed(2).padStart(8)} s ${mbps.toFixed(2).padStart(8)} Mbps  ` +
    `${(off >= 0 ? '+' : '') + off.toFixed(1)}% of the limit  ${within ? 'within 10%' : 'OUTSIDE 10%'}`);
  return within;
}

const sandbox = await startSandbox({ folder: join(work, 'sandbox'), buildDir: options.build, browser: 'auto', seed: false });
const app = appFor(sandbox, options.libraryDir);
let ok = false;
try {
  const file = join(work, 'data.bin');
  writeFileSync(file, randomBytes(options.sizeMib * 1024 * 1024));
  const bytes = statSync(file).size;
  const back = join(work, 'back');
  mkdirSync(back);

  await app.start();
  await signInFromDriveScreen(app);
  const saved = (await app.call('save_settings', {
    upload: { limitMbps: options.limitMbps }, download: { limitMbps: options.limitMbps },
    general: { limitSchedule: 'always' },
  })).value;
  if (saved?.upload?.limitMbps !== options.limitMbps) throw new Error(`the limit was not taken: ${JSON.stringify(saved)}`);
  const folder = (await app.call('drive_create_folder', null, 'Limit')).value.item.id;

  console.log(`window program, limit ${options.limitMbps} Mbps, one file of ${options.sizeMib} MiB, load average: ${load()}`);
  const up = verdict('window upload, one file', bytes, await timedJob(app, 'upload', 'start_upload', [file, folder]));
  const listed = (await app.call('drive_list', 'folder', folder)).value.items;
  const down = verdict('window download, one file', bytes,
    await timedJob(app, 'download', 'start_download', [listed[0].id, back]));
  if (statSync(join(back, 'data.bin')).size !== bytes) throw new Error('the downloaded file differs in size');
  console.log(`load average after: ${load()}`);
  ok = up && down;
} finally {
  await app.stop();
  sandbox.stop();
  await until('the sandbox to stop', 10000, async () => true);
  rmSync(work, { recursive: true, force: true });
}
process.exit(ok ? 0 : 1);
