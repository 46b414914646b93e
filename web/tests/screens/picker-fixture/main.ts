// A page with one picker in the mode named after '#', for the modes no screen hosts yet.
// Every pick is written into #picks as JSON.
import '../../../src/styles.css';
import { createAccountStore } from '../../../src/account';
import { connectBridge, createApi } from '../../../src/bridge';
import { createDrivePicker, type PickerMode } from '../../../src/drive-picker/view';
import { applyTheme } from '../../../src/theme';

const bridge = connectBridge();
const api = createApi({ call: async (name, ...args) => (await bridge).call(name, ...args) });
const log = { push: (level: string, message: string) => console.log(`[${level}] ${message}`) };
const account = createAccountStore(api, log);
window.onAuthStatusChanged = (status) => account.receive(status);
applyTheme('system');

const mode = (location.hash.slice(1) || 'folder') as PickerMode;
const picks = document.createElement('pre');
picks.id = 'picks';
const all: unknown[] = [];
const picker = createDrivePicker({
  mode, idPrefix: 'fixture', api, account, log,
  onPick: (pick) => {
    all.push(pick);
    picks.textContent = JSON.stringify(all);
  },
});
document.getElementById('app')!.append(picker.el, picks);
picker.start();
void account.check();
