import { errorText, type Settings } from '../bridge';
import { createBlockNotice } from '../block-notice';
import { h, setStatus, statusLine } from '../dom';
import { createPickerDialog } from '../drive-picker/dialog';
import { filesText, friendlySize } from '../format';
import { baseName, countdownLeft, mergeSources, readEstimate, type Estimate } from '../transfer-answers';
import type { TransferStore } from '../transfer-events';
import { createTransferJobs } from '../transfer-jobs';
import { clockText } from '../transfer-model';
import { createTransferView } from '../transfer-view';
import { createResumeOffer } from '../resume-offer';
import { createJobSettings } from './job-settings';
import type { Screen, ScreenContext } from './screen';

export interface UploadScreen extends Screen {
  /** Local paths from the window's drop or elsewhere. */
  addSources(paths: string[]): void;
}

interface Destination {
  id: string;
  /** The Drive path or name when the page knows it. */
  label: string;
}

export function createUploadScreen(ctx: ScreenContext, store: TransferStore): UploadScreen {
  const status = statusLine('upload-status');
  let sources: string[] = [];
  let estimate: Estimate | null = null;
  let estimateSeq = 0;
  let destination: Destination | null = null;
  let settings: Settings | null = null;
  let showingForm = true;
  let countdown: { startedAt: number; seconds: number; timer: number } | null = null;

  // What to upload
  const sourceList = h('ul', { class: 'source-list', 'data-role': 'upload-sources', 'aria-label': 'Chosen files and folders' });
  const totals = h('p', { class: 'totals tabular', 'data-role': 'upload-totals', 'aria-live': 'polite' });
  const addFiles = h('button', { type: 'button', class: 'button', 'data-role': 'upload-add-files' }, 'Add files…');
  const addFolder = h('button', { type: 'button', class: 'button', 'data-role': 'upload-add-folder' }, 'Add folder…');
  addFiles.addEventListener('click', () => void browse(() => ctx.api.browseLocalFiles()));
  addFolder.addEventListener('click', () => void browse(async () => {
    const folder = await ctx.api.browseLocalFolder('upload');
    return folder ? [folder] : [];
  }));

  // Where to
  const destText = h('p', { class: 'destination', 'data-role': 'upload-destination' });
  const chooseDest = h('button', { type: 'button', class: 'button', 'data-role': 'upload-choose-destination' }, 'Choose folder…');
  const pickerDialog = createPickerDialog({
    label: 'Choose a Google Drive folder', role: 'upload-picker-dialog', opener: chooseDest,
    picker: (close) => ({
      mode: 'folder', idPrefix: 'upload-picker', label: 'Google Drive folder to upload into',
      api: ctx.api, account: ctx.account, log: ctx.log,
      initial: destination ? { id: destination.id, path: destination.label } : undefined,
      onPick: (pick) => {
        if (pick.mode !== 'folder') return;
        setDestination({ id: pick.folder.id, label: pick.folder.path || pick.folder.name });
        close();
      },
    }),
  });
  chooseDest.addEventListener('click', () => pickerDialog.open());

  const jobSettings = createJobSettings(ctx, 'upload', (saved) => {
    settings = saved;
    void runEstimate();
  });

  const countdownText = h('span', { class: 'tabular', 'data-role': 'countdown-text' });
  const countdownCancel = h('button', { type: 'button', class: 'button small', 'data-role': 'countdown-cancel' }, 'Don’t start');
  const countdownBox = h('div', { class: 'transfer-banner', role: 'status', 'data-role': 'upload-countdown', hidden: true }, countdownText, ' ', countdownCancel);
  countdownCancel.addEventListener('click', () => {
    stopCountdown();
    startButton.focus();
  });

  const offer = createResumeOffer('upload', (job) => baseName(job.source),
    (job) => {
      destination = { id: job.target, label: job.targetLabel };
      renderDestination();
      void jobs.resume(job);
    },
    () => jobs.forget());

  const startButton = h('button', { type: 'button', class: 'button primary', 'data-role': 'upload-start' }, 'Upload');
  startButton.addEventListener('click', () => start());

  const form = h('div', { class: 'transfer-form', 'data-role': 'upload-form' },
    offer.el,
    h('section', { class: 'card pad' },
      h('h2', {}, 'What to upload'),
      h('p', { class: 'hint' }, 'Drop files or folders onto this window, or add them here.'),
      h('div', { class: 'actions' }, addFiles, addFolder),
      sourceList, totals),
    h('section', { class: 'card pad' },
      h('h2', {}, 'Google Drive folder'),
      destText,
      h('div', { class: 'actions' }, chooseDest)),
    jobSettings.el,
    countdownBox,
    h('div', { class: 'actions' }, startButton));

  const view = createTransferView({
    store, idPrefix: 'upload-run', noun: 'upload',
    pause: () => ctx.api.pauseUpload(),
    resume: () => ctx.api.resumeUpload(),
    cancel: () => {
      jobs.stop();
      return ctx.api.cancelUpload();
    },
    acknowledgeDuplicates: () => ctx.api.ackDuplicatePrompt(),
    resultActions: () => {
      if (!destination) return [];
      const open = h('button', { type: 'button', class: 'button', 'data-role': 'open-result' }, 'Open on Google Drive');
      const dest = destination;
      open.addEventListener('click', () => {
        ctx.api.openDriveItem(dest.id, true).catch((err) => ctx.log.push('warning', `open_drive_item failed: ${errorText(err)}`));
      });
      return [open];
    },
    onDone: () => showForm(true),
  });

  const blockNotice = createBlockNotice(ctx.block, store, 'upload');
  const el = h('section', { class: 'screen', id: 'screen-upload', 'aria-labelledby': 'upload-heading' },
    h('header', { class: 'screen-header' },
      h('h1', { id: 'upload-heading', tabindex: -1 }, 'Upload'),
      h('p', { class: 'lead' }, 'Copy files and folders from this computer to Google Drive.')),
    blockNotice, status, form, view.el, pickerDialog.el);

  function showForm(show: boolean, focus = true) {
    showingForm = show;
    form.hidden = !show;
    view.el.hidden = show;
    if (show && focus) startButton.focus();
  }

  function setDestination(d: Destination) {
    destination = d;
    renderDestination();
    ctx.api.saveConfig({ uploadDestination: d.id, uploadDestinationLabel: d.label })
      .catch((err) => ctx.log.push('warning', `save_config failed: ${errorText(err)}`));
    // Files chosen first and the folder second: the job can start now.
    void maybeCountdown();
  }

  function renderDestination() {
    destText.textContent = destination ? destination.label : 'No folder chosen yet.';
    destText.classList.toggle('muted', !destination);
    startButton.disabled = !canStart();
  }

  function renderSources() {
    const items = new Map((estimate?.items ?? []).map((i) => [i.key, i]));
    sourceList.replaceChildren(...sources.map((path) => {
      const item = items.get(path);
      const remove = h('button', { type: 'button', class: 'button small', 'aria-label': `Remove ${baseName(path)}` }, 'Remove');
      remove.addEventListener('click', () => {
        sources = sources.filter((s) => s !== path);
        changed();
        (sourceList.querySelector('button') as HTMLButtonElement | null ?? addFiles).focus();
      });
      const facts = !item ? 'Counting…'
        : item.ok ? `${item.type === 'folder' ? 'Folder' : 'File'} · ${filesText(item.files)} · ${friendlySize(item.size)}`
          : item.error ?? 'Not found';
      return h('li', { class: `source${item && !item.ok ? ' missing' : ''}`, 'data-role': 'upload-source', 'data-ok': item ? String(item.ok) : 'unknown' },
        h('span', { class: 'source-name', title: path }, baseName(path)),
        h('span', { class: 'source-path' }, path),
        h('span', { class: 'source-facts tabular' }, facts),
        remove);
    }));
    if (!sources.length) {
      sourceList.append(h('li', { class: 'muted' }, 'Nothing chosen yet.'));
      totals.textContent = '';
    } else if (estimate) {
      totals.textContent = `Total: ${filesText(estimate.totalFiles)} · ${friendlySize(estimate.totalSize)}`;
    }
    startButton.disabled = !canStart();
  }

  const usableSources = () => sources.filter((s) => estimate?.items.find((i) => i.key === s)?.ok !== false);
  const canStart = () => estimate !== null && usableSources().length > 0 && destination !== null && store.get().phase !== 'running'
    && !ctx.block.blocked() && !jobs.starting();

  async function runEstimate() {
    const seq = ++estimateSeq;
    if (!sources.length) {
      estimate = null;
      renderSources();
      return;
    }
    try {
      const answer = readEstimate(await ctx.api.estimateUploadTargets(sources), 'upload');
      if (seq !== estimateSeq) return;
      if (answer.ok) estimate = answer.value;
      else setStatus(status, answer.error, 'error');
    } catch (err) {
      if (seq !== estimateSeq) return;
      ctx.log.push('warning', `estimate_upload_targets failed: ${errorText(err)}`);
      setStatus(status, 'Carrowen could not count the chosen files.', 'error');
    }
    renderSources();
  }

  function changed() {
    estimate = null;
    renderSources();
    ctx.api.saveConfig({ uploadSources: sources }).catch((err) => ctx.log.push('warning', `save_config failed: ${errorText(err)}`));
    void runEstimate().then(() => maybeCountdown());
  }

  async function browse(run: () => Promise<string[] | null>) {
    try {
      const paths = await run();
      if (Array.isArray(paths) && paths.length) addSources(paths);
    } catch (err) {
      ctx.log.push('warning', `browsing failed: ${errorText(err)}`);
      setStatus(status, 'The file dialog could not be shown.', 'error');
    }
  }

  function addSources(paths: string[]) {
    const next = mergeSources(sources, paths);
    if (next.length === sources.length) return;
    sources = next;
    if (store.get().phase !== 'running') showForm(true);
    changed();
  }

  async function maybeCountdown() {
    stopCountdown();
    if (!settings) {
      // A drop may come before the screen was ever shown.
      try {
        settings = await ctx.api.getSettings();
      } catch {
        return;
      }
    }
    if (!settings?.upload.autoUpload || !canStart() || countdown) return;
    const seconds = Math.max(1, Math.trunc(Number(settings.upload.autoUploadCountdown) || 60));
    const startedAt = Date.now();
    const tick = () => {
      if (!countdown) return;
      const left = countdownLeft(countdown.startedAt, countdown.seconds, Date.now());
      countdownText.textContent = `The upload starts by itself in ${clockText(left)}.`;
      if (left <= 0) {
        stopCountdown();
        start();
      }
    };
    countdown = { startedAt, seconds, timer: window.setInterval(tick, 250) };
    countdownBox.hidden = false;
    tick();
  }

  function stopCountdown() {
    if (countdown) window.clearInterval(countdown.timer);
    countdown = null;
    countdownBox.hidden = true;
  }

  const jobs = createTransferJobs({
    direction: 'upload', ctx, store, status, offer,
    target: () => (destination ? { target: destination.id, targetLabel: destination.label } : null),
    start: (path, target, resume) => {
      startButton.disabled = true;
      return ctx.api.startUpload(path, target.target, resume);
    },
    sourceName: baseName,
    onStarted: () => {
      showForm(false);
      view.el.querySelector<HTMLElement>('[data-role="transfer-title"]')?.setAttribute('tabindex', '-1');
      (view.el.querySelector('[data-role="transfer-pause"]') as HTMLElement | null)?.focus();
    },
    onIdle: () => renderSources(),
  });

  function start() {
    stopCountdown();
    if (canStart()) void jobs.run(usableSources());
  }

  store.subscribe((s) => {
    if (s.phase === 'running' && showingForm && !form.contains(document.activeElement)) showForm(false, false);
  });

  ctx.block.subscribe((blocked) => {
    if (blocked) stopCountdown();
    renderSources();
  });

  showForm(true, false);
  renderDestination();
  renderSources();

  return {
    id: 'upload',
    title: 'Upload',
    icon: 'upload',
    el,
    addSources,
    async load() {
      try {
        const [s, config] = await Promise.all([ctx.api.getSettings(), ctx.api.getConfig()]);
        settings = s;
        jobSettings.fill(s);
        const id = typeof config?.uploadDestination === 'string' ? config.uploadDestination : '';
        if (id && !destination) {
          const label = typeof config.uploadDestinationLabel === 'string' && config.uploadDestinationLabel ? config.uploadDestinationLabel : id;
          destination = { id, label };
        }
        if (!sources.length && Array.isArray(config?.uploadSources)) {
          sources = mergeSources([], config.uploadSources.filter((x): x is string => typeof x === 'string'));
          void runEstimate();
        }
        jobs.load(config);
        renderDestination();
        renderSources();
      } catch (err) {
        ctx.log.push('warning', `loading the upload screen failed: ${errorText(err)}`);
        setStatus(status, 'Carrowen could not load the upload settings.', 'error');
      }
    },
  };
}
