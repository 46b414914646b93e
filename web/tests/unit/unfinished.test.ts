import { describe, expect, it } from 'vitest';
import { readUnfinished, unfinishedValues } from '../../src/unfinished';

describe('the remembered unfinished job', () => {
  const job = { source: '/home/me/Holiday', sourceName: 'Holiday', target: 'fold-1', targetLabel: 'My Drive › Backups', queued: ['/home/me/b.txt'] };

  it('comes back from the configuration it was saved into, per direction', () => {
    const config = { ...unfinishedValues('upload', job), ...unfinishedValues('download', { ...job, source: 'id-9', target: '/home/me/Downloads' }) };
    expect(readUnfinished(config, 'upload')).toEqual(job);
    expect(readUnfinished(config, 'download')).toMatchObject({ source: 'id-9', target: '/home/me/Downloads' });
    expect(readUnfinished({ ...config, ...unfinishedValues('upload', null) }, 'upload')).toBeNull();
  });

  // A configuration edited by hand or written by an older page must never start a job at a
  // place the page did not record.
  it.each<[string, unknown]>([
    ['no configuration', null],
    ['no record', {}],
    ['not a record', { unfinishedUpload: '/home/me/Holiday' }],
    ['no source', { unfinishedUpload: { target: 'fold-1' } }],
    ['an empty target', { unfinishedUpload: { source: '/a', target: '' } }],
    ['a target of another kind', { unfinishedUpload: { source: '/a', target: 7 } }],
  ])('%s: nothing to resume', (_name, config) => expect(readUnfinished(config, 'upload')).toBeNull());

  it('fills what an older record left out and drops queued entries that are not paths', () => {
    expect(readUnfinished({ unfinishedUpload: { source: '/a', target: 'fold-1', queued: ['/b', 3, '', null] } }, 'upload'))
      .toEqual({ source: '/a', sourceName: '', target: 'fold-1', targetLabel: 'fold-1', queued: ['/b'] });
  });
});
