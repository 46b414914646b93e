import { errorText, type Settings } from '../bridge';
import { createBlockNotice } from '../block-notice';
import { h, setStatus, statusLine } from '../dom';
import { createPickerDialog } from '../drive-picker/dialog';
import { filesText, friendlySize } from '../format';
import { mergeSources, readEstimate, type Estimate } from '../transfer-answers';
import type { TransferStore } from '../transfer-events';
import { createTransferJobs } from '../transfer-jobs';
import { createTransferView } from '../transfer-view';
import { createResumeOffer } from '../resume-offer';
import { createJobSettings } from './job-settings';
import type { Screen, ScreenContext } from './screen';

export function createDownloadScreen(ctx: ScreenContext, store: TransferStore): Screen {
  const status = statusLine('download-status');
  let sources: string[] = [];
  /** Names of sources picked in the picker; pasted links get theirs from the estimate. */
  const names = new Map<string, string>();
  let estimate: Estimate | null = null;
  let estimateSeq = 0;
  let folder = '';
  let showingForm = true;

  const linkInput = h('input', {
    type: 'text', id: 'download-link', class: 'text-input', autocomplete: 'off', spellcheck: 'false',
    placeholder: 'https://drive.google.com/…', 'data-role': 'download-link',
  });
  const linkForm = h('form', { class: 'inline-form' },
    h('label', { for: linkInput.id }, 'Google Drive link or id'), linkInput,
    h('button', { type: 'submit', class: 'button', 'data-role': 'download-add-link' }, 'Add'));
  linkForm.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!linkInput.value.trim()) return;
    add([linkInput.value]);
    linkInput.value = '';
  });

  const pickButton = h('button', { type: 'button', class: 'button', 'data-role': 'download-pick' }, 'Pick from Drive…');
  const pickerDialog = createPickerDialog({
    label: 'Choose what to download', role: 'download-picker-dialog', opener: pickButton,
    picker: (close) => ({
      mode: 'items', idPrefix: 'download-picker', label: 'Google Drive items to download',
      api: ctx.api, account: ctx.account, log: ctx.log,
      onPick: (pick) => {
        if (pick.mode !== 'items') return;
        for (const item of pick.items) names.set(item.id, item.name);
        add(pick.items.map((i) => i.id));
        close();
      },
    }),
  });
  pickButton.addEventListener('click', () => pickerDialog.open());

  const sourceList = h('ul', { class: 'source-list', 'data-role': 'download-sources', 'aria-label': 'Chosen Drive items' });
  const totals = h('p', { class: 'totals tabular', 'data-role': 'download-totals', 'aria-live': 'polite' });

  const folderText = h('p', { class: 'destination', 'data-role': 'download-folder' });
  const chooseFolder = h('button', { type: 'button', class: 'button', 'data-role': 'download-choose-folder' }, 'Choose folder…');
  chooseFolder.addEventListener('click', async () => {
    try {
      const chosen = await ctx.api.browseLocalFolder('download');
      if (!chosen) return;
      folder = chosen;
      renderFolder();
      ctx.api.saveConfig({ downloadDestination: folder }).catch((err) => ctx.log.push('warning', `save_config failed: ${errorText(err)}`));
      void runEstimate();
    } catch (err) {
      ctx.log.push('warning', `browse_local_folder failed: ${errorText(err)}`);
      setStatus(status, 'The folder dialog could not be shown.', 'error');
    }
  });

  const jobSettings = createJobSettings(ctx, 'download', (_saved: Settings) => void runEstimate());
  const offer = createResumeOffer('download', (job) => job.sourceName || job.source,
    (job) => {
      folder = job.target;
      renderFolder();
      void jobs.resume(job);
    },
    () => jobs.forget());

  const startButton = h('button', { type: 'button', class: 'button primary', 'data-role': 'download-start' }, 'Download');
  startButton.addEventListener('click', () => start());

  const form = h('div', { class: 'transfer-form', 'data-role': 'download-form' },
    offer.el,
    h('section', { class: 'card pad' },
      h('h2', {}, 'What to download'),
      linkForm,
      h('div', { class: 'actions' }, pickButton),
      sourceList, totals),
    h('section', { class: 'card pad' },
      h('h2', {}, 'Folder on this computer'),
      folderText,
      h('div', { class: 'actions' }, chooseFolder),
      h('p', { class: 'hint' }, 'When files of the same name but another size are already there, Carrowen asks before replacing them.')),
    jobSettings.el,
    h('div', { class: 'actions' }, startButton));

  const view = createTransferView({
    store, idPrefix: 'download-run', noun: 'download',
    pause: () => ctx.api.pauseDownload(),
    resume: () => ctx.api.resumeDownload(),
    cancel: () => {
      jobs.stop();
      return ctx.api.cancelDownload();
    },
    resultActions: () => {
      if (!folder) return [];
      const target = folder;
      const open = h('button', { type: 'button', class: 'button', 'data-role': 'open-result' }, 'Open folder');
      open.addEventListener('click', () => {
        ctx.api.openFolder(target).catch((err) => ctx.log.push('warning', `open_folder failed: ${errorText(err)}`));
      });
      return [open];
    },
    onDone: () => showForm(true),
  });

  const blockNotice = createBlockNotice(ctx.block, store, 'download');
  const el = h('section', { class: 'screen', id: 'screen-download', 'aria-labelledby': 'download-heading' },
    h('header', { class: 'screen-header' },
      h('h1', { id: 'download-heading', tabindex: -1 }, 'Download'),
      h('p', { class: 'lead' }, 'Copy files and folders from Google Drive to this computer.')),
    blockNotice, status, form, view.el, pickerDialog.el);

  function showForm(show: boolean, focus = true) {
    showingForm = show;
    form.hidden = !show;
    view.el.hidden = show;
    if (show && focus) startButton.focus();
  }

  function renderFolder() {
    folderText.textContent = folder || 'No folder chosen yet.';
    folderText.classList.toggle('muted', !folder);
    startButton.disabled = !canStart();
  }

  const usable = () => sources.filter((s) => estimate?.items.find((i) => i.key === s)?.ok !== false);
  const canStart = () => estimate !== null && usable().length > 0 && folder !== '' && store.get().phase !== 'running'
    && !ctx.block.blocked() && !jobs.starting();

  function renderSources() {
    const items = new Map((estimate?.items ?? []).map((i) => [i.key, i]));
    sourceList.replaceChildren(...sources.map((source) => {
      const item = items.get(source);
      const name = names.get(source) ?? (item?.ok ? item.name : source);
      const remove = h('button', { type: 'button', class: 'button small', 'aria-label': `Remove ${name}` }, 'Remove');
      remove.addEventListener('click', () => {
        sources = sources.filter((s) => s !== source);
        changed();
        (sourceList.querySelector('button') as HTMLButtonElement | null ?? linkInput).focus();
      });
      let facts = 'Counting…';
      if (item && !item.ok) facts = item.error ?? 'Not found';
      else if (item) {
        facts = `${item.type === 'folder' ? 'Folder' : 'File'} · ${filesText(item.files)} · ${friendlySize(item.size)}`;
        if (item.skipped) facts += ` · ${item.skipped} already here`;
      } else if (!folder) facts = '';
      return h('li', { class: `source${item && !item.ok ? ' missing' : ''}`, 'data-role': 'download-source', 'data-ok': item ? String(item.ok) : 'unknown' },
        h('span', { class: 'source-name', title: source }, name),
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

  async function runEstimate() {
    const seq = ++estimateSeq;
    estimate = null;
    renderSources();
    if (!sources.length || !folder) return;
    try {
      const answer = readEstimate(await ctx.api.estimateDownloadTargets(sources, folder), 'download');
      if (seq !== estimateSeq) return;
      if (answer.ok) estimate = answer.value;
      else setStatus(status, answer.error, 'error');
    } catch (err) {
      if (seq !== estimateSeq) return;
      ctx.log.push('warning', `estimate_download_targets failed: ${errorText(err)}`);
      setStatus(status, 'Carrowen could not count what is to be downloaded.', 'error');
    }
    renderSources();
  }

  function changed() {
    ctx.api.saveConfig({ downloadSources: sources }).catch((err) => ctx.log.push('warning', `save_config failed: ${errorText(err)}`));
    void runEstimate();
  }

  function add(values: string[]) {
    const next = mergeSources(sources, values);
    if (next.length === sources.length) return;
    sources = next;
    changed();
  }

  const jobs = createTransferJobs({
    direction: 'download', ctx, store, status, offer,
    target: () => (folder ? { target: folder, targetLabel: folder } : null),
    start: (source, target, resume) => {
      startButton.disabled = true;
      return ctx.api.startDownload(source, target.target, resume);
    },
    sourceName: (source) => names.get(source) ?? estimate?.items.find((i) => i.key === source)?.name ?? '',
    onStarted: () => {
      showForm(false, false);
      (view.el.querySelector('[data-role="transfer-pause"]') as HTMLElement | null)?.focus();
    },
    onIdle: () => renderSources(),
  });

  function start() {
    if (canStart()) void jobs.run(usable());
  }

  store.subscribe((s) => {
    if (s.phase === 'running' && showingForm && !form.contains(document.activeElement)) showForm(false, false);
  });
  ctx.block.subscribe(() => renderSources());

  showForm(true, false);
  renderFolder();
  renderSources();

  return {
    id: 'download',
    title: 'Download',
    icon: 'download',
    el,
    async load() {
      try {
        const [s, config] = await Promise.all([ctx.api.getSettings(), ctx.api.getConfig()]);
        jobSettings.fill(s);
        if (!folder && typeof config?.downloadDestination === 'string') folder = config.downloadDestination;
        if (!sources.length && Array.isArray(config?.downloadSources)) {
          sources = mergeSources([], config.downloadSources.filter((x): x is string => typeof x === 'string'));
        }
        jobs.load(config);
        renderFolder();
        void runEstimate();
      } catch (err) {
        ctx.log.push('warning', `loading the download screen failed: ${errorText(err)}`);
        setStatus(status, 'Carrowen could not load the download settings.', 'error');
      }
    },
  };
}
