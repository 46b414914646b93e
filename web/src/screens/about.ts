import { accountLabel, accountView } from '../account-model';
import { errorText } from '../bridge';
import { h, icon, ICONS, setStatus, statusLine } from '../dom';
import type { Screen, ScreenContext } from './screen';

export function createAboutScreen(ctx: ScreenContext): Screen {
  const status = statusLine('about-status');
  const nameEl = h('h2', { class: 'app-name' }, 'Carrowen');
  const versionEl = h('dd', { class: 'version' }, '…');
  const registeredEl = h('dd', { class: 'registered' }, '…');
  const logFolderEl = h('dd', { class: 'log-folder' }, h('code', {}, '…'));
  const accountEl = h('dd', { class: 'account-fact' }, '…');
  ctx.account.subscribe((s) => {
    const view = accountView(s);
    accountEl.textContent = view === 'checking' ? 'Checking…' : view === 'waiting' ? 'Waiting for your browser…' : accountLabel(s);
  });
  const openLogs = h('button', { type: 'button', class: 'button' }, icon(ICONS.folder), 'Open log folder');

  openLogs.addEventListener('click', async () => {
    try {
      const ok = await ctx.api.openLogFolder();
      setStatus(status, ok ? 'The log folder was opened.' : 'The log folder could not be opened.', ok ? 'ok' : 'error');
    } catch (err) {
      ctx.log.push('warning', `open_log_folder failed: ${errorText(err)}`);
      setStatus(status, `The log folder could not be opened: ${errorText(err)}`, 'error');
    }
  });

  const el = h('section', { class: 'screen', id: 'screen-about', 'aria-labelledby': 'about-title' },
    h('header', { class: 'screen-header' },
      h('h1', { id: 'about-title', tabindex: -1 }, 'About')),
    h('div', { class: 'card about' },
      h('img', { src: './brand/carrowen-cloud.png', alt: '', width: 96, height: 96, class: 'about-logo' }),
      h('div', {},
        nameEl,
        h('p', { class: 'lead' }, 'Moves files between this computer and Google Drive.'),
        h('dl', { class: 'facts' },
          h('div', {}, h('dt', {}, 'Version'), versionEl),
          h('div', {}, h('dt', {}, 'Google account'), accountEl),
          h('div', {}, h('dt', {}, 'Dashboard'), registeredEl),
          h('div', {}, h('dt', {}, 'Log folder'), logFolderEl)),
        h('div', { class: 'actions' }, openLogs, status))));

  return {
    id: 'about',
    title: 'About',
    icon: 'about',
    el,
    async load() {
      const [info, folder] = await Promise.allSettled([ctx.api.getAppInfo(), ctx.api.getLogFolder()]);
      if (info.status === 'fulfilled' && info.value) {
        nameEl.textContent = info.value.name || 'Carrowen';
        versionEl.textContent = info.value.version;
        registeredEl.textContent = info.value.dashboardRegistered ? 'Registered with the dashboard' : 'Not registered';
      } else {
        const reason = info.status === 'rejected' ? errorText(info.reason) : 'no answer';
        ctx.log.push('warning', `get_app_info failed: ${reason}`);
        versionEl.textContent = 'Unknown';
        registeredEl.textContent = 'Unknown';
      }
      if (folder.status === 'fulfilled' && typeof folder.value === 'string') {
        logFolderEl.replaceChildren(h('code', {}, folder.value));
      } else {
        logFolderEl.replaceChildren(h('span', {}, 'Unknown'));
      }
    },
  };
}
