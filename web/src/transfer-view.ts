// The running view of one transfer: figures, files in flight, finished files, log, banners
// and the end of the job. Upload and download each have one; both can show at once.
import { h } from './dom';
import { askConfirm } from './screens/confirm';
import type { TransferStore } from './transfer-events';
import {
  announcement, clockText, limitSecondsLeft, networkSecondsLeft, PARALLEL_WHY, type FinishedFile, type LogLine, type TransferState,
} from './transfer-model';

export interface TransferViewOptions {
  store: TransferStore;
  idPrefix: string;
  /** "upload" or "download", for the button texts. */
  noun: string;
  pause(): Promise<unknown>;
  resume(): Promise<unknown>;
  cancel(): Promise<unknown>;
  acknowledgeDuplicates?(): Promise<unknown>;
  /** Sends `workers` files at a time from the next file on; the answer is the bridge's record. */
  parallel?(workers: number): Promise<unknown>;
  /** Buttons of the completion summary. */
  resultActions(state: TransferState): HTMLElement[];
  /** Starts a new job for the files that failed; absent when there is no way to. */
  retryFailed?(): void;
  /** The user closed the summary. */
  onDone(): void;
  now?: () => number;
}

export interface TransferView {
  el: HTMLElement;
  destroy(): void;
}

const ROW_HEIGHT = 28;
const OVERSCAN = 6;
const LOG_ROWS = 300;

const FAILURES_SHOWN = 20;

/** "Transferred": what this job moved when the program says, else its byte count. */
const transferred = (s: TransferState) => s.movedSize || s.transferredSize;

const isAccepted = (answer: unknown) =>
  typeof answer === 'object' && answer !== null && (answer as { success?: unknown }).success === true;

const reasonText = (f: FinishedFile) => f.reason ?? 'No reason was given; the log below may say more.';

const STATUS_TEXT: Record<string, string> = {
  verified: 'Verified', done: 'Done', failed: 'Failed', skipped: 'Skipped', stopped: 'Stopped',
};

export function createTransferView(o: TransferViewOptions): TransferView {
  const p = o.idPrefix;
  const now = o.now ?? Date.now;

  const title = h('h2', { class: 'transfer-title', id: `${p}-title`, 'data-role': 'transfer-title' });
  const subtitle = h('p', { class: 'transfer-subtitle', 'data-role': 'transfer-subtitle' });
  const fill = h('div', { class: 'transfer-bar-fill' });
  const bar = h('div', {
    class: 'transfer-bar', role: 'progressbar', 'aria-valuemin': 0, 'aria-valuemax': 100, 'aria-valuenow': 0,
    'aria-labelledby': title.id, 'data-role': 'transfer-bar',
  }, fill);
  const figure = (label: string, role: string) => {
    const value = h('dd', { 'data-role': role });
    return { value, el: h('div', { class: 'figure' }, h('dt', {}, label), value) };
  };
  const speed = figure('Speed', 'transfer-speed');
  const eta = figure('Time left', 'transfer-eta');
  const files = figure('Files', 'transfer-files');
  const bytes = figure('Transferred', 'transfer-bytes');
  const figures = h('dl', { class: 'transfer-figures' }, speed.el, eta.el, files.el, bytes.el);
  const bandwidth = h('p', { class: 'transfer-bandwidth', 'data-role': 'transfer-bandwidth', hidden: true });
  // Announces in steps (see `announcement`), never on every payload.
  const live = h('p', { class: 'visually-hidden', role: 'status', 'aria-live': 'polite', 'data-role': 'transfer-announce' });
  let lastAnnounced: { progress: number; paused: boolean; at: number } | null = null;

  const pauseButton = h('button', { type: 'button', class: 'button', 'data-role': 'transfer-pause' }, 'Pause');
  const cancelButton = h('button', { type: 'button', class: 'button danger', 'data-role': 'transfer-cancel' }, 'Cancel');
  const controls = h('div', { class: 'actions transfer-controls' }, pauseButton, cancelButton);
  let busy = false;
  const guarded = async (run: () => Promise<unknown>) => {
    if (busy) return;
    busy = true;
    try { await run(); } catch { /* the engine tells its state through the events */ } finally { busy = false; }
  };
  pauseButton.addEventListener('click', () => void guarded(() => (o.store.get().paused ? o.resume() : o.pause())));
  // The question goes when the job ends while it is open: there is nothing left to cancel.
  let question: AbortController | null = null;
  cancelButton.addEventListener('click', () => void guarded(async () => {
    question = new AbortController();
    const asked = question;
    const sure = await askConfirm(`Cancel this ${o.noun}?`,
      `Files that are already done stay where they are. Carrowen stops the ${o.noun} after the pieces under way.`,
      `Cancel ${o.noun}`, { keepLabel: `Keep ${o.noun}ing`, signal: asked.signal });
    question = null;
    if (asked.signal.aborted) return;
    if (!sure) {
      cancelButton.focus();
      return;
    }
    o.store.apply({ type: 'cancelRequested' });
    await o.cancel();
  }));

  // Banners
  const limitTitle = h('strong', {});
  const limitMessage = h('span', {});
  const limitClock = h('span', { class: 'tabular', 'data-role': 'limit-clock' });
  const limitBanner = h('div', { class: 'transfer-banner warn', role: 'status', 'data-role': 'limit-banner', hidden: true },
    limitTitle, ' ', limitMessage, ' ',
    h('span', {}, 'Carrowen continues by itself in ', limitClock, '.'));
  const networkClock = h('span', { class: 'tabular', 'data-role': 'network-clock' });
  const networkBanner = h('div', { class: 'transfer-banner warn', role: 'status', 'data-role': 'network-banner', hidden: true },
    h('strong', {}, 'Waiting for the network'),
    " Carrowen can't reach Google Drive right now. Nothing is lost: every file continues where it stopped. Next try in ",
    networkClock, '.');
  const dupText = h('span', {});
  const dupButton = h('button', { type: 'button', class: 'button small', 'data-role': 'duplicates-ok' }, 'Continue');
  const dupBanner = h('div', { class: 'transfer-banner', role: 'alert', 'data-role': 'duplicates-banner', hidden: true }, dupText, ' ', dupButton);
  dupButton.addEventListener('click', () => void guarded(async () => {
    o.store.apply({ type: 'duplicatesAcknowledged' });
    await o.acknowledgeDuplicates?.();
  }));
  const parallelButton = h('button', { type: 'button', class: 'button small', 'data-role': 'parallel-accept' });
  const parallelBanner = h('div', { class: 'transfer-banner', role: 'status', 'data-role': 'parallel-offer', hidden: true },
    h('span', {}, PARALLEL_WHY), ' ', parallelButton);
  parallelButton.addEventListener('click', () => void guarded(async () => {
    const workers = o.store.get().suggestedWorkers;
    if (!o.parallel || workers < 2) return;
    const answer = await o.parallel(workers);
    if (isAccepted(answer)) o.store.apply({ type: 'widened' });
  }));
  let ticker: number | undefined;
  const tick = () => {
    const s = o.store.get();
    limitClock.textContent = clockText(limitSecondsLeft(s, now()));
    networkClock.textContent = clockText(networkSecondsLeft(s, now()));
  };

  // Files in flight
  const activeList = h('ul', { class: 'active-files', 'data-role': 'active-files', 'aria-label': 'Files in flight' });

  // Finished files, virtualised: only the rows in view exist in the DOM.
  const spacer = h('div', { class: 'file-spacer' });
  const rows = h('div', { class: 'file-rows', role: 'list', 'aria-label': 'Finished files' });
  const fileBox = h('div', { class: 'file-list', tabindex: 0, 'data-role': 'file-list', 'aria-label': 'Finished files, scrollable' }, spacer, rows);
  const fileSummary = h('p', { class: 'file-summary tabular', 'data-role': 'file-summary' });
  let follow = true;
  let renderedKey = '';
  // A download kept under another name shows that name; the Drive name is in the tooltip.
  const fileName = (f: FinishedFile) => f.localName && f.localName !== f.name
    ? h('span', { class: 'file-name', title: `${f.localName} (on Google Drive: ${f.name})` }, f.localName)
    : h('span', { class: 'file-name', title: f.name }, f.name);
  const rowEl = (f: FinishedFile, index: number, total: number) => h('div', {
    class: `file-row status-${f.status}`, role: 'listitem', 'aria-setsize': total, 'aria-posinset': index + 1,
    style: `top:${index * ROW_HEIGHT}px`, 'data-role': 'file-row', 'data-status': f.status, 'data-id': f.id,
  },
  h('span', { class: 'file-status' }, STATUS_TEXT[f.status] ?? f.status),
  fileName(f),
  h('span', { class: 'file-retries' }, f.retries ? `retried ${f.retries}×` : ''),
  f.status === 'failed' && h('span', { class: 'file-reason', 'data-role': 'file-reason', title: reasonText(f) }, reasonText(f)));
  const renderFiles = (force = false) => {
    const list = o.store.get().finished;
    const height = fileBox.clientHeight || 240;
    // The spacer grows first, or the new scroll position would be clamped to the old end.
    spacer.style.height = `${list.length * ROW_HEIGHT}px`;
    if (follow) fileBox.scrollTop = Math.max(0, list.length * ROW_HEIGHT - height);
    const first = Math.max(0, Math.floor(fileBox.scrollTop / ROW_HEIGHT) - OVERSCAN);
    const last = Math.min(list.length, Math.ceil((fileBox.scrollTop + height) / ROW_HEIGHT) + OVERSCAN);
    const key = `${first}:${last}:${list.length}:${o.store.get().revision}`;
    if (!force && key === renderedKey) return;
    renderedKey = key;
    const out: HTMLElement[] = [];
    for (let i = first; i < last; i++) out.push(rowEl(list[i]!, i, list.length));
    rows.replaceChildren(...out);
  };
  fileBox.addEventListener('scroll', () => {
    const list = o.store.get().finished;
    follow = fileBox.scrollTop + fileBox.clientHeight >= list.length * ROW_HEIGHT - ROW_HEIGHT;
    renderFiles();
  });

  // Log: lines are appended as they come; the oldest DOM rows go beyond a bound.
  const logList = h('ol', { class: 'transfer-log', 'data-role': 'transfer-log', tabindex: 0, 'aria-label': 'Transfer log' });
  let lastLogSeq = 0;
  const renderLog = (lines: LogLine[]) => {
    const fresh = lines.filter((l) => l.seq > lastLogSeq);
    if (!fresh.length) return;
    const nearEnd = logList.scrollTop + logList.clientHeight >= logList.scrollHeight - 8;
    for (const l of fresh.slice(-LOG_ROWS)) {
      logList.append(h('li', { class: `log-${l.level}`, 'data-level': l.level }, l.message));
    }
    lastLogSeq = fresh[fresh.length - 1]!.seq;
    while (logList.childElementCount > LOG_ROWS) logList.firstElementChild!.remove();
    if (nearEnd) logList.scrollTop = logList.scrollHeight;
  };

  // The end of the job
  const stoppedTitle = h('h2', { id: `${p}-stopped-title` });
  const stoppedMessage = h('p', { id: `${p}-stopped-message` });
  const stoppedOk = h('button', { type: 'button', class: 'button primary' }, 'OK');
  const stoppedDialog = h('dialog', {
    class: 'confirm', 'data-role': 'stopped-dialog', 'aria-labelledby': stoppedTitle.id, 'aria-describedby': stoppedMessage.id,
  }, stoppedTitle, stoppedMessage, h('div', { class: 'actions' }, stoppedOk));
  stoppedOk.addEventListener('click', () => stoppedDialog.close());
  let stoppedShown: unknown = null;

  const summaryText = h('p', { class: 'summary-message', 'data-role': 'summary-message' });
  const summaryCounts = h('p', { class: 'summary-counts tabular', 'data-role': 'summary-counts' });
  const summaryActions = h('div', { class: 'actions' });
  const failuresTitle = h('h3', { id: `${p}-failures-title` });
  const failuresList = h('ul', { class: 'failed-files', 'aria-labelledby': failuresTitle.id });
  const failures = h('div', { class: 'summary-failures', 'data-role': 'failed-files', hidden: true }, failuresTitle, failuresList);
  const summary = h('section', { class: 'transfer-summary', 'data-role': 'transfer-summary', hidden: true, 'aria-live': 'polite' },
    summaryText, summaryCounts, failures, summaryActions);
  let summaryFor = -1;

  const el = h('section', { class: 'transfer-view', 'data-role': 'transfer-view', 'data-direction': o.store.get().direction },
    h('header', {}, title, subtitle),
    bar, figures, bandwidth, live, controls, limitBanner, networkBanner, dupBanner, parallelBanner, summary,
    h('div', { class: 'transfer-columns' },
      h('div', {}, h('h3', {}, 'In flight'), activeList),
      h('div', {}, h('h3', {}, 'Finished'), fileSummary, fileBox)),
    h('details', { class: 'transfer-log-box', open: true }, h('summary', {}, 'Log'), logList),
    stoppedDialog);

  function countsText(s: TransferState): string {
    const c = s.counts;
    const parts = [`${c.done} done`];
    if (s.direction === 'upload' || c.verified) parts.push(`${c.verified} verified`);
    if (c.skipped) parts.push(`${c.skipped} skipped`);
    if (c.failed) parts.push(`${c.failed} failed`);
    if (c.stopped) parts.push(`${c.stopped} stopped`);
    if (c.retried) parts.push(`${c.retried} retried`);
    return parts.join(' · ');
  }

  function render(s: TransferState) {
    el.dataset.phase = s.phase;
    el.dataset.paused = String(s.paused);
    title.textContent = s.title || (s.direction === 'upload' ? 'Uploading' : 'Downloading');
    subtitle.textContent = s.subtitle;
    const pct = Math.round(s.progress * 10) / 10;
    fill.style.width = `${s.progress}%`;
    bar.setAttribute('aria-valuenow', String(Math.round(s.progress)));
    bar.setAttribute('aria-valuetext', `${Math.floor(s.progress)} percent`);
    bar.title = `${pct}%`;
    if (s.outcome) bar.dataset.outcome = s.outcome;
    else delete bar.dataset.outcome;
    if (s.outcome && s.outcome !== 'completed') bar.setAttribute('aria-valuetext', `Ended at ${Math.floor(s.progress)} percent`);
    speed.value.textContent = s.speed || '—';
    eta.value.textContent = s.timeRemaining || '—';
    bandwidth.textContent = s.bandwidthLimit;
    bandwidth.hidden = s.phase !== 'running' || !s.bandwidthLimit;
    files.value.textContent = s.fileProgress || '—';
    bytes.value.textContent = transferred(s) || '—';
    if (s.phase !== 'running') question?.abort();

    const message = announcement(s, lastAnnounced, now());
    if (message) {
      live.textContent = message;
      lastAnnounced = { progress: s.progress, paused: s.paused, at: now() };
    }

    const running = s.phase === 'running';
    controls.hidden = !running;
    pauseButton.textContent = s.paused ? 'Resume' : 'Pause';
    pauseButton.setAttribute('aria-pressed', String(s.paused));
    pauseButton.disabled = s.cancelling;
    cancelButton.disabled = s.cancelling;
    cancelButton.textContent = s.cancelling ? 'Cancelling…' : 'Cancel';

    limitBanner.hidden = !s.limit;
    if (s.limit) {
      limitTitle.textContent = s.limit.title;
      limitMessage.textContent = s.limit.message;
    }
    networkBanner.hidden = !s.network;
    // One ticker counts down both waits while either is shown.
    if (s.limit || s.network) {
      tick();
      if (ticker === undefined) ticker = window.setInterval(tick, 1000);
    } else if (ticker !== undefined) {
      window.clearInterval(ticker);
      ticker = undefined;
    }
    parallelBanner.hidden = !(o.parallel && s.phase === 'running' && s.suggestedWorkers > 1);
    parallelButton.textContent = `Send ${s.suggestedWorkers} files at a time`;
    dupBanner.hidden = !s.duplicates;
    if (s.duplicates) {
      const n = s.duplicates.count;
      dupText.textContent = `${n === 1 ? '1 file is' : `${n} files are`} already on Google Drive with the same name and size and will be skipped.`;
    }

    activeList.replaceChildren(...s.active.map((f) => {
      const share = f.total > 0 ? Math.min(100, (f.done / f.total) * 100) : 0;
      return h('li', { class: 'active-file', 'data-role': 'active-file', 'data-id': f.id },
        h('span', { class: 'file-name', title: f.name }, f.name),
        h('span', { class: 'tabular' }, f.sizeText),
        h('span', { class: 'mini-bar', role: 'progressbar', 'aria-label': f.name, 'aria-valuemin': 0, 'aria-valuemax': 100, 'aria-valuenow': Math.round(share) },
          h('span', { style: `width:${share}%` })));
    }));
    if (!s.active.length) activeList.append(h('li', { class: 'muted' }, running ? 'Nothing at this moment.' : '—'));

    fileSummary.textContent = countsText(s);
    renderFiles();
    if (s.log.length === 0 && lastLogSeq > 0) {
      logList.replaceChildren();
      lastLogSeq = 0;
    }
    renderLog(s.log);

    if (s.stopped && stoppedShown !== s.stopped) {
      stoppedShown = s.stopped;
      stoppedTitle.textContent = s.stopped.title;
      stoppedMessage.textContent = s.stopped.message;
      if (!stoppedDialog.open && el.isConnected) stoppedDialog.showModal();
      stoppedOk.focus();
    }

    summary.hidden = !s.complete;
    if (s.complete && summaryFor !== s.revision) {
      summaryFor = s.revision;
      summary.dataset.success = String(s.complete.success);
      summaryText.textContent = s.complete.message;
      summaryCounts.textContent = `${countsText(s)} · ${transferred(s) || '0 B'}`;
      const failed = s.finished.filter((f) => f.status === 'failed');
      failures.hidden = failed.length === 0;
      failuresTitle.textContent = failed.length === 1 ? 'One file failed' : `${failed.length} files failed`;
      failuresList.replaceChildren(...failed.slice(0, FAILURES_SHOWN).map((f) => h('li', { 'data-role': 'failed-file', 'data-id': f.id },
        h('span', { class: 'file-name' }, f.name), h('span', { class: 'file-reason' }, reasonText(f)))));
      if (failed.length > FAILURES_SHOWN) failuresList.append(h('li', { class: 'muted' }, `and ${failed.length - FAILURES_SHOWN} more (see the list of finished files)`));
      const actions = o.resultActions(s);
      if (failed.length && o.retryFailed) {
        const retry = h('button', { type: 'button', class: 'button primary', 'data-role': 'retry-failed' }, 'Try the failed files again');
        retry.addEventListener('click', () => o.retryFailed?.());
        actions.unshift(retry);
      }
      const done = h('button', { type: 'button', class: 'button', 'data-role': 'transfer-done' }, 'Done');
      done.addEventListener('click', () => o.onDone());
      summaryActions.replaceChildren(...actions, done);
    }
  }

  const unsubscribe = o.store.subscribe(render);
  return {
    el,
    destroy() {
      unsubscribe();
      if (ticker !== undefined) window.clearInterval(ticker);
    },
  };
}
