// The jobs a transfer form starts: one per chosen source, one after another, with the
// unfinished one remembered so that the form can offer to resume it at the next start
// (not one the person cancelled).
// Shared by the Upload and Download screens, which differ only in what a job is.
import { errorText, type Direction } from './bridge';
import { setStatus } from './dom';
import type { ResumeOffer } from './resume-offer';
import { failedCall, readStartAnswer } from './transfer-answers';
import type { TransferStore } from './transfer-events';
import type { TransferState } from './transfer-model';
import { readUnfinished, unfinishedValues, type Unfinished } from './unfinished';
import type { ScreenContext } from './screens/screen';

export interface JobTarget {
  /** What the engine is given: the Drive folder id, or the local folder. */
  target: string;
  /** What the page shows for it. */
  targetLabel: string;
}

export interface TransferJobsOptions {
  direction: Direction;
  ctx: ScreenContext;
  store: TransferStore;
  status: HTMLElement;
  offer: ResumeOffer;
  /** The target chosen now, or null while there is none. */
  target(): JobTarget | null;
  /** Calls start_upload / start_download for one source. */
  start(source: string, target: JobTarget, resume: boolean): Promise<unknown>;
  /** The name the page shows for a source. */
  sourceName(source: string): string;
  /** A job was accepted: show the running view. */
  onStarted(): void;
  /** Nothing more is starting (refused, done, stopped, blocked): refresh the form. */
  onIdle(): void;
  /** A job ended and no other follows it; `state` is how it ended. */
  onRunEnded?(state: TransferState): void;
}

export interface TransferJobs {
  /** Starts the given sources in order. */
  run(sources: string[]): Promise<void>;
  /** Picks up a remembered job with the engine's resume flag. */
  resume(job: Unfinished): Promise<void>;
  /** No further source starts (the person cancelled). */
  stop(): void;
  /** Forgets the remembered job. */
  forget(): void;
  /** Takes the remembered job from a loaded configuration. */
  load(config: unknown): void;
  /** Whether a start call is under way. */
  starting(): boolean;
  /**
   * Starts the last job again with the engine's resume flag, which skips what is already
   * in place (on Drive, or on this computer), so only what failed moves again.
   */
  retryLast(): Promise<void>;
}

export function createTransferJobs(o: TransferJobsOptions): TransferJobs {
  let queue: string[] = [];
  let stopQueue = false;
  let starting = false;
  /** The job this page started last and has not seen end well. */
  let unfinished: Unfinished | null = null;
  /** The job this page started last. */
  let last: { source: string; target: JobTarget } | null = null;
  const call = `start_${o.direction}`;

  function offerUnlessRunning(job: Unfinished | null) {
    o.offer.show(job && o.store.get().phase !== 'running' ? job : null);
  }

  function remember(job: Unfinished | null) {
    unfinished = job;
    offerUnlessRunning(job);
    o.ctx.api.saveConfig(unfinishedValues(o.direction, job))
      .catch((err) => o.ctx.log.push('warning', `save_config failed: ${errorText(err)}`));
  }

  async function next(resuming?: { source: string; target: JobTarget }) {
    if (starting) return;
    const source = resuming?.source ?? queue.shift();
    const target = resuming?.target ?? o.target();
    if (!source || !target || o.ctx.block.blocked()) return;
    starting = true;
    o.offer.show(null);
    let answer;
    try {
      answer = readStartAnswer(await o.start(source, target, resuming !== undefined));
    } catch (err) {
      o.ctx.log.push('warning', `${call} failed: ${errorText(err)}`);
      answer = failedCall(err);
    }
    starting = false;
    if (!answer.ok) {
      queue = [];
      setStatus(o.status, answer.error, 'error');
      o.offer.show(unfinished);
      o.onIdle();
      return;
    }
    cancelledHere = false;
    last = { source, target };
    remember({ source, sourceName: o.sourceName(source), ...target, queued: [...queue] });
    o.store.apply({ type: 'begin' });
    o.onStarted();
  }

  let lastEnded: TransferState['complete'] = null;
  /** The person cancelled the job that runs now, here on the page. */
  let cancelledHere = false;
  o.store.subscribe((s) => {
    if (s.phase === 'running' && s.cancelling) cancelledHere = true;
    if (s.phase !== 'finished') return;
    const ended = s.complete !== lastEnded;
    if (ended) {
      lastEnded = s.complete;
      const cancelled = cancelledHere;
      cancelledHere = false;
      // A job that ended well, or that the person cancelled, is forgotten; one cut short
      // otherwise (the program closed or was killed, a limit or a fatal stop, failed files)
      // stays remembered, so the form offers to resume it.
      if (cancelled) {
        remember(null);
      } else if (s.complete?.success && !s.stopped) {
        if (!queue.length) remember(null);
      } else if (unfinished) {
        remember(unfinished);
      }
    }
    if (s.stopped || s.cancelling || stopQueue) queue = [];
    if (queue.length) {
      void next();
      return;
    }
    o.onIdle();
    if (ended) o.onRunEnded?.(s);
  });

  o.ctx.block.subscribe((blocked) => {
    o.offer.setEnabled(!blocked);
    if (blocked) queue = [];
  });

  return {
    async run(sources) {
      queue = [...sources];
      stopQueue = false;
      setStatus(o.status, '');
      await next();
    },
    async resume(job) {
      o.offer.show(null);
      queue = [...job.queued];
      stopQueue = false;
      setStatus(o.status, '');
      await next({ source: job.source, target: { target: job.target, targetLabel: job.targetLabel } });
    },
    stop() {
      stopQueue = true;
    },
    forget() {
      remember(null);
    },
    load(config) {
      unfinished = readUnfinished(config, o.direction);
      offerUnlessRunning(unfinished);
    },
    starting: () => starting,
    async retryLast() {
      if (!last || o.store.get().phase === 'running') return;
      queue = [];
      stopQueue = false;
      setStatus(o.status, '');
      await next(last);
    },
  };
}
