// The real program on the sandbox while its fake dashboard offers a newer version. A Linux
// build installs nothing itself: the page tells of the version and where to get it, and
// no update file is ever fetched or recorded.
//
// The program runs with a time scale, so its 30-second update checks come every 3 seconds.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { appFor, until } from './cdp_app.mjs';
import { startSandbox } from '../../tools/sandbox/sandbox.mjs';

const buildDir = process.env.CARROWEN_BUILD_DIR;
if (!buildDir || !process.env.CARROWEN_LIBRARY_DIR) throw new Error('CARROWEN_BUILD_DIR and CARROWEN_LIBRARY_DIR are needed');

const TIME_SCALE = 10;
const CYCLE_MS = (30 / TIME_SCALE) * 1000;

const work = mkdtempSync(join(tmpdir(), 'carrowen-update-'));
after(() => rmSync(work, { recursive: true, force: true }));

const control = async (sandbox, method, path) => {
  const answer = await fetch(`${sandbox.dashboardControl}${path}`, method === 'POST' ? { method, body: '' } : {});
  assert.equal(answer.status, 200, `${method} ${path}`);
  return answer.json();
};

const noticeText = (app) => app.evaluate(`(() => {
  const element = document.querySelector('[data-role="update-manual"]');
  return element && !element.hidden ? element.textContent : null;
})()`);

test('an offered update is shown on the page and never downloaded by a Linux build', async () => {
  const folder = join(work, 'sandbox');
  const sandbox = await startSandbox({ folder, buildDir, browser: 'auto', timeScale: TIME_SCALE });
  assert.ok(sandbox.dashboardControl, 'the sandbox runs a dashboard');
  const app = appFor(sandbox);
  try {
    await app.start();
    await control(sandbox, 'POST', '/offer-update?version=9.9.9');
    const text = await until('the update notice', 4 * CYCLE_MS + 30000, () => noticeText(app));
    assert.match(text, /^Carrowen 9\.9\.9 is available\. Download it from /);
    assert.equal(await app.evaluate(`!!document.querySelector('dialog[data-role="update-offer"]')`), false,
      'no offer to install here');

    const received = await control(sandbox, 'GET', '/received');
    const checks = received.filter((r) => r.path.startsWith('/api/updates/'));
    assert.ok(checks.length >= 1);
    assert.equal(checks[0].path, `/api/updates/${sandbox.settings.dashboard_app_id}`);
    assert.match(checks[0].query, /^current_version=1\.0\.2&platform=mac&device_id=[0-9a-f]{14}$/);
    assert.deepEqual(received.filter((r) => r.path.startsWith('/files/')), [], 'nothing was downloaded');
    assert.equal(existsSync(join(folder, 'home', 'Library', 'Application Support', 'Carrowen', 'pending_update.json')), false);

    // A forced offer is only told about too: no countdown, no hand-over.
    await control(sandbox, 'POST', '/offer-update?version=9.9.10&forced=1');
    const forced = await until('the forced notice', 4 * CYCLE_MS + 30000, async () => {
      const t = await noticeText(app);
      return t && t.includes('9.9.10') ? t : null;
    });
    assert.match(forced, /This version is required\./);
    assert.equal(await app.evaluate(`document.querySelector('[data-role="update-countdown"]').hidden`), true);
  } finally {
    await app.stop();
    await sandbox.stop();
  }
});
