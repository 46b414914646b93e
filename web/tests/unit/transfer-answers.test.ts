import { describe, expect, it } from 'vitest';
import {
  baseName, countdownLeft, failedCall, mergeSources, readEstimate, readStartAnswer, readTransferStatus, UNREADABLE_ANSWER,
} from '../../src/transfer-answers';
import { createTransferStore, installTransferEvents, type DroppedItem } from '../../src/transfer-events';

describe('start answers', () => {
  it.each<[unknown, unknown]>([
    [{ success: true }, { ok: true }],
    [{ error: 'Choose a Google Drive folder to upload into' }, { ok: false, error: 'Choose a Google Drive folder to upload into' }],
    [{ success: false, error: 'Authentication required' }, { ok: false, error: 'Authentication required' }],
    [{ error: '' }, { ok: false, error: UNREADABLE_ANSWER }],
    [null, { ok: false, error: UNREADABLE_ANSWER }],
    [true, { ok: false, error: UNREADABLE_ANSWER }],
  ])('%j', (answer, out) => expect(readStartAnswer(answer)).toEqual(out));

  it('a failed call shows the failure text, not the raw value', () => {
    expect(failedCall(new Error('start_upload failed'))).toEqual({ ok: false, error: 'Carrowen could not start the transfer: start_upload failed' });
  });
});

describe('estimates', () => {
  it('reads upload items, naming them by the path and keeping "Not found"', () => {
    const answer = readEstimate({
      success: true, totalFiles: 3, totalSize: 30,
      items: [
        { ok: true, path: '/home/me/Photos/', files: 3, size: 30, type: 'folder' },
        { ok: false, path: '', files: 0, size: 0, error: 'Not found' },
        { ok: false, path: 'C:\\gone\\x.txt', files: 0, size: 0 },
        'junk',
      ],
    }, 'upload');
    expect(answer).toEqual({
      ok: true,
      value: {
        totalFiles: 3, totalSize: 30,
        items: [
          { ok: true, key: '/home/me/Photos/', name: 'Photos', type: 'folder', files: 3, size: 30, skipped: 0, error: null },
          { ok: false, key: '', name: '', type: null, files: 0, size: 0, skipped: 0, error: 'Not found' },
          { ok: false, key: 'C:\\gone\\x.txt', name: 'x.txt', type: null, files: 0, size: 0, skipped: 0, error: 'Not found' },
        ],
      },
    });
  });

  it('reads download items by their source, with the Drive name and skipped count', () => {
    const answer = readEstimate({
      success: true, totalFiles: 2, totalSize: -5,
      items: [{ ok: true, source: 'abc', name: 'Reports', type: 'folder', files: 2, size: 9, skipped: 4 },
        { ok: false, source: 'zzz', error: 'Access denied by Google Drive (check sharing permissions)' }],
    }, 'download');
    expect(answer.ok && answer.value.items.map((i) => [i.key, i.name, i.skipped, i.error])).toEqual([
      ['abc', 'Reports', 4, null], ['zzz', 'zzz', 0, 'Access denied by Google Drive (check sharing permissions)'],
    ]);
    expect(answer.ok && answer.value.totalSize).toBe(0);
  });

  it.each<[unknown, string]>([
    [{ success: false, error: 'sources must be a list' }, 'sources must be a list'],
    [{ success: false, error: 'Authentication required' }, 'Authentication required'],
    [{ items: [] }, UNREADABLE_ANSWER],
    ['x', UNREADABLE_ANSWER],
  ])('refusal %j', (answer, error) => expect(readEstimate(answer, 'download')).toEqual({ ok: false, error }));
});

describe('small helpers', () => {
  it('base names, merged sources, countdowns and the status record', () => {
    expect([baseName('/a/b/'), baseName('C:\\x\\y'), baseName('/')]).toEqual(['b', 'y', '/']);
    expect(mergeSources(['/a'], [' /b ', '/a', '', '/b'])).toEqual(['/a', '/b']);
    expect([countdownLeft(1000, 60, 1000), countdownLeft(1000, 60, 1001), countdownLeft(1000, 60, 61000), countdownLeft(1000, 60, 99999)]).toEqual([60, 60, 0, 0]);
    expect(readTransferStatus({ upload: { active: true, paused: 1 } })).toEqual({ upload: { active: true, paused: false }, download: { active: false, paused: false } });
  });
});

describe('page events', () => {
  function setup() {
    const win = {} as Window & Record<string, (...a: unknown[]) => void>;
    const stores = { upload: createTransferStore('upload'), download: createTransferStore('download') };
    const drops: DroppedItem[][] = [];
    installTransferEvents(win, stores, (items) => drops.push(items), () => 5000);
    return { win, stores, drops };
  }

  it('routes by direction; the limit and duplicate events go to the upload', () => {
    const { win, stores } = setup();
    win.onTransferProgress!('download', { title: 'Downloading: a' });
    win.onTransferProgress!('sideways', { title: 'nobody' });
    win.onTransferProgress!('upload', { title: 'Uploading: b' });
    win.onDriveUploadLimit!('Daily upload limit reached', 'Try tomorrow.', 10);
    win.onDuplicateFilesSkipped!(2);
    win.onTransferLog!('upload', 'Pausing upload...', 'info');
    win.onTransferStopped!('download', 'Disk full', 'No space left.');
    expect(stores.download.get()).toMatchObject({ title: 'Downloading: a', stopped: { title: 'Disk full' }, limit: null, duplicates: null });
    expect(stores.upload.get()).toMatchObject({ limit: { deadline: 15000, waiting: 1 }, duplicates: { count: 2 } });
    expect(stores.upload.get().log.map((l) => l.message)).toEqual(['Pausing upload...']);
    win.onDriveUploadResumed!();
    win.onTransferComplete!('upload', true, 'Uploaded 1 file(s)');
    expect(stores.upload.get()).toMatchObject({ limit: null, phase: 'finished', complete: { success: true } });
  });

  it('routes the network wait by its direction and drops notices it cannot read', () => {
    const { win, stores } = setup();
    win.onTransferProgress!('upload', { title: 'Uploading: b' });
    win.onTransferProgress!('download', { title: 'Downloading: a' });
    win.onNetworkWait!('download', 20);
    win.onNetworkWait!('sideways', 5);
    win.onNetworkWait!(undefined, 5);
    win.onNetworkWait!('upload', '5');
    expect([stores.upload.get().network, stores.download.get().network]).toEqual([null, { deadline: 25000 }]);
    win.onNetworkWait!('upload', 0);
    win.onNetworkResumed!('sideways');
    expect(stores.upload.get().network).toEqual({ deadline: 5000 });
    win.onNetworkResumed!('upload');
    expect([stores.upload.get().network, stores.download.get().network]).toEqual([null, { deadline: 25000 }]);
    win.onTransferComplete!('download', false, 'Download cancelled');
    expect(stores.download.get().network).toBeNull();
  });

  it('takes usable dropped items only', () => {
    const { win, drops } = setup();
    win.onFilesDropped!([{ path: '/a', type: 'folder' }, { path: '', type: 'file' }, null, { path: '/b' }]);
    win.onFilesDropped!([]);
    win.onFilesDropped!('x');
    expect(drops).toEqual([[{ path: '/a', type: 'folder' }, { path: '/b', type: 'file' }]]);
  });

  it('tells subscribers only of changes', () => {
    const store = createTransferStore('upload');
    const seen: number[] = [];
    store.subscribe((s) => seen.push(s.revision));
    store.apply({ type: 'duplicates', count: 0 });
    store.apply({ type: 'log', message: 'x', level: 'info' });
    expect(seen).toEqual([0, 1]);
  });
});
