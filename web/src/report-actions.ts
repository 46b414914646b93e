// "Open report" and "Save report…" of one finished job, for the completion view and each
// History entry. The report itself stays in the program's data folder; the page only asks
// the program to open it or to save a copy.
import { errorText, type Api, type ReportAnswer, type ReportFormat } from './bridge';
import type { ClientLog } from './client-log';
import { h } from './dom';

export const REPORT_REMOVED = 'Report removed to save space';

export interface ReportActions {
  el: HTMLElement;
  /** Shows the buttons for `reportId`, or says the report is gone, or shows nothing. */
  show(reportId: string | null, available: boolean): void;
}

/** `small`: the History entry's button size; the completion view's are plain buttons. */
export function createReportActions(api: Pick<Api, 'openReport' | 'saveReport'>, log: ClientLog, where: string, small = true): ReportActions {
  let id: string | null = null;
  const size = small ? 'button small' : 'button';
  const note = h('span', { class: 'report-note', 'data-role': 'report-note', role: 'status', 'aria-live': 'polite' });
  const open = h('button', { type: 'button', class: size, 'data-role': 'report-open' }, 'Open report');
  const save = h('button', { type: 'button', class: size, 'data-role': 'report-save', 'aria-expanded': 'false' }, 'Save report…');
  const choices = (['csv', 'html'] as const).map((format) => {
    const b = h('button', { type: 'button', class: size, 'data-role': `report-save-${format}` }, format === 'csv' ? 'CSV' : 'HTML');
    b.addEventListener('click', () => void run('save_report', () => api.saveReport(id!, format as ReportFormat)));
    return b;
  });
  const formats = h('span', { class: 'report-formats', role: 'group', 'aria-label': 'Save the report as', hidden: true }, choices);
  const el = h('span', { class: 'report-actions', 'data-role': 'report-actions', hidden: true }, open, save, formats, note);

  open.addEventListener('click', () => void run('open_report', () => api.openReport(id!)));
  save.addEventListener('click', () => {
    const showing = formats.hidden;
    formats.hidden = !showing;
    save.setAttribute('aria-expanded', String(showing));
    if (showing) choices[0].focus();
  });

  async function run(name: string, call: () => Promise<ReportAnswer>) {
    if (id === null) return;
    note.textContent = '';
    note.dataset.kind = '';
    try {
      const answer = await call();
      formats.hidden = true;
      save.setAttribute('aria-expanded', 'false');
      if (answer && answer.success) {
        if (answer.path) note.textContent = 'Saved.';
      } else if (answer && !answer.cancelled) {
        note.textContent = answer.error ?? 'The report could not be used.';
        note.dataset.kind = 'error';
      }
    } catch (err) {
      log.push('warning', `${name} failed (${where}): ${errorText(err)}`);
      note.textContent = `The report could not be used: ${errorText(err)}`;
      note.dataset.kind = 'error';
    }
  }

  return {
    el,
    show(reportId, available) {
      id = available ? reportId : null;
      el.hidden = reportId === null;
      open.hidden = save.hidden = !available;
      formats.hidden = true;
      note.textContent = reportId !== null && !available ? REPORT_REMOVED : '';
      note.dataset.kind = '';
    },
  };
}
