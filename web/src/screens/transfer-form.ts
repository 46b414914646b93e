// The transfer screen both directions share: the chosen sources and their count, the target,
// the job settings, the start button, the resume offer and the running view. What a source
// and a target are, and how they are chosen, is each screen's own.
import { errorText, type Direction, type Settings } from '../bridge';
import { createBlockNotice } from '../block-notice';
import { h, setStatus, statusLine } from '../dom';
import { filesText, friendlySize } from '../format';
import { createReportActions } from '../report-actions';
import { createResumeOffer } from '../resume-offer';
import { mergeSources, readEstimate, type Estimate, type EstimateItem } from '../transfer-answers';
import type { TransferStore } from '../transfer-events';
import { createTransferJobs, type JobTarget } from '../transfer-jobs';
import { createTransferView } from '../transfer-view';
import type { Unfinished } from '../unfinished';
import { askConfirm } from './confirm';
import { createJobSettings } from './job-settings';
import type { Screen, ScreenContext } from './screen';

export interface SourceRow {
  name: string;
  /** The source as given, below the name (a local path). */
  path?: string;
  facts: string;
}

export interface TransferFormOptions {
  direction: Direction;
  ctx: ScreenContext;
  store: TransferStore;
  /** The screen's title, heading and start button. */
  title: string;
  lead: string;
  sources: {
    heading: string;
    label: string;
    /** The ways to add sources, above the list. */
    controls: HTMLElement[];
    /** Takes the focus when the last source is removed. */
    fallbackFocus: HTMLElement;
  };
  target: {
    heading: string;
    /** The data-role of the text naming the target. */
    role: string;
    choose: HTMLElement;
    /** Below the choose button. */
    notes?: HTMLElement[];
  };
  /** Banners between the job settings and the start button. */
  banners?: HTMLElement[];
  /** The picker's dialog, at the end of the screen. */
  dialog: HTMLElement;
  /**
   * The count depends on the target (download: files already in the folder), so it waits for
   * one, drops the old figures at each count and is asked again each time the screen is shown.
   */
  targetCounts: boolean;
  /** Sources also come from outside the form (a drop), which brings it back unless a job runs. */
  addShowsForm: boolean;
  /** The status line when the count cannot be asked for. */
  countFailed: string;
  calls: {
    /** Only asked with a target when `targetCounts`. */
    estimate(sources: string[], target: JobTarget | null): Promise<unknown>;
    start(source: string, target: string, resume: boolean): Promise<unknown>;
    pause(): Promise<unknown>;
    resume(): Promise<unknown>;
    cancel(): Promise<unknown>;
    acknowledgeDuplicates?(): Promise<unknown>;
    parallel?(workers: number): Promise<unknown>;
  };
  /**
   * Asked before the sources and target of the last run are started again; absent where a
   * second run puts nothing twice (a download skips what is already there).
   */
  again?: { title: string; message: string; confirm: string; keep: string };
  /** The summary's button to the result; `call` names the operation in the log when it fails. */
  /** The result's action; `failed` is shown when the program answers that nothing opened. */
  openResult: { label: string; call: string; failed: string; open(target: JobTarget): Promise<unknown> };
  row(source: string, item: EstimateItem | undefined): SourceRow;
  /** The name a job is remembered by. */
  jobName(source: string, item: EstimateItem | undefined): string;
  resumeName(job: Unfinished): string;
  resumeTarget(job: Unfinished): JobTarget;
  /** The target last chosen, from the configuration. */
  savedTarget(config: Record<string, unknown>): JobTarget | null;
  onSettings?(settings: Settings): void;
  /** The sources changed and have been counted. */
  onSourcesCounted?(): void;
  /** Before a start is tried. */
  onStart?(): void;
  /** A job was accepted: the running view shows. */
  onStarted?(view: HTMLElement): void;
}

export interface TransferForm {
  screen: Screen;
  status: HTMLElement;
  startButton: HTMLButtonElement;
  target(): JobTarget | null;
  /** Shows a target; saving it is the screen's. */
  setTarget(target: JobTarget): void;
  addSources(values: string[]): void;
  count(): Promise<void>;
  canStart(): boolean;
  start(): Promise<void>;
  /** save_config; a failure is only logged. */
  save(values: Record<string, unknown>): void;
  /** Logs that `call` failed and says `text` in the status line. */
  fail(call: string, err: unknown, text: string): void;
}

/** What the list says of a source, as far as it has been counted. */
export function sourceFacts(item: EstimateItem | undefined): string {
  if (!item) return 'Counting…';
  if (!item.ok) return item.error ?? 'Not found';
  return `${item.type === 'folder' ? 'Folder' : 'File'} · ${filesText(item.files)} · ${friendlySize(item.size)}`;
}

export function createTransferForm(o: TransferFormOptions): TransferForm {
  const { ctx, store, direction } = o;
  const status = statusLine(`${direction}-status`);
  let sources: string[] = [];
  let estimate: Estimate | null = null;
  let countSeq = 0;
  let target: JobTarget | null = null;
  let showingForm = true;

  const sourceList = h('ul', { class: 'source-list', 'data-role': `${direction}-sources`, 'aria-label': o.sources.label });
  const totals = h('p', { class: 'totals tabular', 'data-role': `${direction}-totals`, 'aria-live': 'polite' });
  const targetText = h('p', { class: 'destination', 'data-role': o.target.role });

  const jobSettings = createJobSettings(ctx, direction, (saved) => {
    o.onSettings?.(saved);
    void count();
  });

  const offer = createResumeOffer(direction, o.resumeName,
    (job) => {
      target = o.resumeTarget(job);
      renderTarget();
      void jobs.resume(job);
    },
    () => jobs.forget());

  const startButton = h('button', { type: 'button', class: 'button primary', 'data-role': `${direction}-start` }, o.title);
  startButton.addEventListener('click', () => start());

  const form = h('div', { class: 'transfer-form', 'data-role': `${direction}-form` },
    offer.el,
    h('section', { class: 'card pad' },
      h('h2', {}, o.sources.heading),
      o.sources.controls,
      sourceList, totals),
    h('section', { class: 'card pad' },
      h('h2', {}, o.target.heading),
      targetText,
      h('div', { class: 'actions' }, o.target.choose),
      o.target.notes),
    jobSettings.el,
    o.banners,
    h('div', { class: 'actions' }, startButton));

  const view = createTransferView({
    store, idPrefix: `${direction}-run`, noun: direction,
    pause: o.calls.pause,
    resume: o.calls.resume,
    cancel: () => {
      jobs.stop();
      return o.calls.cancel();
    },
    acknowledgeDuplicates: o.calls.acknowledgeDuplicates,
    parallel: o.calls.parallel,
    retryFailed: () => void jobs.retryLast(),
    resultActions: () => {
      const report = createReportActions(ctx.api, ctx.log, `${direction} summary`, false);
      report.show(null, false);
      ctx.api.getLastReport(direction).then(
        (last) => report.show(last?.reportId ?? null, last?.available === true),
        (err) => ctx.log.push('warning', `get_last_report failed: ${errorText(err)}`));
      if (!target) return [report.el];
      const at = target;
      const open = h('button', { type: 'button', class: 'button', 'data-role': 'open-result' }, o.openResult.label);
      open.addEventListener('click', async () => {
        try {
          const opened = await o.openResult.open(at);
          if (opened === false) setStatus(status, o.openResult.failed, 'error');
        } catch (err) {
          ctx.log.push('warning', `${o.openResult.call} failed: ${errorText(err)}`);
          setStatus(status, o.openResult.failed, 'error');
        }
      });
      return [open, report.el];
    },
    onDone: () => showForm(true),
  });

  const blockNotice = createBlockNotice(ctx.block, store, direction);
  const el = h('section', { class: 'screen', id: `screen-${direction}`, 'aria-labelledby': `${direction}-heading` },
    h('header', { class: 'screen-header' },
      h('h1', { id: `${direction}-heading`, tabindex: -1 }, o.title),
      h('p', { class: 'lead' }, o.lead)),
    blockNotice, status, form, view.el, o.dialog);

  function showForm(show: boolean, focus = true) {
    showingForm = show;
    form.hidden = !show;
    view.el.hidden = show;
    if (show && focus) startButton.focus();
  }

  function renderTarget() {
    targetText.textContent = target ? target.targetLabel : 'No folder chosen yet.';
    targetText.classList.toggle('muted', !target);
    startButton.disabled = !canStart();
  }

  function renderSources() {
    const items = new Map((estimate?.items ?? []).map((i) => [i.key, i]));
    sourceList.replaceChildren(...sources.map((source) => {
      const item = items.get(source);
      const row = o.row(source, item);
      const remove = h('button', { type: 'button', class: 'button small', 'aria-label': `Remove ${row.name}` }, 'Remove');
      remove.addEventListener('click', () => {
        sources = sources.filter((s) => s !== source);
        changed();
        (sourceList.querySelector('button') as HTMLButtonElement | null ?? o.sources.fallbackFocus).focus();
      });
      return h('li', { class: `source${item && !item.ok ? ' missing' : ''}`, 'data-role': `${direction}-source`, 'data-ok': item ? String(item.ok) : 'unknown' },
        h('span', { class: 'source-name', title: source }, row.name),
        row.path !== undefined && h('span', { class: 'source-path' }, row.path),
        h('span', { class: 'source-facts tabular' }, row.facts),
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

  const itemOf = (source: string) => estimate?.items.find((i) => i.key === source);
  const usable = () => sources.filter((s) => itemOf(s)?.ok !== false);
  const canStart = () => estimate !== null && usable().length > 0 && target !== null && store.get().phase !== 'running'
    && !ctx.block.blocked() && !jobs.starting();

  async function count() {
    const seq = ++countSeq;
    const ready = sources.length > 0 && (!o.targetCounts || target !== null);
    if (!ready || o.targetCounts) {
      estimate = null;
      renderSources();
    }
    if (!ready) return;
    try {
      const answer = readEstimate(await o.calls.estimate(sources, target), direction);
      if (seq !== countSeq) return;
      if (answer.ok) estimate = answer.value;
      else setStatus(status, answer.error, 'error');
    } catch (err) {
      if (seq !== countSeq) return;
      fail(`estimate_${direction}_targets`, err, o.countFailed);
    }
    renderSources();
  }

  function save(values: Record<string, unknown>) {
    ctx.api.saveConfig(values).catch((err) => ctx.log.push('warning', `save_config failed: ${errorText(err)}`));
  }

  function fail(call: string, err: unknown, text: string) {
    ctx.log.push('warning', `${call} failed: ${errorText(err)}`);
    setStatus(status, text, 'error');
  }

  function changed() {
    estimate = null;
    renderSources();
    save({ [`${direction}Sources`]: sources });
    void count().then(() => o.onSourcesCounted?.());
  }

  function addSources(values: string[]) {
    const next = mergeSources(sources, values);
    if (next.length === sources.length) return;
    sources = next;
    if (o.addShowsForm && store.get().phase !== 'running') showForm(true);
    changed();
  }

  const jobs = createTransferJobs({
    direction, ctx, store, status, offer,
    target: () => target,
    start: (source, to, resume) => {
      startButton.disabled = true;
      return o.calls.start(source, to.target, resume);
    },
    sourceName: (source) => o.jobName(source, itemOf(source)),
    onStarted: () => {
      showForm(false, false);
      o.onStarted?.(view.el);
      (view.el.querySelector('[data-role="transfer-pause"]') as HTMLElement | null)?.focus();
    },
    onIdle: () => renderSources(),
    // What went is done with: the form starts empty, so another click sends nothing twice.
    // A job cut short (cancelled, stopped, failed) keeps its sources for another start.
    onRunEnded: (s) => {
      if (s.outcome !== 'completed' && s.outcome !== 'partial') return;
      lastRun = started;
      if (!sources.length) return;
      sources = [];
      changed();
    },
  });

  /** The sources and target of the run under way, and of the last that went through. */
  let started: { sources: string[]; target: string } | null = null;
  let lastRun: { sources: string[]; target: string } | null = null;
  let askingAgain = false;

  async function start() {
    o.onStart?.();
    if (!canStart() || askingAgain) return;
    const chosen = usable();
    const to = target!.target;
    if (o.again && lastRun && lastRun.target === to && chosen.some((s) => lastRun!.sources.includes(s))) {
      askingAgain = true;
      const again = await askConfirm(o.again.title, o.again.message, o.again.confirm, { keepLabel: o.again.keep });
      askingAgain = false;
      if (!again) {
        startButton.focus();
        return;
      }
      if (!canStart()) return;
    }
    started = { sources: chosen, target: to };
    void jobs.run(chosen);
  }

  store.subscribe((s) => {
    if (s.phase === 'running' && showingForm && !form.contains(document.activeElement)) showForm(false, false);
  });
  ctx.block.subscribe(() => renderSources());
  // The count depends on what Drive holds: a change this page made counts again.
  if (o.targetCounts) {
    ctx.driveChanges.subscribe(() => {
      if (sources.length && target && store.get().phase !== 'running') void count();
    });
  }

  showForm(true, false);
  renderTarget();
  renderSources();

  async function load() {
    try {
      const [s, config] = await Promise.all([ctx.api.getSettings(), ctx.api.getConfig()]);
      o.onSettings?.(s);
      jobSettings.fill(s);
      target ??= o.savedTarget(config ?? {});
      const saved = config?.[`${direction}Sources`];
      let loaded = false;
      if (!sources.length && Array.isArray(saved)) {
        sources = mergeSources([], saved.filter((x): x is string => typeof x === 'string'));
        loaded = true;
      }
      jobs.load(config);
      renderTarget();
      if (loaded || o.targetCounts) void count();
      renderSources();
    } catch (err) {
      fail(`loading the ${direction} screen`, err, `Carrowen could not load the ${direction} settings.`);
    }
  }

  return {
    screen: { id: direction, title: o.title, icon: direction, el, load },
    status,
    startButton,
    target: () => target,
    setTarget(t) {
      target = t;
      renderTarget();
    },
    addSources,
    count,
    canStart,
    start,
    save,
    fail,
  };
}
