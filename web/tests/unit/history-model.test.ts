import { describe, expect, it } from 'vitest';
import { toHistoryRow, toHistoryRows, toStatsViews, type HistoryRow } from '../../src/history-model';

const full = {
  direction: 'upload',
  folderName: 'Holiday photos',
  startTime: '2026-03-14T09:15:02.123456',
  totalSize: 3.6 * 1024 ** 3,
  filesCount: 1234,
  skippedCount: 2,
  failedCount: 1,
  verifiedCount: 1231,
  status: 'completed',
  avgSpeed: 12_500_000,
  localPath: 'C:\\Users\\me\\Pictures\\Holiday photos',
  driveId: 'abc',
};

describe('toHistoryRow', () => {
  it('shows every field of a full record', () => {
    expect(toHistoryRow(full)).toEqual({
      direction: 'upload',
      directionLabel: 'Upload',
      name: 'Holiday photos',
      time: '2026-03-14 09:15',
      size: '3.6 GB',
      files: '1,234 files',
      verified: '1,231 verified',
      skipped: '2 skipped',
      failed: '1 failed',
      failedCount: 1,
      status: 'Completed with failures',
      statusKind: 'partial',
      speed: '100 Mbps',
      localPath: full.localPath,
      drive: { id: 'abc', isFolder: true },
      reportId: null,
    });
  });

  it.each<[string, Record<string, unknown>, Partial<HistoryRow>]>([
    ['download direction', { direction: 'download' }, { direction: 'download', directionLabel: 'Download' }],
    ['a download of one file opens as a file on Drive', { direction: 'download', driveId: 'f1', filesCount: 1 }, { drive: { id: 'f1', isFolder: false } }],
    ['a download of a folder opens as a folder', { direction: 'download', driveId: 'd1', filesCount: 12 }, { drive: { id: 'd1', isFolder: true } }],
    ['no Drive side', { direction: 'upload', driveId: '' }, { drive: null }],
    ['its report', { direction: 'upload', reportId: '20260314-U-091502-0a0b' }, { reportId: '20260314-U-091502-0a0b' }],
    ['no report', { direction: 'upload', reportId: '' }, { reportId: null }],
    ['missing numbers count as zero', { direction: 'download' }, { size: '0 B', files: '0 files', skipped: '0 skipped', speed: '0 Mbps' }],
    ['unknown direction', { direction: 'sideways' }, { direction: null, directionLabel: 'Transfer' }],
    ['completed without failed files', { status: 'completed', failedCount: 0 }, { status: 'Completed', statusKind: 'completed' }],
    ['completed with failed files', { status: 'completed', failedCount: 3 }, { status: 'Completed with failures', statusKind: 'partial', failed: '3 failed' }],
    ['failed stays failed, whatever failed', { status: 'failed', failedCount: 3 }, { status: 'Failed', statusKind: 'failed' }],
    ['cancelled with failed files stays cancelled', { status: 'cancelled', failedCount: 2 }, { status: 'Cancelled', statusKind: 'cancelled' }],
    ['cancelled', { status: 'cancelled' }, { status: 'Cancelled', statusKind: 'cancelled' }],
    ['failed', { status: 'failed' }, { status: 'Failed', statusKind: 'failed' }],
    ['unknown status kept as text', { status: 'paused' }, { status: 'paused', statusKind: 'other' }],
    ['no status', {}, { status: 'Unknown', statusKind: 'other' }],
    ['null local path', { localPath: null }, { localPath: null }],
    ['empty local path', { localPath: '' }, { localPath: null }],
    ['no name', { folderName: '' }, { name: 'Untitled' }],
    ['numbers of the wrong kind', { totalSize: '12', filesCount: null }, { size: '0 B', files: '0 files' }],
    ['one file', { filesCount: 1 }, { files: '1 file' }],
  ])('%s', (_name, record, expected) => {
    expect(toHistoryRow(record)).toMatchObject(expected);
  });

  it.each([null, 3, 'text', [full]])('skips %j, which is not a record', (value) => {
    expect(toHistoryRow(value)).toBeNull();
  });

  it('keeps the order of the list and drops entries that are not records', () => {
    const rows = toHistoryRows([full, 7, { ...full, folderName: 'B', direction: 'download' }]);
    expect(rows.map((r) => r.name)).toEqual(['Holiday photos', 'B']);
    expect(toHistoryRows({ not: 'a list' })).toEqual([]);
  });
});

describe('toStatsViews', () => {
  it('gives uploads, then downloads', () => {
    const views = toStatsViews({
      upload: { count: 2, totalSize: 1536, filesCount: 1, avgSpeed: 1000 },
      download: { count: 1, totalSize: 45 * 1024 ** 2, filesCount: 1200, avgSpeed: 125_000 },
    });
    expect(views).toEqual([
      { direction: 'upload', title: 'Uploads', count: '2 transfers', totalSize: '2 KB', files: '1 file', avgSpeed: '< 0.01 Mbps' },
      { direction: 'download', title: 'Downloads', count: '1 transfer', totalSize: '45 MB', files: '1,200 files', avgSpeed: '1.0 Mbps' },
    ]);
  });

  it.each([null, {}, { upload: null, download: 'x' }])('counts missing parts of %j as zero', (stats) => {
    for (const v of toStatsViews(stats)) {
      expect(v).toMatchObject({ count: '0 transfers', totalSize: '0 B', files: '0 files', avgSpeed: '0 Mbps' });
    }
  });
});
