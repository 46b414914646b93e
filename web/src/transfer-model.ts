// One transfer (upload or download) as the page events describe it, without the DOM.
// The program throttles its progress events; this model keeps whatever they carry and
// the per-file history in flat arrays, so jobs of many thousands of files stay cheap.
import type { Direction } from './bridge';

export type FileStatus = 'sending' | 'verifying' | 'verified' | 'done' | 'retrying' | 'failed' | 'skipped' | 'stopped';

/** Statuses that end a file's attempt; they put the file in the finished list. */
const FINAL: ReadonlySet<string> = new Set(['verified', 'done', 'failed', 'skipped', 'stopped']);
const KNOWN: ReadonlySet<string> = new Set(['sending', 'verifying', 'verified', 'done', 'retrying', 'failed', 'skipped', 'stopped']);

export type LogLevel = 'info' | 'success' | 'warning' | 'error';
export const LOG_LIMIT = 500;

export interface LogLine {
  seq: number;
  level: LogLevel;
  message: string;
}

export interface ActiveFile {
  id: number;
  name: string;
  sizeText: string;
  total: number;
  done: number;
}

/**
 * One file of the finished list; `retries` counts the "retrying" events it went through.
 * `reason` is, for a failed file, the log line that told why (null when none did).
 */
export interface FinishedFile {
  id: number;
  name: string;
  /** The name a download got on this computer when it is not the Drive name ("x (1).bin"). */
  localName: string | null;
  size: number | null;
  status: FileStatus;
  retries: number;
  reason: string | null;
}

/** How a finished job ended, as the page tells it. */
export type Outcome = 'completed' | 'partial' | 'failed' | 'cancelled' | 'stopped';

export interface Counts {
  done: number;
  verified: number;
  failed: number;
  skipped: number;
  stopped: number;
  retried: number;
}

export type Phase = 'idle' | 'running' | 'finished';

/** Why several files at a time pay; the running view's offer and the Settings screen say it alike. */
export const PARALLEL_WHY =
  'Many small files go faster several at a time: each file waits for Google Drive to answer before its bytes flow.';

export interface TransferState {
  direction: Direction;
  phase: Phase;
  title: string;
  subtitle: string;
  progress: number;
  speed: string;
  timeRemaining: string;
  transferredSize: string;
  transferredBytes: number;
  /** Bytes this job really moved (resumed and skipped bytes left out); empty until the program says. */
  movedSize: string;
  fileProgress: string;
  filesDone: number;
  filesTotal: number;
  paused: boolean;
  currentFile: string;
  active: ActiveFile[];
  /** In the order the files finished; a file that finishes again (retried after a mismatch) is updated in place. */
  finished: FinishedFile[];
  counts: Counts;
  log: LogLine[];
  /** Lines dropped from the front of the log to keep it bounded. */
  logDropped: number;
  /** A Drive limit wait (upload only): workers waiting and when the last notice said it ends. */
  limit: { title: string; message: string; deadline: number; waiting: number } | null;
  /** No connection to Google Drive: the job waits and tries again at `deadline`. */
  network: { deadline: number } | null;
  /** Files at a time the program suggests for this job (many small files); 0: none. */
  suggestedWorkers: number;
  /** The person's bandwidth limit in force ("Limited to 16 Mbps until 18:00"); empty: none. */
  bandwidthLimit: string;
  /** Files Drive already has; the job waits until the notice is acknowledged. */
  duplicates: { count: number } | null;
  stopped: { title: string; message: string } | null;
  complete: { success: boolean; message: string } | null;
  /** Set when the job has ended. */
  outcome: Outcome | null;
  /** A cancel was asked for and the job has not ended yet. */
  cancelling: boolean;
  /** Raised on every change, so views can tell what moved. */
  revision: number;
}

export type TransferEvent =
  /** The page started a job: everything of the last one is forgotten. */
  | { type: 'begin' }
  | { type: 'progress'; data: unknown }
  | { type: 'log'; message: unknown; level: unknown }
  | { type: 'complete'; success: unknown; message: unknown }
  | { type: 'stopped'; title: unknown; message: unknown }
  | { type: 'limit'; title: unknown; message: unknown; seconds: unknown; now: number }
  | { type: 'limitCleared' }
  | { type: 'network'; seconds: unknown; now: number }
  | { type: 'networkResumed' }
  | { type: 'duplicates'; count: unknown }
  | { type: 'duplicatesAcknowledged' }
  /** The job was widened to several files at a time: the offer goes. */
  | { type: 'widened' }
  | { type: 'cancelRequested' }
  /** The program reports a job of this direction already running (after a reload of the page). */
  | { type: 'attach'; paused: boolean };

export function initialTransfer(direction: Direction): TransferState {
  return {
    direction, phase: 'idle', title: '', subtitle: '', progress: 0, speed: '', timeRemaining: '',
    transferredSize: '', transferredBytes: 0, movedSize: '', fileProgress: '', filesDone: 0, filesTotal: 0, paused: false,
    suggestedWorkers: 0, bandwidthLimit: '',
    currentFile: '', active: [], finished: [], counts: { done: 0, verified: 0, failed: 0, skipped: 0, stopped: 0, retried: 0 },
    log: [], logDropped: 0, limit: null, network: null, duplicates: null, stopped: null, complete: null, outcome: null, cancelling: false,
    revision: 0,
  };
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
const LEVELS: ReadonlySet<string> = new Set(['info', 'success', 'warning', 'error']);

/** "12 / 340 files" → [12, 340] */
export function parseFileProgress(value: string): [number, number] | null {
  const m = /^\s*(\d+)\s*\/\s*(\d+)/.exec(value);
  return m ? [Number(m[1]), Number(m[2])] : null;
}

/**
 * The model keeps its bulky parts (finished list, names, log) in arrays it appends to, and
 * hands out a new top-level record per change; views compare `revision` and lengths.
 */
export interface TransferModel {
  get(): TransferState;
  apply(event: TransferEvent): TransferState;
}

export function createTransferModel(direction: Direction): TransferModel {
  let state = initialTransfer(direction);
  // File numbers to what is known of each file across its events.
  let names = new Map<number, string>();
  let sizes = new Map<number, number>();
  let localNames = new Map<number, string>();
  let finishedIndex = new Map<number, number>();
  let retries = new Map<number, number>();
  // Files under way and the last problem line that named each; failed files still without one.
  let open = new Map<number, string>();
  let problems = new Map<number, string>();
  let unexplained = new Set<number>();
  // Problem lines come at once, file events with the next progress: a line may name a file
  // the page does not know of yet.
  let recentProblems: string[] = [];
  let logSeq = 0;

  function reset(): void {
    state = { ...initialTransfer(direction), phase: 'running', revision: state.revision };
    names = new Map();
    sizes = new Map();
    localNames = new Map();
    finishedIndex = new Map();
    retries = new Map();
    open = new Map();
    problems = new Map();
    unexplained = new Set();
    recentProblems = [];
  }

  function recentReason(name: string | undefined): string | null {
    if (!name) return null;
    for (let i = recentProblems.length - 1; i >= 0; i--) {
      const reason = reasonOf(recentProblems[i]!, name);
      if (reason) return reason;
    }
    return null;
  }

  function fileEvent(raw: unknown, counts: Counts): void {
    if (!isRecord(raw)) return;
    const id = num(raw.id);
    const status = text(raw.status);
    if (id === undefined || status === undefined || !KNOWN.has(status)) return;
    const name = text(raw.name);
    if (name !== undefined) names.set(id, name);
    const size = num(raw.size);
    if (size !== undefined) sizes.set(id, size);
    const localName = text(raw.localName);
    if (localName) localNames.set(id, localName);
    if (status === 'retrying') {
      retries.set(id, (retries.get(id) ?? 0) + 1);
      if ((retries.get(id) ?? 0) === 1) counts.retried++;
    }
    if (!FINAL.has(status)) {
      const known = names.get(id);
      if (known) open.set(id, known);
      return;
    }
    open.delete(id);
    const reason = status === 'failed' ? problems.get(id) ?? recentReason(names.get(id)) : null;
    problems.delete(id);
    if (status === 'failed' && reason === null && unexplained.size < UNEXPLAINED_LIMIT) unexplained.add(id);
    const entry: FinishedFile = {
      id, name: names.get(id) ?? `File ${id}`, localName: localNames.get(id) ?? null, size: sizes.get(id) ?? null,
      status: status as FileStatus, retries: retries.get(id) ?? 0, reason,
    };
    const at = finishedIndex.get(id);
    if (at !== undefined) {
      // A file sent again after a mismatch finishes twice; its last outcome counts.
      const before = state.finished[at]!;
      countOf(counts, before.status, -1);
      state.finished[at] = entry;
    } else {
      finishedIndex.set(id, state.finished.length);
      state.finished.push(entry);
    }
    countOf(counts, entry.status, 1);
  }

  /** A problem line that names a file under way (or one that failed without a reason) explains it. */
  function noteProblem(message: string): void {
    recentProblems.push(message);
    if (recentProblems.length > RECENT_PROBLEMS) recentProblems.shift();
    for (const [id, name] of open) {
      const reason = reasonOf(message, name);
      if (reason) problems.set(id, reason);
    }
    for (const id of unexplained) {
      const at = finishedIndex.get(id);
      const entry = at === undefined ? undefined : state.finished[at];
      const reason = entry ? reasonOf(message, entry.name) : null;
      if (!entry || !reason) continue;
      state.finished[at!] = { ...entry, reason };
      unexplained.delete(id);
    }
  }

  function progress(data: unknown): void {
    if (!isRecord(data)) return;
    if (state.phase !== 'running') reset();
    const next = { ...state };
    const t = text(data.title);
    if (t !== undefined) next.title = t;
    const s = text(data.subtitle);
    if (s !== undefined) next.subtitle = s;
    const p = num(data.progress);
    if (p !== undefined) next.progress = Math.min(100, Math.max(0, p));
    for (const key of ['speed', 'timeRemaining', 'transferredSize', 'movedSize', 'currentFile'] as const) {
      const v = text(data[key]);
      if (v !== undefined) next[key] = v;
    }
    const bytes = num(data.transferredBytes);
    if (bytes !== undefined) next.transferredBytes = bytes;
    const fp = text(data.fileProgress);
    if (fp !== undefined) {
      next.fileProgress = fp;
      const parsed = parseFileProgress(fp);
      if (parsed) [next.filesDone, next.filesTotal] = parsed;
    }
    if (typeof data.paused === 'boolean') next.paused = data.paused;
    // Told with every record while it stands; a record without it means it no longer does.
    const suggested = num(data.suggestedWorkers);
    next.suggestedWorkers = suggested !== undefined && suggested > 1 ? Math.floor(suggested) : 0;
    // Likewise: the program sends the limit with every record while one holds.
    next.bandwidthLimit = text(data.bandwidthLimit) ?? '';
    if (Array.isArray(data.activeFiles)) {
      next.active = data.activeFiles.filter(isRecord).map((f) => ({
        id: num(f.id) ?? 0,
        name: text(f.name) ?? '',
        sizeText: text(f.size) ?? '',
        total: num(f.total) ?? 0,
        done: num(f.done) ?? 0,
      }));
    }
    if (Array.isArray(data.fileEvents)) {
      const counts = { ...next.counts };
      state = next;
      for (const e of data.fileEvents) fileEvent(e, counts);
      next.counts = counts;
    }
    state = next;
  }

  function log(message: unknown, level: unknown): void {
    const m = text(message);
    if (m === undefined) return;
    const lv = typeof level === 'string' && LEVELS.has(level) ? (level as LogLevel) : 'info';
    if (lv === 'error' || lv === 'warning') noteProblem(m);
    const lines = state.log;
    lines.push({ seq: ++logSeq, level: lv, message: m });
    let dropped = state.logDropped;
    // Trim in batches, so a long job does not shift the array on every line.
    if (lines.length > LOG_LIMIT + 100) {
      const cut = lines.length - LOG_LIMIT;
      lines.splice(0, cut);
      dropped += cut;
    }
    state = { ...state, logDropped: dropped };
  }

  return {
    get: () => state,
    apply(event) {
      switch (event.type) {
        case 'begin':
          reset();
          break;
        case 'progress':
          progress(event.data);
          break;
        case 'log':
          log(event.message, event.level);
          break;
        case 'stopped':
          state = { ...state, stopped: { title: text(event.title) ?? '', message: text(event.message) ?? '' } };
          break;
        case 'complete': {
          const complete = { success: event.success === true, message: text(event.message) ?? '' };
          const outcome = outcomeOf(state, complete);
          state = {
            ...state, phase: 'finished', active: [], paused: false, cancelling: false, limit: null, network: null, duplicates: null,
            suggestedWorkers: 0, bandwidthLimit: '',
            complete, outcome,
            // What ran is over: no speed, no time left, and the title says how it ended.
            title: finishedTitle(direction, state.title, outcome), speed: '', timeRemaining: '',
            progress: outcome === 'completed' ? 100 : state.progress,
          };
          break;
        }
        case 'limit': {
          // A notice for a job this page does not follow (one left from before a reload, or
          // one that ended) has no resume notice the page can count on: it would keep the
          // banner up for good.
          if (state.phase !== 'running') return state;
          const seconds = Math.max(1, Math.trunc(num(event.seconds) ?? 1));
          state = {
            ...state,
            limit: {
              title: text(event.title) ?? '', message: text(event.message) ?? '',
              // Each notice carries the merged remaining time, so the newest deadline holds.
              deadline: event.now + seconds * 1000,
              waiting: (state.limit?.waiting ?? 0) + 1,
            },
          };
          break;
        }
        case 'limitCleared': {
          const waiting = (state.limit?.waiting ?? 0) - 1;
          state = { ...state, limit: state.limit && waiting > 0 ? { ...state.limit, waiting } : null };
          break;
        }
        case 'network': {
          // As with the limit: a notice for a job this page does not follow would stay up for good.
          const seconds = num(event.seconds);
          if (seconds === undefined || state.phase !== 'running') return state;
          // Each notice comes before a try, so the newest one says when the next try is.
          state = { ...state, network: { deadline: event.now + Math.max(0, Math.trunc(seconds)) * 1000 } };
          break;
        }
        case 'networkResumed':
          if (!state.network) return state;
          state = { ...state, network: null };
          break;
        case 'duplicates': {
          const count = num(event.count);
          if (count === undefined || count < 1 || state.phase === 'finished') return state;
          state = { ...state, duplicates: { count } };
          break;
        }
        case 'duplicatesAcknowledged':
          state = { ...state, duplicates: null };
          break;
        case 'widened':
          state = { ...state, suggestedWorkers: 0 };
          break;
        case 'attach':
          if (state.phase === 'running') return state;
          reset();
          state = { ...state, paused: event.paused };
          break;
        case 'cancelRequested':
          if (state.phase !== 'running') return state;
          state = { ...state, cancelling: true, duplicates: null };
          break;
      }
      state = { ...state, revision: state.revision + 1 };
      return state;
    },
  };
}

/** Failed files whose reason is looked for in later log lines, at most. */
const UNEXPLAINED_LIMIT = 200;
/** Problem lines kept for files whose failure comes after them. */
const RECENT_PROBLEMS = 100;

/**
 * The reason a problem line gives for the file `name`, or null when it does not name the
 * file or says only that it failed. "Failed: <name> - <why>" gives "<why>".
 */
export function reasonOf(line: string, name: string): string | null {
  if (!name || !line.includes(name)) return null;
  const bare = `Failed: ${name}`;
  if (line === bare) return null;
  if (line.startsWith(`${bare} - `)) {
    const why = line.slice(bare.length + 3).trim();
    return why ? why[0]!.toUpperCase() + why.slice(1) : null;
  }
  return line;
}

const CANCELLED = /^(upload|download) cancelled/i;

export function outcomeOf(state: Pick<TransferState, 'stopped' | 'cancelling' | 'counts'>, complete: { success: boolean; message: string }): Outcome {
  if (state.stopped) return 'stopped';
  if (!complete.success && (state.cancelling || CANCELLED.test(complete.message))) return 'cancelled';
  if (!complete.success) return 'failed';
  return state.counts.failed > 0 ? 'partial' : 'completed';
}

const ENDED: Record<Outcome, string> = {
  completed: 'finished', partial: 'finished with failures', failed: 'failed', cancelled: 'cancelled', stopped: 'stopped',
};

/** "Uploading: Holiday" → "Upload finished: Holiday", and so on for each outcome. */
export function finishedTitle(direction: Direction, title: string, outcome: Outcome): string {
  const noun = direction === 'upload' ? 'Upload' : 'Download';
  const name = title.replace(/^(Uploading|Downloading)(:\s*|$)/, '').trim();
  const head = `${noun} ${ENDED[outcome]}`;
  return name ? `${head}: ${name}` : head;
}

function countOf(counts: Counts, status: FileStatus, delta: number): void {
  if (status === 'verified') {
    counts.verified += delta;
    counts.done += delta;
  } else if (status === 'done') counts.done += delta;
  else if (status === 'failed') counts.failed += delta;
  else if (status === 'skipped') counts.skipped += delta;
  else if (status === 'stopped') counts.stopped += delta;
}

/** Whole seconds until `deadline`, never below 0. */
function secondsUntil(deadline: number, now: number): number {
  return Math.max(0, Math.ceil((deadline - now) / 1000));
}

/** Whole seconds left of a limit wait, never below 0. */
export function limitSecondsLeft(state: Pick<TransferState, 'limit'>, now: number): number {
  return state.limit ? secondsUntil(state.limit.deadline, now) : 0;
}

/** Whole seconds until the next try of a network wait, never below 0. */
export function networkSecondsLeft(state: Pick<TransferState, 'network'>, now: number): number {
  return state.network ? secondsUntil(state.network.deadline, now) : 0;
}

/** "1:05", "12:00", "1:02:03" */
export function clockText(seconds: number): string {
  const s = Math.max(0, Math.trunc(seconds));
  const hh = Math.floor(s / 3600);
  const mm = Math.floor((s % 3600) / 60);
  const ss = String(s % 60).padStart(2, '0');
  return hh > 0 ? `${hh}:${String(mm).padStart(2, '0')}:${ss}` : `${mm}:${ss}`;
}

/**
 * What the polite live region says, or null when nothing is worth saying yet: a step of
 * 10 percent, a pause or resume, or a quarter minute since the last announcement.
 */
export function announcement(state: TransferState, last: { progress: number; paused: boolean; at: number } | null, now: number): string | null {
  if (state.phase !== 'running') return null;
  const step = Math.floor(state.progress / 10);
  const due = !last || last.paused !== state.paused || step !== Math.floor(last.progress / 10) || now - last.at >= 15000;
  if (!due) return null;
  if (state.paused) return `Paused at ${Math.floor(state.progress)} percent.`;
  const files = state.fileProgress ? `, ${state.fileProgress}` : '';
  return `${Math.floor(state.progress)} percent${files}.`;
}
