import { errorText, type DriveItem } from '../bridge';
import { h, setStatus, statusLine } from '../dom';
import { createDrivePicker } from '../drive-picker/view';
import type { Screen, ScreenContext } from './screen';

export function createDriveScreen(ctx: ScreenContext): Screen {
  const status = statusLine('drive-status');

  async function openInBrowser(item: DriveItem) {
    const isFolder = item.type === 'folder';
    try {
      const ok = await ctx.api.openDriveItem(item.id, isFolder);
      setStatus(status, ok ? `${item.name} was opened in your browser.` : `${item.name} could not be opened.`, ok ? 'ok' : 'error');
    } catch (err) {
      ctx.log.push('warning', `open_drive_item failed: ${errorText(err)}`);
      setStatus(status, `${item.name} could not be opened: ${errorText(err)}`, 'error');
    }
  }

  const picker = createDrivePicker({
    mode: 'browse',
    idPrefix: 'drive-browser',
    label: 'Your Google Drive',
    api: ctx.api,
    account: ctx.account,
    log: ctx.log,
    changes: ctx.driveChanges,
    onPick: (pick) => {
      if (pick.mode === 'browse') void openInBrowser(pick.item);
    },
  });

  const el = h('section', { class: 'screen', id: 'screen-drive', 'aria-labelledby': 'drive-title' },
    h('header', { class: 'screen-header' },
      h('h1', { id: 'drive-title', tabindex: -1 }, 'Drive'),
      h('p', { class: 'lead' }, 'Browse your Google Drive. Double-click a folder to go into it, or a file to open it in your browser.')),
    status,
    picker.el);

  return {
    id: 'drive',
    title: 'Drive',
    icon: 'drive',
    el,
    async load() {
      picker.start();
    },
  };
}
