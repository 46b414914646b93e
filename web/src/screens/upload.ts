import { h } from '../dom';
import { createPickerDialog } from '../drive-picker/dialog';
import { baseName } from '../transfer-answers';
import type { TransferStore } from '../transfer-events';
import type { JobTarget } from '../transfer-jobs';
import { createAutoUpload } from './auto-upload';
import type { Screen, ScreenContext } from './screen';
import { createTransferForm, sourceFacts } from './transfer-form';

export interface UploadScreen extends Screen {
  /** Local paths from the window's drop or elsewhere. */
  addSources(paths: string[]): void;
}

export function createUploadScreen(ctx: ScreenContext, store: TransferStore): UploadScreen {
  const addFiles = h('button', { type: 'button', class: 'button', 'data-role': 'upload-add-files' }, 'Add files…');
  const addFolder = h('button', { type: 'button', class: 'button', 'data-role': 'upload-add-folder' }, 'Add folder…');
  addFiles.addEventListener('click', () => void browse(() => ctx.api.browseLocalFiles()));
  addFolder.addEventListener('click', () => void browse(async () => {
    const folder = await ctx.api.browseLocalFolder('upload');
    return folder ? [folder] : [];
  }));

  const chooseDest = h('button', { type: 'button', class: 'button', 'data-role': 'upload-choose-destination' }, 'Choose folder…');
  const pickerDialog = createPickerDialog({
    label: 'Choose a Google Drive folder', role: 'upload-picker-dialog', opener: chooseDest,
    picker: (close) => {
      const destination = form.target();
      return {
        mode: 'folder', idPrefix: 'upload-picker', label: 'Google Drive folder to upload into',
        api: ctx.api, account: ctx.account, log: ctx.log, changes: ctx.driveChanges,
        initial: destination ? { id: destination.target, path: destination.targetLabel } : undefined,
        onPick: (pick) => {
          if (pick.mode !== 'folder') return;
          setDestination({ target: pick.folder.id, targetLabel: pick.folder.path || pick.folder.name });
          close();
        },
      };
    },
  });
  chooseDest.addEventListener('click', () => pickerDialog.open());

  const auto = createAutoUpload(ctx, {
    canStart: () => form.canStart(),
    start: () => form.start(),
    declined: () => form.startButton.focus(),
  });

  const form = createTransferForm({
    direction: 'upload', ctx, store,
    title: 'Upload', lead: 'Copy files and folders from this computer to Google Drive.',
    sources: {
      heading: 'What to upload', label: 'Chosen files and folders', fallbackFocus: addFiles,
      controls: [
        h('p', { class: 'hint' }, 'Drop files or folders onto this window, or add them here.'),
        h('div', { class: 'actions' }, addFiles, addFolder),
      ],
    },
    target: { heading: 'Google Drive folder', role: 'upload-destination', choose: chooseDest },
    banners: [auto.el],
    dialog: pickerDialog.el,
    targetCounts: false,
    addShowsForm: true,
    countFailed: 'Carrowen could not count the chosen files.',
    calls: {
      estimate: (sources) => ctx.api.estimateUploadTargets(sources),
      start: (path, folder, resume) => ctx.api.startUpload(path, folder, resume),
      pause: () => ctx.api.pauseUpload(),
      resume: () => ctx.api.resumeUpload(),
      cancel: () => ctx.api.cancelUpload(),
      acknowledgeDuplicates: () => ctx.api.ackDuplicatePrompt(),
      parallel: (workers) => ctx.api.parallelTransfer('upload', workers),
    },
    again: {
      title: 'Upload the same files again?',
      message: 'These files were just uploaded into this Google Drive folder. Uploading them again puts a second copy of each beside the first.',
      confirm: 'Upload again', keep: 'Don’t upload',
    },
    openResult: {
      label: 'Open on Google Drive', call: 'open_drive_item', open: (dest) => ctx.api.openDriveItem(dest.target, true),
      failed: 'Google Drive could not be opened in the web browser.',
    },
    row: (path, item) => ({ name: baseName(path), path, facts: sourceFacts(item) }),
    jobName: baseName,
    resumeName: (job) => baseName(job.source),
    resumeTarget: (job) => ({ target: job.target, targetLabel: job.targetLabel }),
    savedTarget: (config) => {
      const id = typeof config.uploadDestination === 'string' ? config.uploadDestination : '';
      if (!id) return null;
      const label = typeof config.uploadDestinationLabel === 'string' && config.uploadDestinationLabel ? config.uploadDestinationLabel : id;
      return { target: id, targetLabel: label };
    },
    onSettings: (settings) => auto.use(settings),
    onSourcesCounted: () => void auto.consider(),
    onStart: () => auto.stop(),
    onStarted: (view) => view.querySelector<HTMLElement>('[data-role="transfer-title"]')?.setAttribute('tabindex', '-1'),
  });

  function setDestination(d: JobTarget) {
    form.setTarget(d);
    form.save({ uploadDestination: d.target, uploadDestinationLabel: d.targetLabel });
    // Files chosen first and the folder second: the job can start now.
    void auto.consider();
  }

  async function browse(run: () => Promise<string[] | null>) {
    try {
      const paths = await run();
      if (Array.isArray(paths) && paths.length) form.addSources(paths);
    } catch (err) {
      form.fail('browsing', err, 'The file dialog could not be shown.');
    }
  }

  // An upload that ended put files and folders on Drive: listings of it are out of date.
  let ended: unknown = null;
  store.subscribe((s) => {
    if (s.phase !== 'finished' || s.complete === ended) return;
    ended = s.complete;
    ctx.driveChanges.notify(store);
  });

  ctx.block.subscribe((blocked) => {
    if (blocked) auto.stop();
  });

  return { ...form.screen, addSources: form.addSources };
}
