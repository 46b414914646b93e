import { afterEach, describe, expect, it } from 'vitest';
import {
  FOLDER_MIME, isDriveLinkOrId, itemKind, joinPath, modifiedText, NEEDS_AUTH_TEXT, readCreated, readItem, readPage, readPath, readRecent,
  readPathSteps, readResolved, recentAsItem, rejected, sizeText, splitPath, UNREADABLE_TEXT, type Answer, type PathStep,
} from '../../src/drive-picker/records';

const NEEDS_AUTH = { success: false, ok: false, error: 'Connect your Google account first', needsAuth: true };
const GUARD = { success: false, ok: false, error: 'HTTP 500: backendError' };

const record = {
  id: 'abc1234567', name: 'Report.pdf', type: 'file', mimeType: 'application/pdf', size: 2048,
  modifiedTime: '2026-03-14T09:15:02.000Z', isWorkspace: false, isShortcut: false,
};

const failureOf = (a: Answer<unknown>) => (a.ok ? null : a.failure);

describe('reading a listing', () => {
  it.each<[string, unknown, { needsAuth: boolean; message: string }]>([
    ['needsAuth guard record', NEEDS_AUTH, { needsAuth: true, message: 'Connect your Google account first' }],
    ['needsAuth without a text', { success: false, ok: false, needsAuth: true }, { needsAuth: true, message: NEEDS_AUTH_TEXT }],
    ['guard error record', GUARD, { needsAuth: false, message: 'HTTP 500: backendError' }],
    ['unknown location', { success: false, error: 'Unknown location: trash' }, { needsAuth: false, message: 'Unknown location: trash' }],
    ['failure without a text', { success: false }, { needsAuth: false, message: UNREADABLE_TEXT }],
    ['null', null, { needsAuth: false, message: UNREADABLE_TEXT }],
    ['a list', [], { needsAuth: false, message: UNREADABLE_TEXT }],
    ['success without items', { success: true }, { needsAuth: false, message: UNREADABLE_TEXT }],
  ])('%s fails', (_name, value, failure) => {
    expect(failureOf(readPage(value))).toEqual(failure);
  });

  it('keeps the readable rows and the token, skipping rows without an id', () => {
    const a = readPage({ success: true, items: [record, { name: 'no id' }, null, { ...record, id: 'x2', name: '' }], nextPageToken: 'tok' });
    expect(a).toEqual({
      ok: true,
      value: { items: [record, { ...record, id: 'x2', name: 'Untitled' }], nextPageToken: 'tok' },
    });
    expect(readPage({ success: true, items: [], nextPageToken: null })).toEqual({ ok: true, value: { items: [], nextPageToken: null } });
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['a shared drive keeps isDrive', { id: 'drv1234567', name: 'Team', type: 'folder', isDrive: true, mimeType: FOLDER_MIME, size: 0 },
      { type: 'folder', isDrive: true }],
    ['a strange size counts as none', { ...record, size: '12' }, { size: 0 }],
    ['a negative size counts as none', { ...record, size: -5 }, { size: 0 }],
    ['an unknown type is a file', { ...record, type: 'shortcut' }, { type: 'file' }],
    ['no time', { ...record, modifiedTime: null }, { modifiedTime: null }],
    ['a shortcut', { ...record, isShortcut: true }, { isShortcut: true }],
  ])('item: %s', (_name, value, expected) => {
    expect(readItem(value)).toMatchObject(expected);
  });
});

describe('reading the other answers', () => {
  it.each<[string, unknown, unknown]>([
    ['resolved item', { ...record, ok: true, canAddChildren: true, canDownload: false, path: 'My Drive › Report.pdf' },
      { ok: true, value: { ...record, canAddChildren: true, canDownload: false, path: 'My Drive › Report.pdf' } }],
    ['resolved item without capabilities', { ...record, ok: true },
      { ok: true, value: { ...record, canAddChildren: false, canDownload: true, path: '' } }],
    ['empty link', { ok: false, error: 'Empty link' }, { ok: false, failure: { needsAuth: false, message: 'Empty link' } }],
    ['not found', { ok: false, id: 'abc1234567', error: 'Not found, or this account doesn\'t have access' },
      { ok: false, failure: { needsAuth: false, message: 'Not found, or this account doesn\'t have access' } }],
    ['needsAuth', NEEDS_AUTH, { ok: false, failure: { needsAuth: true, message: 'Connect your Google account first' } }],
  ])('resolve: %s', (_name, value, expected) => {
    expect(readResolved(value)).toEqual(expected);
  });

  it.each<[string, unknown, unknown]>([
    ['path', { success: true, path: 'My Drive › A' }, { ok: true, value: 'My Drive › A' }],
    ['empty path', { success: true, path: '' }, { ok: true, value: '' }],
    ['guard error', GUARD, { ok: false, failure: { needsAuth: false, message: 'HTTP 500: backendError' } }],
    ['no path', { success: true }, { ok: false, failure: { needsAuth: false, message: UNREADABLE_TEXT } }],
  ])('path: %s', (_name, value, expected) => {
    expect(readPath(value)).toEqual(expected);
  });

  it.each<[string, unknown, unknown]>([
    ['created folder', { success: true, item: { id: 'new1234567', name: 'Minutes', type: 'folder', mimeType: FOLDER_MIME, size: 0, modifiedTime: null, isWorkspace: false, isShortcut: false } },
      { ok: true, value: { id: 'new1234567', name: 'Minutes', type: 'folder', mimeType: FOLDER_MIME, size: 0, modifiedTime: null, isWorkspace: false, isShortcut: false } }],
    ['name required', { success: false, error: 'Folder name is required' }, { ok: false, failure: { needsAuth: false, message: 'Folder name is required' } }],
    ['needsAuth', NEEDS_AUTH, { ok: false, failure: { needsAuth: true, message: 'Connect your Google account first' } }],
    ['success without an item', { success: true }, { ok: false, failure: { needsAuth: false, message: UNREADABLE_TEXT } }],
  ])('create: %s', (_name, value, expected) => {
    expect(readCreated(value)).toEqual(expected);
  });

  it('turns a rejected call into a failure with its text', () => {
    expect(rejected(new Error('drive_list failed'))).toEqual({ ok: false, failure: { needsAuth: false, message: 'drive_list failed' } });
  });
});

describe('recent locations', () => {
  it.each<[string, unknown, unknown]>([
    ['not a list', { id: 'x' }, []],
    ['entries as stored', [{ id: 'a1', name: 'Work', type: 'folder', path: 'My Drive › Work' }], [{ id: 'a1', name: 'Work', type: 'folder', path: 'My Drive › Work' }]],
    ['missing keys are null', [{ id: 'a1' }], [{ id: 'a1', name: null, type: null, path: null }]],
    ['entries without an id are skipped', [{ name: 'x' }, { id: '' }, 'text', null, { id: 'b2', name: 'B' }], [{ id: 'b2', name: 'B', type: null, path: null }]],
  ])('%s', (_name, value, expected) => {
    expect(readRecent(value)).toEqual(expected);
  });

  it.each<[string | null, 'folder' | 'file']>([['folder', 'folder'], [null, 'folder'], ['file', 'file']])(
    'an entry of type %s is shown as a %s', (type, shown) => {
      const row = recentAsItem({ id: 'a1', name: null, type, path: 'My Drive › A' });
      expect(row).toMatchObject({ id: 'a1', name: 'Untitled', type: shown, path: 'My Drive › A', size: 0, modifiedTime: null });
    });
});

describe('texts', () => {
  it.each<[string, Parameters<typeof itemKind>[0], string]>([
    ['folder', { type: 'folder', mimeType: FOLDER_MIME, isWorkspace: false }, 'folder'],
    ['shared drive', { type: 'folder', mimeType: FOLDER_MIME, isWorkspace: false, isDrive: true }, 'drive'],
    ['Docs', { type: 'file', mimeType: 'application/vnd.google-apps.document', isWorkspace: true }, 'document'],
    ['Sheets', { type: 'file', mimeType: 'application/vnd.google-apps.spreadsheet', isWorkspace: true }, 'spreadsheet'],
    ['Slides', { type: 'file', mimeType: 'application/vnd.google-apps.presentation', isWorkspace: true }, 'presentation'],
    ['Drawings', { type: 'file', mimeType: 'application/vnd.google-apps.drawing', isWorkspace: true }, 'drawing'],
    ['another Workspace type', { type: 'file', mimeType: 'application/vnd.google-apps.jam', isWorkspace: true }, 'workspace'],
    ['shortcut without a target type', { type: 'file', mimeType: 'application/vnd.google-apps.shortcut', isWorkspace: false }, 'workspace'],
    ['pdf', { type: 'file', mimeType: 'application/pdf', isWorkspace: false }, 'file'],
  ])('kind of %s', (_name, item, kind) => {
    expect(itemKind(item)).toBe(kind);
  });

  it.each<[string, Partial<typeof record>, string]>([
    ['a file', { size: 2621440 }, '2.5 MB'],
    ['an empty file', { size: 0 }, '—'],
    ['a folder', { type: 'folder', size: 0 }, '—'],
    ['a Workspace file', { isWorkspace: true, size: 0 }, '—'],
  ])('size of %s', (_name, change, text) => {
    expect(sizeText({ ...record, type: 'file', ...change } as Parameters<typeof sizeText>[0])).toBe(text);
  });

  describe('modified time in the page\'s zone', () => {
    const zone = process.env.TZ;
    afterEach(() => {
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    });

    it.each<[string, string | null, string]>([
      ['UTC', '2026-03-14T09:15:02.123Z', '2026-03-14 09:15'],
      ['Asia/Kolkata', '2026-03-14T20:45:00Z', '2026-03-15 02:15'],
      ['America/New_York', '2026-03-14T02:00:00+00:00', '2026-03-13 22:00'],
      ['UTC', null, '—'],
      ['UTC', 'yesterday', '—'],
    ])('in %s, %s is %s', (tz, value, text) => {
      process.env.TZ = tz;
      expect(modifiedText(value)).toBe(text);
    });
  });

  it.each<[string, string[]]>([
    ['My Drive › Projects › Carrowen', ['My Drive', 'Projects', 'Carrowen']],
    ['Team', ['Team']],
    ['', []],
  ])('path %j splits into names and joins back', (path, names) => {
    expect(splitPath(path)).toEqual(names);
    expect(joinPath(names)).toBe(path);
  });
});

describe('what can name a Drive item', () => {
  it.each<[string, boolean]>([
    ['https://drive.google.com/drive/folders/1AbCdEfGhIjKlMnOp', true],
    ['https://drive.google.com/file/d/1AbCdEfGhIjKlMnOp/view?usp=sharing', true],
    ['https://docs.google.com/document/d/1AbCdEfGhIjKlMnOp/edit', true],
    ['https://drive.google.com/open?id=1AbCdEfGhIjKlMnOp', true],
    ['  1AbCdEfGhIjKlMnOp  ', true],
    ['hello world', false],
    ['hello', false],
    ['https://example.com/some/page', false],
    ['https://drive.google.com/drive/folders/short', false],
  ])('%j: %s', (value, ok) => {
    expect(isDriveLinkOrId(value)).toBe(ok);
  });
});

describe('path answers with their places', () => {
  it.each<[string, unknown, PathStep[]]>([
    ['places in order', { success: true, path: 'My Drive › A', steps: [{ id: 'r', name: 'My Drive', kind: 'myDrive' }, { id: 'a', name: 'A', kind: 'folder' }] },
      [{ id: 'r', name: 'My Drive', kind: 'myDrive' }, { id: 'a', name: 'A', kind: 'folder' }]],
    ['an unknown kind is a folder', { success: true, path: 'A', steps: [{ id: 'a', name: 'A', kind: 'planet' }] }, [{ id: 'a', name: 'A', kind: 'folder' }]],
    ['an answer without places', { success: true, path: 'A' }, []],
    ['a place without an id spoils the list', { success: true, path: 'A', steps: [{ name: 'A' }] }, []],
    ['a guard record', { success: false, ok: false, error: 'x' }, []],
  ])('%s', (_name, answer, steps) => {
    expect(readPathSteps(answer)).toEqual(steps);
  });
});
