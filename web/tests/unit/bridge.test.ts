import { describe, expect, it, vi } from 'vitest';
import { connectBridge, createApi, errorText, type Api, type CarrowenBridge } from '../../src/bridge';

function recordingBridge() {
  const calls: Array<[string, unknown[]]> = [];
  const bridge = {
    call: vi.fn(async (name: string, ...args: unknown[]) => {
      calls.push([name, args]);
      return null;
    }),
  };
  return { api: createApi(bridge), calls };
}

describe('createApi', () => {
  it.each<[string, (api: Api) => Promise<unknown>, string, unknown[]]>([
    ['getSettings', (a) => a.getSettings(), 'get_settings', []],
    ['saveSettings', (a) => a.saveSettings({ general: { theme: 'dark' } }), 'save_settings', [{ general: { theme: 'dark' } }]],
    ['getConfig', (a) => a.getConfig(), 'get_config', []],
    ['saveConfig', (a) => a.saveConfig({ k: [1] }), 'save_config', [{ k: [1] }]],
    ['getHistory', (a) => a.getHistory(), 'get_history', []],
    ['clearHistory upload', (a) => a.clearHistory('upload'), 'clear_history', ['upload']],
    ['clearHistory download', (a) => a.clearHistory('download'), 'clear_history', ['download']],
    ['clearHistory all takes the default', (a) => a.clearHistory(), 'clear_history', []],
    ['getStats', (a) => a.getStats(), 'get_stats', []],
    ['getVersion', (a) => a.getVersion(), 'get_version', []],
    ['getAppInfo', (a) => a.getAppInfo(), 'get_app_info', []],
    ['getLogFolder', (a) => a.getLogFolder(), 'get_log_folder', []],
    ['openLogFolder', (a) => a.openLogFolder(), 'open_log_folder', []],
    ['openHistoryItem', (a) => a.openHistoryItem('/x/y'), 'open_history_item', ['/x/y']],
    ['openFolder', (a) => a.openFolder('/x'), 'open_folder', ['/x']],
    ['logClientEvents', (a) => a.logClientEvents([{ level: 'info', message: 'm' }]), 'log_client_events', [[{ level: 'info', message: 'm' }]]],
    ['minimizeWindow', (a) => a.minimizeWindow(), 'minimize_window', []],
    ['maximizeWindow', (a) => a.maximizeWindow(), 'maximize_window', []],
    ['closeWindow', (a) => a.closeWindow(), 'close_window', []],
    ['browseLocalFolder default purpose', (a) => a.browseLocalFolder(), 'browse_local_folder', ['upload']],
    ['browseLocalFolder download', (a) => a.browseLocalFolder('download'), 'browse_local_folder', ['download']],
    ['getFreeSpace', (a) => a.getFreeSpace('/x'), 'get_free_space', ['/x']],
    ['getAuthStatus', (a) => a.getAuthStatus(), 'get_auth_status', []],
    ['authenticate', (a) => a.authenticate(), 'authenticate', []],
    ['signOut', (a) => a.signOut(), 'sign_out', []],
    ['driveList', (a) => a.driveList('search', null, 'tok', false, 'plan'), 'drive_list', ['search', null, 'tok', false, 'plan']],
    ['driveResolve', (a) => a.driveResolve('https://x/d/abc'), 'drive_resolve', ['https://x/d/abc']],
    ['driveGetPath', (a) => a.driveGetPath('abc'), 'drive_get_path', ['abc']],
    ['driveCreateFolder', (a) => a.driveCreateFolder('root', 'New'), 'drive_create_folder', ['root', 'New']],
    ['getRecentDriveLocations', (a) => a.getRecentDriveLocations(), 'get_recent_drive_locations', []],
    ['addRecentDriveLocation', (a) => a.addRecentDriveLocation({ id: 'a', name: 'A', type: 'folder', path: 'My Drive › A' }),
      'add_recent_drive_location', [{ id: 'a', name: 'A', type: 'folder', path: 'My Drive › A' }]],
    ['openDriveItem', (a) => a.openDriveItem('abc', false), 'open_drive_item', ['abc', false]],
  ])('%s calls %s', async (_name, run, op, args) => {
    const { api, calls } = recordingBridge();
    await run(api);
    expect(calls).toEqual([[op, args]]);
  });

  it('passes the result and the failure of a call through', async () => {
    const api = createApi({
      call: async (name: string) => {
        if (name === 'get_version') return '1.0.2';
        throw new Error('boom');
      },
    });
    await expect(api.getVersion()).resolves.toBe('1.0.2');
    await expect(api.getStats()).rejects.toThrow('boom');
  });
});

describe('connectBridge', () => {
  const fakeBridge = (): CarrowenBridge => ({ ready: Promise.resolve(), call: async () => null });

  it('waits for a bridge injected after the page started', async () => {
    const win = {} as Window;
    const pending = connectBridge(win, 2000);
    const bridge = fakeBridge();
    setTimeout(() => (win.carrowen = bridge), 60);
    await expect(pending).resolves.toBe(bridge);
  });

  it('waits until the bridge is ready', async () => {
    let markReady = () => {};
    const bridge: CarrowenBridge = { ready: new Promise<void>((r) => (markReady = r)), call: async () => null };
    let connected = false;
    const pending = connectBridge({ carrowen: bridge } as Window).then(() => (connected = true));
    await new Promise((r) => setTimeout(r, 30));
    expect(connected).toBe(false);
    markReady();
    await pending;
    expect(connected).toBe(true);
  });

  it('gives up when no bridge appears', async () => {
    await expect(connectBridge({} as Window, 50)).rejects.toThrow(/did not connect/);
  });
});

it.each<[unknown, string]>([
  [new Error('disk full'), 'disk full'],
  ['plain text', 'plain text'],
  [{ error: 'x' }, '{"error":"x"}'],
  [undefined, 'undefined'],
])('errorText(%j) = %s', (reason, text) => {
  expect(errorText(reason)).toBe(text);
});
