// Batches the page's own log lines into log_client_events calls.
import type { ClientEvent, LogLevel } from './bridge';

/** The program writes at most this many entries per call and this many characters per entry. */
export const MAX_BATCH = 200;
export const MAX_MESSAGE = 4000;

export interface ClientLogOptions {
  send: (events: ClientEvent[]) => Promise<unknown>;
  /** How long to gather lines before sending them. */
  delayMs?: number;
  /** Lines gathered before a send happens at once. */
  flushAt?: number;
  /** Lines held at most; more are counted and reported as dropped. */
  maxQueue?: number;
  setTimer?: (fn: () => void, ms: number) => unknown;
}

interface Queued extends ClientEvent {
  repeats: number;
}

export interface ClientLog {
  push(level: LogLevel, message: string): void;
  flush(): Promise<void>;
  readonly pending: number;
}

export function createClientLog(options: ClientLogOptions): ClientLog {
  const delayMs = options.delayMs ?? 1500;
  const flushAt = Math.min(options.flushAt ?? 50, MAX_BATCH);
  const maxQueue = options.maxQueue ?? 500;
  const setTimer = options.setTimer ?? ((fn: () => void, ms: number) => setTimeout(fn, ms));
  const queue: Queued[] = [];
  let dropped = 0;
  let timerSet = false;

  const schedule = () => {
    if (timerSet) return;
    timerSet = true;
    setTimer(() => {
      timerSet = false;
      void flush();
    }, delayMs);
  };

  async function flush(): Promise<void> {
    if (dropped > 0 && queue.length < MAX_BATCH) {
      queue.push({ level: 'warning', message: `${dropped} page log line(s) dropped`, repeats: 1 });
      dropped = 0;
    }
    if (queue.length === 0) return;
    const batch = queue.splice(0, MAX_BATCH).map(({ level, message, repeats }) => ({
      level,
      message: (repeats > 1 ? `${message} (repeated ${repeats} times)` : message).slice(0, MAX_MESSAGE),
    }));
    if (queue.length > 0) schedule();
    try {
      await options.send(batch);
    } catch {
      // A failing log call is not logged again: that could loop forever.
    }
  }

  return {
    push(level, message) {
      const last = queue[queue.length - 1];
      // An error raised in a loop would otherwise flood the log with copies.
      if (last && last.level === level && last.message === message) {
        last.repeats++;
        return;
      }
      if (queue.length >= maxQueue) {
        dropped++;
        return;
      }
      queue.push({ level, message: message.slice(0, MAX_MESSAGE), repeats: 1 });
      if (queue.length >= flushAt) void flush();
      else schedule();
    },
    flush,
    get pending() {
      return queue.length;
    },
  };
}

/** Forwards uncaught errors and unhandled rejections of the page to the log. */
export function forwardPageErrors(target: Pick<Window, 'addEventListener'>, log: ClientLog): void {
  target.addEventListener('error', (event: Event) => {
    const e = event as ErrorEvent;
    const where = e.filename ? ` (${e.filename}:${e.lineno}:${e.colno})` : '';
    const stack = e.error instanceof Error && e.error.stack ? `\n${e.error.stack}` : '';
    log.push('error', `Uncaught error: ${e.message || 'unknown'}${where}${stack}`);
  });
  target.addEventListener('unhandledrejection', (event: Event) => {
    const reason = (event as PromiseRejectionEvent).reason;
    const text = reason instanceof Error ? `${reason.message}${reason.stack ? `\n${reason.stack}` : ''}` : String(reason);
    log.push('error', `Unhandled rejection: ${text}`);
  });
}
