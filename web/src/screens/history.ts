import { errorText, type Direction, type HistoryRecord } from '../bridge';
import { h, icon, ICONS, setStatus, statusLine } from '../dom';
import { toHistoryRows, toStatsViews, type HistoryRow } from '../history-model';
import { createReportActions } from '../report-actions';
import { askConfirm } from './confirm';
import type { Screen, ScreenContext } from './screen';

type Filter = 'all' | Direction;

const CLEAR_CHOICES: ReadonlyArray<{ target: Filter; label: string; question: string }> = [
  { target: 'upload', label: 'Clear uploads', question: 'Clear the upload history?' },
  { target: 'download', label: 'Clear downloads', question: 'Clear the download history?' },
  { target: 'all', label: 'Clear all', question: 'Clear the whole history?' },
];

export function createHistoryScreen(ctx: ScreenContext): Screen {
  const status = statusLine('history-status');
  const statsEl = h('div', { class: 'stats', 'aria-label': 'Totals' });
  const listEl = h('ul', { class: 'history-list', 'aria-labelledby': 'history-list-title' });
  const emptyEl = h('p', { class: 'empty', hidden: true });
  let records: HistoryRecord[] = [];
  /** Which reports of the records the program still keeps. */
  let kept: Record<string, boolean> = {};
  let filter: Filter = 'all';

  const filterButtons = (['all', 'upload', 'download'] as const).map((value) => {
    const b = h('button', { type: 'button', class: 'segment', 'data-filter': value, 'aria-pressed': String(value === filter) },
      value === 'all' ? 'All' : value === 'upload' ? 'Uploads' : 'Downloads');
    b.addEventListener('click', () => {
      filter = value;
      filterButtons.forEach((fb) => fb.setAttribute('aria-pressed', String(fb === b)));
      renderList();
    });
    return b;
  });

  const clearButtons = CLEAR_CHOICES.map((c) => {
    const b = h('button', { type: 'button', class: 'button', 'data-clear': c.target }, c.label);
    b.addEventListener('click', () => void clear(c.target, c.question));
    return b;
  });

  function rowEl(row: HistoryRow): HTMLLIElement {
    const open = h('button', {
      type: 'button', class: 'button small', 'data-role': 'history-open-folder', disabled: row.localPath === null,
      'aria-label': `Open the folder of ${row.name}`,
      title: row.localPath === null ? 'No local folder for this transfer' : 'Open the folder',
    }, icon(ICONS.folder), 'Open folder');
    const path = row.localPath;
    if (path !== null) {
      open.addEventListener('click', async () => {
        try {
          const ok = await ctx.api.openHistoryItem(path);
          if (!ok) setStatus(status, `The folder of ${row.name} could not be opened. It may have been moved or deleted.`, 'error');
        } catch (err) {
          ctx.log.push('warning', `open_history_item failed: ${errorText(err)}`);
          setStatus(status, `The folder could not be opened: ${errorText(err)}`, 'error');
        }
      });
    }
    const drive = row.drive;
    const onDrive = h('button', {
      type: 'button', class: 'button small', disabled: drive === null, 'data-role': 'history-open-drive',
      'aria-label': `Open ${row.name} on Google Drive`,
      title: drive === null ? 'No Google Drive item for this transfer' : 'Open on Google Drive',
    }, 'On Drive');
    if (drive !== null) {
      onDrive.addEventListener('click', async () => {
        try {
          if (!(await ctx.api.openDriveItem(drive.id, drive.isFolder))) setStatus(status, 'Google Drive could not be opened in the browser.', 'error');
        } catch (err) {
          ctx.log.push('warning', `open_drive_item failed: ${errorText(err)}`);
          setStatus(status, `Google Drive could not be opened: ${errorText(err)}`, 'error');
        }
      });
    }
    const report = createReportActions(ctx.api, ctx.log, 'history');
    report.show(row.reportId, row.reportId !== null && kept[row.reportId] === true);
    return h('li', { class: 'history-item', 'data-direction': row.direction ?? 'other' },
      h('span', { class: `direction ${row.direction ?? ''}`, title: row.directionLabel },
        icon(row.direction === 'download' ? ICONS.download : ICONS.upload),
        h('span', { class: 'visually-hidden' }, row.directionLabel)),
      h('div', { class: 'history-main' },
        h('div', { class: 'history-title' },
          h('span', { class: 'name' }, row.name),
          h('span', { class: `badge ${row.statusKind}` }, row.status)),
        h('p', { class: 'meta' },
          h('span', { class: 'time' }, row.time),
          h('span', { class: 'size' }, row.size),
          h('span', { class: 'files' }, row.files),
          h('span', { class: 'verified' }, row.verified),
          h('span', { class: 'skipped' }, row.skipped),
          h('span', { class: row.failedCount > 0 ? 'failed has-failed' : 'failed' }, row.failed),
          h('span', { class: 'speed' }, `avg ${row.speed}`))),
      h('div', { class: 'history-actions' }, open, onDrive, report.el));
  }

  function renderList() {
    const shown = filter === 'all' ? records : records.filter((r) => r && r.direction === filter);
    const rows = toHistoryRows(shown);
    listEl.replaceChildren(...rows.map(rowEl));
    emptyEl.hidden = rows.length > 0;
    emptyEl.textContent = filter === 'all' ? 'No transfers yet.' : `No ${filter}s yet.`;
    for (const b of clearButtons) {
      const target = b.dataset.clear;
      b.disabled = !records.some((r) => target === 'all' || (r && r.direction === target));
    }
  }

  function renderStats(stats: unknown) {
    statsEl.replaceChildren(...toStatsViews(stats).map((s) =>
      h('section', { class: 'card stat', 'data-direction': s.direction, 'aria-label': s.title },
        h('h2', {}, icon(s.direction === 'upload' ? ICONS.upload : ICONS.download), s.title),
        h('dl', {},
          h('div', {}, h('dt', {}, 'Transfers'), h('dd', { class: 'count' }, s.count)),
          h('div', {}, h('dt', {}, 'Size'), h('dd', { class: 'total-size' }, s.totalSize)),
          h('div', {}, h('dt', {}, 'Files'), h('dd', { class: 'files' }, s.files)),
          h('div', {}, h('dt', {}, 'Average speed'), h('dd', { class: 'avg-speed' }, s.avgSpeed))))));
  }

  async function refresh() {
    const [history, stats] = await Promise.all([ctx.api.getHistory(), ctx.api.getStats()]);
    records = Array.isArray(history) ? history : [];
    const ids = toHistoryRows(records).map((r) => r.reportId).filter((id): id is string => id !== null);
    try {
      kept = ids.length ? (await ctx.api.getReports(ids)) ?? {} : {};
    } catch (err) {
      ctx.log.push('warning', `get_reports failed: ${errorText(err)}`);
      kept = {};
    }
    renderStats(stats);
    renderList();
  }

  async function clear(target: Filter, question: string) {
    const count = records.filter((r) => target === 'all' || (r && r.direction === target)).length;
    const message = `${count === 1 ? 'One record' : `${count} records`} will be removed. This cannot be undone.`;
    if (!(await askConfirm(question, message, 'Clear'))) {
      setStatus(status, 'Nothing was cleared.');
      return;
    }
    try {
      await ctx.api.clearHistory(target === 'all' ? undefined : target);
      await refresh();
      setStatus(status, target === 'all' ? 'History cleared.' : `${target === 'upload' ? 'Upload' : 'Download'} history cleared.`, 'ok');
    } catch (err) {
      ctx.log.push('warning', `clear_history failed: ${errorText(err)}`);
      setStatus(status, `The history could not be cleared: ${errorText(err)}`, 'error');
    }
  }

  const el = h('section', { class: 'screen', id: 'screen-history', 'aria-labelledby': 'history-title' },
    h('header', { class: 'screen-header' },
      h('h1', { id: 'history-title', tabindex: -1 }, 'History'),
      h('p', { class: 'lead' }, 'Finished transfers, newest first.')),
    statsEl,
    h('div', { class: 'toolbar' },
      h('h2', { id: 'history-list-title', class: 'toolbar-title' }, 'Transfers'),
      h('div', { class: 'segments', role: 'group', 'aria-label': 'Show' }, filterButtons),
      h('div', { class: 'toolbar-actions' }, clearButtons)),
    status,
    listEl,
    emptyEl);

  return {
    id: 'history',
    title: 'History',
    icon: 'history',
    el,
    async load() {
      try {
        await refresh();
        if (status.dataset.kind === 'error') setStatus(status, '');
      } catch (err) {
        ctx.log.push('warning', `loading history failed: ${errorText(err)}`);
        setStatus(status, `The history could not be loaded: ${errorText(err)}`, 'error');
      }
    },
  };
}
