import { h } from '../dom';
import { createPickerDialog } from '../drive-picker/dialog';
import { isDriveLinkOrId, NOT_A_LINK_TEXT } from '../drive-picker/records';
import type { TransferStore } from '../transfer-events';
import type { JobTarget } from '../transfer-jobs';
import type { Screen, ScreenContext } from './screen';
import { createTransferForm, sourceFacts } from './transfer-form';

export function createDownloadScreen(ctx: ScreenContext, store: TransferStore): Screen {
  /** Names of sources picked in the picker; pasted links get theirs from the estimate. */
  const names = new Map<string, string>();
  const local = (folder: string): JobTarget => ({ target: folder, targetLabel: folder });

  const linkInput = h('input', {
    type: 'text', id: 'download-link', class: 'text-input', autocomplete: 'off', spellcheck: 'false',
    placeholder: 'https://drive.google.com/…', 'data-role': 'download-link',
  });
  const linkError = h('p', { id: 'download-link-error', class: 'field-error', role: 'alert', 'data-role': 'download-link-error', hidden: true });
  linkInput.setAttribute('aria-describedby', linkError.id);
  const linkForm = h('form', { class: 'inline-form' },
    h('label', { for: linkInput.id }, 'Google Drive link or id'), linkInput,
    h('button', { type: 'submit', class: 'button', 'data-role': 'download-add-link' }, 'Add'));
  const showLinkError = (message: string) => {
    linkError.textContent = message;
    linkError.hidden = !message;
    if (message) linkInput.setAttribute('aria-invalid', 'true');
    else linkInput.removeAttribute('aria-invalid');
  };
  linkInput.addEventListener('input', () => showLinkError(''));
  linkForm.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!linkInput.value.trim()) return;
    // Text that names no Drive item is said so here, not listed as an item Drive lacks.
    if (!isDriveLinkOrId(linkInput.value)) {
      showLinkError(NOT_A_LINK_TEXT);
      linkInput.focus();
      return;
    }
    showLinkError('');
    form.addSources([linkInput.value]);
    linkInput.value = '';
  });

  const pickButton = h('button', { type: 'button', class: 'button', 'data-role': 'download-pick' }, 'Pick from Drive…');
  const pickerDialog = createPickerDialog({
    label: 'Choose what to download', role: 'download-picker-dialog', opener: pickButton,
    picker: (close) => ({
      mode: 'items', idPrefix: 'download-picker', label: 'Google Drive items to download',
      api: ctx.api, account: ctx.account, log: ctx.log, changes: ctx.driveChanges,
      onPick: (pick) => {
        if (pick.mode !== 'items') return;
        for (const item of pick.items) names.set(item.id, item.name);
        form.addSources(pick.items.map((i) => i.id));
        close();
      },
    }),
  });
  pickButton.addEventListener('click', () => pickerDialog.open());

  const chooseFolder = h('button', { type: 'button', class: 'button', 'data-role': 'download-choose-folder' }, 'Choose folder…');
  chooseFolder.addEventListener('click', async () => {
    try {
      const chosen = await ctx.api.browseLocalFolder('download');
      if (!chosen) return;
      form.setTarget(local(chosen));
      form.save({ downloadDestination: chosen });
      void form.count();
    } catch (err) {
      form.fail('browse_local_folder', err, 'The folder dialog could not be shown.');
    }
  });

  const form = createTransferForm({
    direction: 'download', ctx, store,
    title: 'Download', lead: 'Copy files and folders from Google Drive to this computer.',
    sources: {
      heading: 'What to download', label: 'Chosen Drive items', fallbackFocus: linkInput,
      controls: [linkForm, linkError, h('div', { class: 'actions' }, pickButton)],
    },
    target: {
      heading: 'Folder on this computer', role: 'download-folder', choose: chooseFolder,
      notes: [h('p', { class: 'hint' }, 'When files of the same name but another size are already there, Carrowen asks before replacing them.')],
    },
    dialog: pickerDialog.el,
    targetCounts: true,
    addShowsForm: false,
    countFailed: 'Carrowen could not count what is to be downloaded.',
    calls: {
      estimate: (sources, folder) => ctx.api.estimateDownloadTargets(sources, folder?.target ?? ''),
      start: (source, folder, resume) => ctx.api.startDownload(source, folder, resume),
      pause: () => ctx.api.pauseDownload(),
      resume: () => ctx.api.resumeDownload(),
      cancel: () => ctx.api.cancelDownload(),
      parallel: (workers) => ctx.api.parallelTransfer('download', workers),
    },
    openResult: {
      label: 'Open folder', call: 'open_folder', open: (folder) => ctx.api.openFolder(folder.target),
      failed: 'The folder could not be opened: no file manager answered, or the folder is no longer there.',
    },
    row: (source, item) => {
      let facts = sourceFacts(item);
      if (!item && !form.target()) facts = '';
      else if (item?.ok && item.skipped) facts += ` · ${item.skipped} already here`;
      return { name: names.get(source) ?? (item?.ok ? item.name : source), facts };
    },
    jobName: (source, item) => names.get(source) ?? item?.name ?? '',
    resumeName: (job) => job.sourceName || job.source,
    resumeTarget: (job) => local(job.target),
    savedTarget: (config) => (typeof config.downloadDestination === 'string' && config.downloadDestination ? local(config.downloadDestination) : null),
  });

  return form.screen;
}
