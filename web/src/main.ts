import './styles.css';
import { createAccountStore } from './account';
import { createAccountArea } from './account-view';
import { createBlockStore } from './block';
import { connectBridge, createApi, errorText, type CarrowenBridge } from './bridge';
import { createClientLog, forwardPageErrors } from './client-log';
import { mayClose } from './close-question';
import { createDriveChanges } from './drive-changes';
import { createFrame } from './frame';
import { createUpdateNotices } from './update-notice';
import { createAboutScreen } from './screens/about';
import { createDownloadScreen } from './screens/download';
import { createDriveScreen } from './screens/drive';
import { createHistoryScreen } from './screens/history';
import { createSettingsScreen } from './screens/settings';
import type { ScreenContext } from './screens/screen';
import { createUploadScreen } from './screens/upload';
import { themeOf } from './settings-model';
import { applyTheme } from './theme';
import { readTransferStatus } from './transfer-answers';
import { createTransferStore, installTransferEvents } from './transfer-events';

const bridgeReady: Promise<CarrowenBridge> = connectBridge();
// Calls made before the program has connected wait for it instead of failing.
const api = createApi({ call: async (name, ...args) => (await bridgeReady).call(name, ...args) });

const log = createClientLog({ send: (events) => api.logClientEvents(events) });
forwardPageErrors(window, log);
window.addEventListener('pagehide', () => void log.flush());

applyTheme('system');
// The saved theme holds from the start, not only once Settings has been opened.
api.getSettings().then(
  (settings) => applyTheme(themeOf(settings)),
  (err) => log.push('warning', `get_settings failed: ${errorText(err)}`),
);

const account = createAccountStore(api, log);
// Defined at once: the program may raise it at any time, also for sign-ins it started itself.
window.onAuthStatusChanged = (status: unknown) => account.receive(status);
window.onSignInWaiting = (url: unknown) => account.waiting(url);

const block = createBlockStore(api, log);
// Defined at once, like onAuthStatusChanged: a block may arrive at any time.
window.onBlockStatusChanged = (blocked: unknown) => block.receive(blocked);

const updates = createUpdateNotices(api, log);
// Defined at once: an update check runs two seconds after the program starts.
window.onOptionalUpdateAvailable = (version: unknown, details?: unknown) => updates.offer(version, details);
window.onForcedUpdateCountdown = (version: unknown, seconds: unknown) => updates.countdown(version, seconds);
window.onUpdateFailed = (message: unknown) => updates.failed(message);

const ctx: ScreenContext = {
  api, log, account, block, driveChanges: createDriveChanges(), setTheme: (preference) => applyTheme(preference),
};
// One store per direction: an upload and a download may run at the same time.
const transfers = { upload: createTransferStore('upload'), download: createTransferStore('download') };
const upload = createUploadScreen(ctx, transfers.upload);
const download = createDownloadScreen(ctx, transfers.download);
const screens = [upload, download, createDriveScreen(ctx), createHistoryScreen(ctx), createSettingsScreen(ctx), createAboutScreen(ctx)];
const frame = createFrame(api, log, screens, createAccountArea(account), {
  beforeClose: () => mayClose({
    upload: transfers.upload.get().phase === 'running',
    download: transfers.download.get().phase === 'running',
  }),
});
// Defined before the program can raise them: a transfer may already be running.
installTransferEvents(window, transfers, (items) => {
  upload.addSources(items.map((i) => i.path));
  frame.show('upload', false);
});
// After a reload the program may be in the middle of a job: follow it instead of offering
// a new one.
api.getTransferStatus().then((answer) => {
  const status = readTransferStatus(answer);
  for (const direction of ['upload', 'download'] as const) {
    if (status[direction].active) transfers[direction].apply({ type: 'attach', paused: status[direction].paused });
  }
}, (err) => log.push('warning', `get_transfer_status failed: ${errorText(err)}`));
document.getElementById('app')!.replaceChildren(frame.root, updates.el);
frame.show(location.hash.slice(1) || 'upload');
void account.check();
void block.check();

bridgeReady.then(
  () => log.push('info', `Page started (${navigator.userAgent.match(/Chrome\/[\d.]+/)?.[0] ?? 'unknown engine'})`),
  (err) => frame.showError(`Carrowen could not connect to this page: ${errorText(err)}`),
);
