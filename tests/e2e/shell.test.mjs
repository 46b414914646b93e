// The real program, offscreen: the bridge answers by name, failures reject, the log holds
// the right lines and close_window ends the process.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { CarrowenApp } from './cdp_app.mjs';

const binary = process.env.CARROWEN_BINARY;
if (!binary) throw new Error('CARROWEN_BINARY must name the carrowen program');

let app;
before(async () => {
  app = new CarrowenApp(binary);
  await app.start();
});
after(async () => {
  await app?.stop();
});

test('general operations answer with their values', async () => {
  assert.deepEqual(await app.call('get_version'), { value: '1.0.2' });
  assert.deepEqual(await app.call('get_app_info'),
    { value: { name: 'Carrowen', version: '1.0.2', dashboardRegistered: false } });
  const folder = await app.call('get_log_folder');
  assert.equal(folder.value, app.dataDir);
  assert.equal(typeof (await app.call('get_free_space', app.home)).value, 'number');
  assert.deepEqual(await app.call('get_free_space', ''), { value: null });
  assert.deepEqual(await app.call('open_drive_item', ''), { value: false });
});

test('api object and call are the same operations', async () => {
  const value = await app.evaluate('window.carrowen.api.get_version()');
  assert.equal(value, '1.0.2');
});

test('settings and configuration round-trip through the stores', async () => {
  const settings = (await app.call('get_settings')).value;
  assert.deepEqual(Object.keys(settings), ['download', 'upload', 'general']);
  assert.equal(settings.general.theme, 'system');
  const saved = (await app.call('save_settings', { general: { theme: 'dark' } })).value;
  assert.equal(saved.general.theme, 'dark');
  assert.equal((await app.call('get_settings')).value.general.theme, 'dark');

  assert.deepEqual(await app.call('save_config', { pageKey: [1, 2] }), { value: true });
  const config = (await app.call('get_config')).value;
  assert.deepEqual(config.pageKey, [1, 2]);
  assert.equal(config.legacyMigrated, true);
  assert.deepEqual(await app.call('get_history'), { value: [] });
  assert.deepEqual(await app.call('clear_history'), { value: true });
  const stats = (await app.call('get_stats')).value;
  assert.deepEqual(Object.keys(stats), ['upload', 'download']);
});

test('unknown operations, surplus arguments and wrong kinds reject without harm', async () => {
  const unknown = await app.call('no_such_operation');
  assert.match(unknown.rejected, /no_such_operation/);
  const surplus = await app.call('get_version', 1);
  assert.ok(surplus.rejected, 'surplus arguments must reject');
  const wrong = await app.call('save_settings', 'not a record');
  assert.ok(wrong.rejected, 'a wrong-kind argument must reject');
  // The program is still there and answering.
  assert.deepEqual(await app.call('get_version'), { value: '1.0.2' });
});

test('page log lines and the call log reach app.log without content', async () => {
  const secretName = 'holiday-photos-2026.zip';
  await app.call('log_client_events', [{ level: 'warning', message: 'page says hello' }]);
  await app.call('open_history_item', `/no/such/${secretName}`);
  const log = app.logText();
  assert.match(log, /WARNING \[[^\]]+\] Carrowen\.ui: page says hello/);
  assert.match(log, /Carrowen\.api: open_history_item\(args\[1\] of text\[\d+\]\) -> false/);
  assert.match(log, /Carrowen\.api: get_version\(args\[0\]\) -> text\[5\]/);
  assert.ok(!log.includes(secretName), 'paths from the page must not reach the log');
  assert.match(log, /INFO {4}\[MainThread\] Carrowen: ========== Application starting - Carrowen 1\.0\.2 ==========/);
  assert.match(log, /WARNING \[MainThread\] Carrowen: DASHBOARD_APP_ID is not set - dashboard status, logs and updates are disabled/);
  assert.match(log, /Carrowen: Starting webview\.\.\./);
});

test('close_window closes the window and the process ends cleanly', async () => {
  const closing = app.call('close_window').catch(() => ({ closed: true }));
  const { code } = await app.waitForExit();
  await closing;
  assert.equal(code, 0);
  const log = app.logText();
  assert.match(log, /Carrowen: Application shutting down/);
});
