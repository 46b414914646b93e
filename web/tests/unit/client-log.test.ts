import { describe, expect, it } from 'vitest';
import type { ClientEvent } from '../../src/bridge';
import { createClientLog, forwardPageErrors, MAX_BATCH, MAX_MESSAGE, type ClientLogOptions } from '../../src/client-log';

/** A log whose timer runs only when the test says so. */
function harness(options: Partial<ClientLogOptions> = {}) {
  const sent: ClientEvent[][] = [];
  const timers: Array<() => void> = [];
  const log = createClientLog({
    send: async (events) => {
      sent.push(events);
      return true;
    },
    setTimer: (fn) => timers.push(fn),
    ...options,
  });
  const runTimers = async () => {
    while (timers.length) timers.shift()!();
    await Promise.resolve();
  };
  return { log, sent, timers, runTimers };
}

describe('createClientLog', () => {
  it('gathers lines and sends them in one call when the delay ends', async () => {
    const { log, sent, timers, runTimers } = harness();
    log.push('info', 'one');
    log.push('warning', 'two');
    log.push('error', 'three');
    expect(sent).toEqual([]);
    expect(timers).toHaveLength(1);
    await runTimers();
    expect(sent).toEqual([[
      { level: 'info', message: 'one' },
      { level: 'warning', message: 'two' },
      { level: 'error', message: 'three' },
    ]]);
    expect(log.pending).toBe(0);
  });

  it('sends at once when enough lines are waiting', async () => {
    const { log, sent } = harness({ flushAt: 3 });
    for (const m of ['a', 'b', 'c']) log.push('info', m);
    await Promise.resolve();
    expect(sent.map((b) => b.length)).toEqual([3]);
  });

  it('never sends more entries in one call than the program takes', async () => {
    const { log, sent, runTimers } = harness({ flushAt: 1000, maxQueue: 1000 });
    for (let i = 0; i < 450; i++) log.push('info', `line ${i}`);
    await runTimers();
    await runTimers();
    expect(sent.map((b) => b.length)).toEqual([MAX_BATCH, MAX_BATCH, 50]);
    expect(sent.flat().map((e) => e.message)).toEqual(Array.from({ length: 450 }, (_, i) => `line ${i}`));
  });

  it('merges a line repeated in a row', async () => {
    const { log, sent, runTimers } = harness();
    for (let i = 0; i < 3; i++) log.push('error', 'same');
    log.push('warning', 'same'); // other level: a line of its own
    log.push('error', 'same');
    await runTimers();
    expect(sent[0]).toEqual([
      { level: 'error', message: 'same (repeated 3 times)' },
      { level: 'warning', message: 'same' },
      { level: 'error', message: 'same' },
    ]);
  });

  it('cuts long messages to what the program keeps', async () => {
    const { log, sent, runTimers } = harness();
    log.push('error', 'x'.repeat(MAX_MESSAGE + 1000));
    await runTimers();
    expect(sent[0]![0]!.message).toHaveLength(MAX_MESSAGE);
  });

  it('counts lines beyond its limit and reports them as dropped', async () => {
    const { log, sent, runTimers } = harness({ maxQueue: 3, flushAt: 100 });
    for (let i = 0; i < 5; i++) log.push('info', `m${i}`);
    await runTimers();
    expect(sent[0]).toEqual([
      { level: 'info', message: 'm0' },
      { level: 'info', message: 'm1' },
      { level: 'info', message: 'm2' },
      { level: 'warning', message: '2 page log line(s) dropped' },
    ]);
  });

  it('swallows a failed send without trying again', async () => {
    let attempts = 0;
    const { log, runTimers, timers } = harness({
      send: async () => {
        attempts++;
        throw new Error('bridge gone');
      },
    });
    log.push('error', 'lost');
    await runTimers();
    await new Promise((r) => setTimeout(r, 0));
    expect(attempts).toBe(1);
    expect(timers).toHaveLength(0);
    expect(log.pending).toBe(0);
  });
});

describe('forwardPageErrors', () => {
  function setup() {
    const target = new EventTarget();
    const { log, sent, runTimers } = harness();
    forwardPageErrors(target as unknown as Window, log);
    return { target, sent, runTimers };
  }

  it('forwards an uncaught error with its place and stack', async () => {
    const { target, sent, runTimers } = setup();
    const error = new Error('kaboom');
    target.dispatchEvent(Object.assign(new Event('error'), {
      message: 'Uncaught Error: kaboom', filename: 'app://carrowen/assets/index.js', lineno: 3, colno: 14, error,
    }));
    await runTimers();
    expect(sent).toHaveLength(1);
    const [event] = sent[0]!;
    expect(event!.level).toBe('error');
    expect(event!.message).toMatch(/^Uncaught error: Uncaught Error: kaboom \(app:\/\/carrowen\/assets\/index\.js:3:14\)\n/);
    expect(event!.message).toContain(error.stack!.split('\n')[1]!);
  });

  it.each<[unknown, RegExp]>([
    [new Error('no network'), /^Unhandled rejection: no network\n/],
    ['plain reason', /^Unhandled rejection: plain reason$/],
    [undefined, /^Unhandled rejection: undefined$/],
  ])('forwards an unhandled rejection of %s', async (reason, pattern) => {
    const { target, sent, runTimers } = setup();
    target.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason }));
    await runTimers();
    expect(sent[0]![0]!.level).toBe('error');
    expect(sent[0]![0]!.message).toMatch(pattern);
  });
});
