import { describe, expect, it } from 'vitest';
import {
  announcement, clockText, createTransferModel, limitSecondsLeft, LOG_LIMIT, networkSecondsLeft, parseFileProgress,
  type TransferEvent, type TransferState,
} from '../../src/transfer-model';

const progress = (data: Record<string, unknown>): TransferEvent => ({ type: 'progress', data });
const log = (message: string, level = 'info'): TransferEvent => ({ type: 'log', message, level });

const uploadTitle = progress({
  title: 'Uploading: Holiday', subtitle: '3 files • 30 MB', progress: 0, fileProgress: '0 / 3 files',
  transferredSize: '0 B', speed: '0 Mbps', timeRemaining: 'Calculating...',
});

function run(events: TransferEvent[], direction: 'upload' | 'download' = 'upload'): TransferState {
  const model = createTransferModel(direction);
  model.apply({ type: 'begin' });
  for (const e of events) model.apply(e);
  return model.get();
}

// Sequences as the program raises them, in order.
const SEQUENCES: Array<{ name: string; events: TransferEvent[]; expect: (s: TransferState) => void }> = [
  {
    name: 'a limit wait of two workers ends only with the second resume notice',
    events: [
      uploadTitle,
      progress({ progress: 10, activeFiles: [{ id: 1, name: 'a.jpg', size: '10 MB', total: 10485760, done: 1048576 }], fileEvents: [{ id: 1, status: 'sending', name: 'a.jpg', size: 10485760 }] }),
      { type: 'limit', title: 'Google Drive upload limit', message: 'Drive asked Carrowen to slow down.', seconds: 30, now: 1000 },
      { type: 'limit', title: 'Google Drive upload limit', message: 'Drive asked Carrowen to slow down.', seconds: 45.7, now: 2000 },
      { type: 'limitCleared' },
    ],
    expect: (s) => {
      expect(s.limit).toMatchObject({ title: 'Google Drive upload limit', waiting: 1, deadline: 2000 + 45000 });
      expect(limitSecondsLeft(s, 2000)).toBe(45);
      expect(limitSecondsLeft(s, 60000)).toBe(0);
      expect(s.active).toEqual([{ id: 1, name: 'a.jpg', sizeText: '10 MB', total: 10485760, done: 1048576 }]);
    },
  },
  {
    name: 'the duplicate notice waits for its acknowledgement, and skipped files are listed with their names',
    events: [
      uploadTitle,
      log('Checking Drive for existing files (name and size)...'),
      { type: 'duplicates', count: 2 },
    ],
    expect: (s) => {
      expect(s.duplicates).toEqual({ count: 2 });
      expect(s.log.map((l) => l.message)).toEqual(['Checking Drive for existing files (name and size)...']);
    },
  },
  {
    name: 'a fatal stop keeps its title and message, then completes unsuccessfully',
    events: [
      uploadTitle,
      progress({ progress: 40, fileProgress: '1 / 3 files', fileEvents: [{ id: 1, status: 'sending', name: 'a.jpg', size: 5 }, { id: 1, status: 'verified' }, { id: 2, status: 'sending', name: 'b.jpg', size: 7 }] }),
      { type: 'limitCleared' },
      log('Storage full: upload stopped', 'error'),
      progress({ fileEvents: [{ id: 2, status: 'failed' }] }),
      { type: 'stopped', title: 'Storage full', message: 'Your Google Drive is full.' },
      { type: 'complete', success: false, message: 'Storage full - stopped after 1 file(s)' },
    ],
    expect: (s) => {
      expect(s.phase).toBe('finished');
      expect(s.stopped).toEqual({ title: 'Storage full', message: 'Your Google Drive is full.' });
      expect(s.complete).toEqual({ success: false, message: 'Storage full - stopped after 1 file(s)' });
      expect(s.finished.map((f) => [f.id, f.name, f.status, f.size])).toEqual([[1, 'a.jpg', 'verified', 5], [2, 'b.jpg', 'failed', 7]]);
      expect(s.counts).toMatchObject({ done: 1, verified: 1, failed: 1 });
      expect(s.limit).toBeNull();
      expect(s.log[s.log.length - 1]!).toMatchObject({ level: 'error', message: 'Storage full: upload stopped' });
    },
  },
  {
    name: 'a cancel while the duplicate notice waits drops the notice and ends in the cancelled message',
    events: [
      uploadTitle,
      { type: 'duplicates', count: 4 },
      { type: 'cancelRequested' },
      progress({ fileEvents: [{ id: 3, status: 'sending', name: 'c.raw', size: 9 }, { id: 3, status: 'stopped' }] }),
      { type: 'complete', success: false, message: 'Upload cancelled' },
    ],
    expect: (s) => {
      expect(s.duplicates).toBeNull();
      expect(s.cancelling).toBe(false);
      expect(s.counts.stopped).toBe(1);
      expect(s.complete).toEqual({ success: false, message: 'Upload cancelled' });
    },
  },
  {
    name: 'pause then resume: paused payload, then running figures again',
    events: [
      uploadTitle,
      progress({ progress: 20, speed: '0 Mbps', timeRemaining: 'Paused', paused: true }),
      log('Resuming upload...'),
      progress({ progress: 25, speed: '12.5 Mbps', timeRemaining: '2m 10s', paused: false, transferredBytes: 5, fileProgress: '1 / 3 files' }),
    ],
    expect: (s) => {
      expect(s.paused).toBe(false);
      expect([s.progress, s.speed, s.timeRemaining, s.filesDone, s.filesTotal]).toEqual([25, '12.5 Mbps', '2m 10s', 1, 3]);
      expect(s.title).toBe('Uploading: Holiday');
    },
  },
  {
    name: 'a file sent again after a mismatch is listed once, with its last outcome and its retry',
    events: [
      uploadTitle,
      progress({ fileEvents: [{ id: 1, status: 'sending', name: 'x.bin', size: 3 }, { id: 1, status: 'verifying' }, { id: 1, status: 'failed' }] }),
      progress({ fileEvents: [{ id: 1, status: 'retrying' }, { id: 1, status: 'sending', name: 'x.bin', size: 3 }, { id: 1, status: 'verified' }] }),
    ],
    expect: (s) => {
      expect(s.finished).toEqual([{ id: 1, name: 'x.bin', localName: null, size: 3, status: 'verified', retries: 1, reason: null }]);
      expect(s.counts).toMatchObject({ done: 1, verified: 1, failed: 0, retried: 1 });
    },
  },
  {
    name: 'download: scanning payload, the plan subtitle, exported files of size 0',
    events: [
      progress({ title: 'Downloading: Reports', subtitle: 'Scanning Google Drive...', progress: 0, fileProgress: '0 / 0 files', transferredSize: '0 B' }),
      progress({ subtitle: '2 files • 1 MB • 3 already downloaded', fileProgress: '0 / 2 files', progress: 0, activeFiles: [{ id: 1, name: 'Plan.docx', size: '-', total: 0, done: 0 }] }),
      progress({ fileEvents: [{ id: 1, status: 'sending', name: 'Plan.docx', size: 0 }, { id: 1, status: 'done' }] }),
    ],
    expect: (s) => {
      expect(s.direction).toBe('download');
      expect(s.subtitle).toBe('2 files • 1 MB • 3 already downloaded');
      expect(s.filesTotal).toBe(2);
      expect(s.finished[0]).toMatchObject({ name: 'Plan.docx', size: 0, status: 'done' });
    },
  },
  {
    name: 'download: a file kept under another local name is listed with that name beside its Drive name',
    events: [
      progress({ title: 'Downloading: Top', subtitle: '2 files • 20 B', fileProgress: '0 / 2 files' }),
      progress({ fileEvents: [{ id: 1, status: 'sending', name: 'x.bin', size: 10 }, { id: 1, status: 'verified' }] }),
      progress({ fileEvents: [{ id: 2, status: 'sending', name: 'x.bin', size: 10, localName: 'x (1).bin' }, { id: 2, status: 'verifying' }] }),
      progress({ fileEvents: [{ id: 2, status: 'verified' }] }),
    ],
    expect: (s) => {
      expect(s.finished.map((f) => [f.name, f.localName])).toEqual([['x.bin', null], ['x.bin', 'x (1).bin']]);
    },
  },
];

describe('transfer model over recorded event sequences', () => {
  it.each(SEQUENCES)('$name', ({ events, expect: check, name }) => {
    check(run(events, name.startsWith('download') ? 'download' : 'upload'));
  });
});

describe('transfer model input', () => {
  it('ignores payloads and file events of the wrong shape, and clamps progress', () => {
    const s = run([
      progress({ progress: 140, speed: 5, fileProgress: 'many', activeFiles: 'x', fileEvents: [null, { id: 'a', status: 'done' }, { id: 2, status: 'exploded' }, { id: 3, status: 'done' }] }),
      { type: 'progress', data: [1, 2] },
      { type: 'log', message: { toString: () => 'x' }, level: 'info' },
      log('odd level', 'critical'),
      { type: 'duplicates', count: 0 },
    ]);
    expect(s.progress).toBe(100);
    expect(s.speed).toBe('');
    expect(s.fileProgress).toBe('many');
    expect(s.filesTotal).toBe(0);
    expect(s.finished.map((f) => [f.id, f.name])).toEqual([[3, 'File 3']]);
    expect(s.log).toEqual([{ seq: 1, level: 'info', message: 'odd level' }]);
    expect(s.duplicates).toBeNull();
  });

  it('a progress event after a finished job starts a fresh record; begin forgets the last job', () => {
    const model = createTransferModel('upload');
    model.apply(progress({ fileEvents: [{ id: 1, status: 'sending', name: 'a', size: 1 }, { id: 1, status: 'done' }] }));
    model.apply({ type: 'complete', success: true, message: 'Uploaded 1 file(s)' });
    expect(model.get().phase).toBe('finished');
    model.apply(progress({ title: 'Uploading: b' }));
    expect(model.get()).toMatchObject({ phase: 'running', title: 'Uploading: b', complete: null, finished: [] });
    model.apply({ type: 'begin' });
    expect(model.get().title).toBe('');
  });

  it('keeps thousands of finished files and bounds the log', () => {
    const model = createTransferModel('upload');
    model.apply({ type: 'begin' });
    for (let batch = 0; batch < 50; batch++) {
      const fileEvents = [];
      for (let i = 1; i <= 100; i++) {
        const id = batch * 100 + i;
        fileEvents.push({ id, status: 'sending', name: `photo-${id}.jpg`, size: id }, { id, status: id % 97 === 0 ? 'failed' : 'verified' });
      }
      model.apply(progress({ fileEvents }));
      for (let i = 0; i < 30; i++) model.apply(log(`line ${batch}-${i}`));
    }
    const s = model.get();
    expect(s.finished).toHaveLength(5000);
    expect(s.finished[4999]).toMatchObject({ id: 5000, name: 'photo-5000.jpg' });
    expect(s.counts.failed).toBe(51);
    expect(s.counts.done).toBe(5000 - 51);
    expect(s.log.length).toBeLessThanOrEqual(LOG_LIMIT + 100);
    expect(s.log.length + s.logDropped).toBe(1500);
    expect(s.log[s.log.length - 1]!.message).toBe('line 49-29');
  });

  it('two instances keep upload and download apart', () => {
    const up = createTransferModel('upload');
    const down = createTransferModel('download');
    up.apply(progress({ title: 'Uploading: a' }));
    down.apply(progress({ title: 'Downloading: b' }));
    expect([up.get().title, down.get().title]).toEqual(['Uploading: a', 'Downloading: b']);
  });
});

describe('a job the page did not start', () => {
  const LIMIT: TransferEvent = { type: 'limit', title: 'Google Drive upload limit', message: 'Slow down.', seconds: 60, now: 0 };

  // After a reload the page meets a job halfway: notices whose resume it will never see, or
  // resume notices for waits it never counted. Neither may leave the banner up.
  it.each<[string, TransferEvent[]]>([
    ['a notice while idle, its resume lost with the reload', [LIMIT]],
    ['a notice while idle, then the job is found running', [LIMIT, { type: 'attach', paused: false }]],
    ['a notice after the last job ended', [{ type: 'begin' }, { type: 'complete', success: true, message: 'Done' }, LIMIT]],
    ['a notice while idle, then the job shows progress and its worker resumes', [LIMIT, progress({ progress: 40 }), { type: 'limitCleared' }]],
    ['a resume for a wait begun before the reload, then a new wait that ends', [{ type: 'attach', paused: false }, { type: 'limitCleared' }, LIMIT, { type: 'limitCleared' }]],
  ])('%s: no banner', (_name, events) => {
    const model = createTransferModel('upload');
    for (const e of events) model.apply(e);
    expect(model.get().limit).toBeNull();
  });

  it('a job found running shows as running, paused as it is, and counts its own waits', () => {
    const model = createTransferModel('upload');
    model.apply({ type: 'attach', paused: true });
    expect(model.get()).toMatchObject({ phase: 'running', paused: true, complete: null });
    model.apply(LIMIT);
    expect(model.get().limit).toMatchObject({ waiting: 1 });
    // Learning of it again (a second status answer) keeps what the events said since.
    model.apply(progress({ progress: 55, title: 'Uploading: Holiday' }));
    model.apply({ type: 'attach', paused: false });
    expect(model.get()).toMatchObject({ progress: 55, title: 'Uploading: Holiday', limit: { waiting: 1 } });
  });
});

describe('network wait', () => {
  const wait = (seconds: unknown, now: number): TransferEvent => ({ type: 'network', seconds, now });
  const COMPLETE: TransferEvent = { type: 'complete', success: false, message: 'Upload cancelled' };
  const LIMIT: TransferEvent = { type: 'limit', title: 'Google Drive upload limit', message: 'Slow down.', seconds: 60, now: 0 };

  it.each<[string, TransferEvent[], number | null]>([
    ['the first notice opens the wait', [wait(30, 1000)], 31000],
    ['each later notice moves the next try, also to sooner', [wait(30, 1000), wait(60, 31000), wait(5, 40000)], 45000],
    ['part seconds count as whole ones', [wait(12.9, 0)], 12000],
    ['a try due at once', [wait(0, 7000)], 7000],
    ['the resume ends it', [wait(30, 0), { type: 'networkResumed' }], null],
    ['the end of the job ends it', [wait(30, 0), COMPLETE], null],
    ['a new job starts without it', [wait(30, 0), { type: 'begin' }], null],
    ['a progress payload keeps it', [wait(30, 0), progress({ progress: 40 })], 30000],
    ['the end of a limit wait keeps it', [wait(30, 0), LIMIT, { type: 'limitCleared' }], 30000],
    ['a notice without a number of seconds opens nothing', [wait('30', 0), wait(Number.NaN, 0), wait(null, 0)], null],
    ['a notice without a number of seconds leaves the next try as it was', [wait(30, 0), wait(undefined, 5000)], 30000],
    ['a notice after the job ended opens nothing', [COMPLETE, wait(30, 0)], null],
  ])('%s', (_name, events, deadline) => {
    expect(run(events).network).toEqual(deadline === null ? null : { deadline });
  });

  it('a notice for a job the page does not follow opens nothing', () => {
    const model = createTransferModel('download');
    model.apply(wait(30, 0));
    model.apply({ type: 'attach', paused: false });
    expect(model.get().network).toBeNull();
  });

  it('counts the seconds to the next try down to 0', () => {
    const s = run([wait(30, 1000)]);
    expect([1000, 1001, 30001, 31000, 90000].map((now) => networkSecondsLeft(s, now))).toEqual([30, 30, 1, 0, 0]);
    expect(networkSecondsLeft({ network: null }, 0)).toBe(0);
  });

  it('is kept apart from the limit wait', () => {
    const s = run([LIMIT, wait(30, 0)]);
    expect([limitSecondsLeft(s, 0), networkSecondsLeft(s, 0)]).toEqual([60, 30]);
    expect(run([wait(30, 0), LIMIT, { type: 'networkResumed' }]).limit).toMatchObject({ waiting: 1 });
  });
});

describe('the offer of several files at a time', () => {
  it.each<[string, TransferEvent[], number]>([
    ['a record with it opens it', [progress({ suggestedWorkers: 4 })], 4],
    ['a record without it closes it', [progress({ suggestedWorkers: 4 }), progress({ progress: 3 })], 0],
    ['a number below two is none', [progress({ suggestedWorkers: 1 })], 0],
    ['anything but a number is none', [progress({ suggestedWorkers: '4' })], 0],
    ['a part number counts whole', [progress({ suggestedWorkers: 4.7 })], 4],
    ['accepting it closes it', [progress({ suggestedWorkers: 4 }), { type: 'widened' }], 0],
    ['the end of the job closes it', [progress({ suggestedWorkers: 4 }), { type: 'complete', success: true, message: 'Uploaded' }], 0],
  ])('%s', (_name, events, workers) => {
    expect(run(events).suggestedWorkers).toBe(workers);
  });
});

describe('the bandwidth limit in force', () => {
  it.each<[string, TransferEvent[], string]>([
    ['a record with it shows it', [progress({ bandwidthLimit: 'Limited to 16 Mbps until 18:00' })], 'Limited to 16 Mbps until 18:00'],
    ['a record without it: the limit ended', [progress({ bandwidthLimit: 'Limited to 16 Mbps' }), progress({ progress: 3 })], ''],
    ['a changed limit replaces it', [progress({ bandwidthLimit: 'Limited to 16 Mbps' }), progress({ bandwidthLimit: 'Limited to 8 Mbps' })], 'Limited to 8 Mbps'],
    ['anything but text is none', [progress({ bandwidthLimit: 16 })], ''],
    ['the end of the job clears it', [progress({ bandwidthLimit: 'Limited to 16 Mbps' }), { type: 'complete', success: true, message: 'Uploaded' }], ''],
  ])('%s', (_name, events, shown) => {
    expect(run(events).bandwidthLimit).toBe(shown);
  });
});

describe('texts and announcements', () => {
  it.each([
    ['0 / 0 files', [0, 0]], ['12 / 340 files', [12, 340]], ['', null], ['x / 2', null],
  ] as const)('parseFileProgress(%j)', (input, out) => expect(parseFileProgress(input)).toEqual(out));

  it.each([[0, '0:00'], [65, '1:05'], [720, '12:00'], [3723, '1:02:03'], [-4, '0:00']])('clockText(%d) = %s', (s, t) => expect(clockText(s)).toBe(t));

  it('announces on 10 percent steps, pauses and every quarter minute, not on every payload', () => {
    const base = { ...run([uploadTitle]), progress: 12, fileProgress: '1 / 3 files' };
    expect(announcement(base, null, 0)).toBe('12 percent, 1 / 3 files.');
    const last = { progress: 12, paused: false, at: 0 };
    expect(announcement({ ...base, progress: 19.9 }, last, 1000)).toBeNull();
    expect(announcement({ ...base, progress: 20.1 }, last, 1000)).toBe('20 percent, 1 / 3 files.');
    expect(announcement({ ...base, paused: true }, last, 1000)).toBe('Paused at 12 percent.');
    expect(announcement(base, last, 15000)).not.toBeNull();
    expect(announcement({ ...base, phase: 'finished' }, null, 0)).toBeNull();
  });
});

describe('the end of a job', () => {
  const running = progress({
    progress: 50, speed: '48.2 Mbps', timeRemaining: '12 seconds', transferredSize: '0 B', movedSize: '973 MB', fileProgress: '1 / 2 files',
    fileEvents: [{ id: 1, status: 'sending', name: 'a.bin', size: 10 }, { id: 1, status: 'verified' }, { id: 2, status: 'sending', name: 'b.bin', size: 10 }],
  });
  const failB = progress({ fileEvents: [{ id: 2, status: 'failed' }] });
  it.each<[string, TransferEvent[], 'upload' | 'download', string, number]>([
    // name, events after the running payload, direction, title, bar
    ['completed', [progress({ progress: 100 }), { type: 'complete', success: true, message: 'Uploaded 2 file(s)' }], 'upload', 'Upload finished: Holiday', 100],
    // The last payload may come before the last bytes were counted: a completed job is whole.
    ['completed, last payload short of the end', [{ type: 'complete', success: true, message: 'Uploaded 2 file(s)' }], 'upload', 'Upload finished: Holiday', 100],
    ['completed with a failed file', [failB, { type: 'complete', success: true, message: 'Uploaded 1 file(s), 1 failed' }], 'upload', 'Upload finished with failures: Holiday', 50],
    ['failed', [failB, { type: 'complete', success: false, message: 'Upload failed' }], 'upload', 'Upload failed: Holiday', 50],
    ['cancelled by this page', [{ type: 'cancelRequested' }, { type: 'complete', success: false, message: 'Upload cancelled' }], 'upload', 'Upload cancelled: Holiday', 50],
    ['cancelled elsewhere', [{ type: 'complete', success: false, message: 'Download cancelled (partial files are kept and will resume next time)' }], 'download', 'Download cancelled: Holiday', 50],
    ['stopped', [{ type: 'stopped', title: 'Storage full', message: 'Full.' }, { type: 'complete', success: false, message: 'Storage full - stopped after 1 file(s)' }], 'upload', 'Upload stopped: Holiday', 50],
  ])('%s: the title says how it ended, nothing still seems to move', (_name, events, direction, title, bar) => {
    const titled = progress({ title: direction === 'upload' ? 'Uploading: Holiday' : 'Downloading: Holiday' });
    const s = run([titled, running, ...events], direction);
    expect(s.phase).toBe('finished');
    expect(s.title).toBe(title);
    expect(s.speed).toBe('');
    expect(s.timeRemaining).toBe('');
    expect(s.progress).toBe(bar);
    // What reached the other side, not the bar's count (which dropped the cut-short file).
    expect(s.movedSize).toBe('973 MB');
  });

  it('a title without a name still says how it ended', () => {
    const s = run([{ type: 'complete', success: false, message: 'Upload cancelled' }]);
    expect(s.title).toBe('Upload cancelled');
    expect(s.outcome).toBe('cancelled');
  });
});

describe('reasons of failed files', () => {
  const sending = (id: number, name: string) => ({ id, status: 'sending', name, size: 1 });
  it.each<[string, TransferEvent[], Record<number, string | null>]>([
    ['the upload line before the failure', [
      progress({ fileEvents: [sending(1, 'a.txt')] }),
      log('Failed: a.txt - could not upload after retries', 'error'),
      progress({ fileEvents: [{ id: 1, status: 'failed' }] }),
    ], { 1: 'Could not upload after retries' }],
    ['the download lines: the reason is kept over the bare "Failed"', [
      progress({ fileEvents: [sending(1, 'q.pdf')] }),
      log('Connection problem on q.pdf (Connection refused), retrying in 2s...', 'warning'),
      log('Giving up on q.pdf after 5 retries (Connection refused)', 'error'),
      progress({ fileEvents: [{ id: 1, status: 'failed' }] }),
      log('Failed: q.pdf', 'error'),
    ], { 1: 'Giving up on q.pdf after 5 retries (Connection refused)' }],
    ['a line that comes before the page knew of the file', [
      log('Failed: a.txt - could not upload after retries', 'error'),
      progress({ fileEvents: [sending(1, 'a.txt'), { id: 1, status: 'failed' }] }),
    ], { 1: 'Could not upload after retries' }],
    ['a line that comes after the failure event', [
      progress({ fileEvents: [sending(1, 'a.txt'), { id: 1, status: 'failed' }] }),
      log('Failed: a.txt - could not upload after retries', 'error'),
    ], { 1: 'Could not upload after retries' }],
    ['lines of other files and info lines explain nothing', [
      progress({ fileEvents: [sending(1, 'a.txt'), sending(2, 'b.txt')] }),
      log('Failed: b.txt - could not upload after retries', 'error'),
      log('Uploading: a.txt', 'info'),
      progress({ fileEvents: [{ id: 1, status: 'failed' }, { id: 2, status: 'verified' }] }),
    ], { 1: null }],
  ])('%s', (_name, events, reasons) => {
    const s = run(events);
    const failed = Object.fromEntries(s.finished.filter((f) => f.status === 'failed').map((f) => [f.id, f.reason]));
    expect(failed).toEqual(reasons);
  });
});
