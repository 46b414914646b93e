import './styles.css';
import { createAccountStore } from './account';
import { createAccountArea } from './account-view';
import { connectBridge, createApi, errorText, type CarrowenBridge } from './bridge';
import { createClientLog, forwardPageErrors } from './client-log';
import { createFrame } from './frame';
import { createAboutScreen } from './screens/about';
import { createDriveScreen } from './screens/drive';
import { createHistoryScreen } from './screens/history';
import { createSettingsScreen } from './screens/settings';
import type { ScreenContext } from './screens/screen';
import { applyTheme } from './theme';

const bridgeReady: Promise<CarrowenBridge> = connectBridge();
// Calls made before the program has connected wait for it instead of failing.
const api = createApi({ call: async (name, ...args) => (await bridgeReady).call(name, ...args) });

const log = createClientLog({ send: (events) => api.logClientEvents(events) });
forwardPageErrors(window, log);
window.addEventListener('pagehide', () => void log.flush());

applyTheme('system');

const account = createAccountStore(api, log);
// Defined at once: the program may raise it at any time, also for sign-ins it started itself.
window.onAuthStatusChanged = (status: unknown) => account.receive(status);

const ctx: ScreenContext = { api, log, account, setTheme: (preference) => applyTheme(preference) };
const screens = [createSettingsScreen(ctx), createHistoryScreen(ctx), createDriveScreen(ctx), createAboutScreen(ctx)];
const frame = createFrame(api, log, screens, createAccountArea(account));
document.getElementById('app')!.replaceChildren(frame.root);
frame.show(location.hash.slice(1) || 'settings');
void account.check();

bridgeReady.then(
  () => log.push('info', `Page started (${navigator.userAgent.match(/Chrome\/[\d.]+/)?.[0] ?? 'unknown engine'})`),
  (err) => frame.showError(`Carrowen could not connect to this page: ${errorText(err)}`),
);
