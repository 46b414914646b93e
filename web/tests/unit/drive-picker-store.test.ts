import { describe, expect, it, vi } from 'vitest';
import { INITIAL_ACCOUNT, type AccountState } from '../../src/account-model';
import type { DriveItem, RecentDriveLocation } from '../../src/bridge';
import { FOLDER_MIME } from '../../src/drive-picker/records';
import { createPickerStore, LISTING_MAX_AGE_MS, type DriveApi, type DrivePick } from '../../src/drive-picker/store';
import { createDriveChanges } from '../../src/drive-changes';
import type { PickerMode } from '../../src/drive-picker/model';

const folder = (id: string, name: string): DriveItem => ({
  id, name, type: 'folder', mimeType: FOLDER_MIME, size: 0, modifiedTime: null, isWorkspace: false, isShortcut: false,
});
const NEEDS_AUTH = { success: false, ok: false, error: 'Connect your Google account first', needsAuth: true };

/** A Drive API whose answers the test gives one by one, in any order. */
function fakeApi() {
  const pending: Array<{ op: string; args: unknown[]; answer(v: unknown): void; fail(e: Error): void }> = [];
  const op = (name: string) => vi.fn((...args: unknown[]) => new Promise<unknown>((answer, fail) => pending.push({ op: name, args, answer, fail })));
  const api = {
    driveList: op('drive_list'),
    driveResolve: op('drive_resolve'),
    driveGetPath: op('drive_get_path'),
    driveCreateFolder: op('drive_create_folder'),
    getRecentDriveLocations: op('get_recent_drive_locations'),
    addRecentDriveLocation: op('add_recent_drive_location'),
  };
  const take = (name: string) => {
    const i = pending.findIndex((p) => p.op === name);
    if (i < 0) throw new Error(`no pending ${name}; pending: ${pending.map((p) => p.op).join(', ')}`);
    return pending.splice(i, 1)[0]!;
  };
  return { api: api as unknown as DriveApi, calls: api, pending, take };
}

function fakeAccount(initial: AccountState = { ...INITIAL_ACCOUNT, status: 'connected', email: 'ada@example.com' }) {
  let listener: (s: AccountState) => void = () => {};
  return {
    signIn: vi.fn(async () => {}),
    subscribe(l: (s: AccountState) => void) {
      listener = l;
      l(initial);
      return () => {};
    },
    emit: (s: Partial<AccountState>) => listener({ ...INITIAL_ACCOUNT, ...s }),
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

function setUp(mode: PickerMode = 'browse', account = fakeAccount()) {
  const drive = fakeApi();
  const picks: DrivePick[] = [];
  const log = { push: vi.fn() };
  const store = createPickerStore({ mode, api: drive.api, account, log, onPick: (p) => picks.push(p) });
  return { store, drive, picks, log, account };
}

describe('picker store', () => {
  it.each<[PickerMode, boolean]>([['browse', true], ['items', true], ['folder', false]])(
    'in %s mode lists My Drive with files shown: %s', (mode, showFiles) => {
      const { store, drive } = setUp(mode);
      store.start();
      expect(drive.take('drive_list').args).toEqual(['folder', null, null, showFiles, null]);
    });

  it('shows the folder the user went to, not the slow answer of the one before', async () => {
    const { store, drive } = setUp();
    store.start();
    drive.take('drive_list').answer({ success: true, items: [folder('a', 'A'), folder('b', 'B')], nextPageToken: null });
    await flush();
    store.activate(store.get().items[0]!);
    const slowA = drive.take('drive_list');
    store.send({ type: 'up' });
    store.activate(folder('b', 'B'));
    drive.take('drive_list').answer({ success: true, items: [], nextPageToken: null });
    drive.take('drive_list').answer({ success: true, items: [folder('b1', 'In B')], nextPageToken: null });
    await flush();
    slowA.answer({ success: true, items: [folder('a1', 'In A')], nextPageToken: null });
    await flush();
    expect(store.get().crumbs.map((c) => c.name)).toEqual(['My Drive', 'B']);
    expect(store.get().items.map((i) => i.id)).toEqual(['b1']);
  });

  it('asks for the next page with the token and appends it', async () => {
    const { store, drive } = setUp();
    store.start();
    drive.take('drive_list').answer({ success: true, items: [folder('a', 'A')], nextPageToken: 'tok2' });
    await flush();
    store.send({ type: 'loadMore' });
    store.send({ type: 'loadMore' });
    const more = drive.take('drive_list');
    expect(more.args).toEqual(['folder', null, 'tok2', true, null]);
    expect(drive.pending).toHaveLength(0);
    more.answer({ success: true, items: [folder('b', 'B')], nextPageToken: null });
    await flush();
    expect(store.get().items.map((i) => i.id)).toEqual(['a', 'b']);
  });

  it('asks for the path of a folder entered by id and builds the crumbs from it', async () => {
    const drive = fakeApi();
    const store = createPickerStore({
      mode: 'browse', api: drive.api, account: fakeAccount(), log: { push: vi.fn() }, onPick: () => {},
      initial: { id: 'carrowen01', name: 'Carrowen' },
    });
    store.start();
    expect(drive.take('drive_list').args).toEqual(['folder', 'carrowen01', null, true, null]);
    const path = drive.take('drive_get_path');
    expect(path.args).toEqual(['carrowen01']);
    path.answer({ success: true, path: 'My Drive › Projects › Carrowen' });
    await flush();
    expect(store.get().crumbs).toEqual([
      { kind: 'text', name: 'My Drive' }, { kind: 'text', name: 'Projects' }, { kind: 'folder', id: 'carrowen01', name: 'Carrowen' },
    ]);
  });

  it('shows a rejected call as a failure and logs it', async () => {
    const { store, drive, log } = setUp();
    store.start();
    drive.take('drive_list').fail(new Error('drive_list failed'));
    await flush();
    expect(store.get()).toMatchObject({ status: 'failed', failure: { needsAuth: false, message: 'drive_list failed' } });
    expect(log.push).toHaveBeenCalledWith('warning', 'drive_list failed: drive_list failed');
  });

  it('asks for an account, signs in on request and lists again once signed in', async () => {
    const account = fakeAccount({ ...INITIAL_ACCOUNT, status: 'signedOut' });
    const { store, drive } = setUp('browse', account);
    store.start();
    drive.take('drive_list').answer(NEEDS_AUTH);
    store.lookUp('https://drive.google.com/drive/folders/abcdefghij');
    drive.take('drive_resolve').answer(NEEDS_AUTH);
    await flush();
    expect(store.get().failure).toEqual({ needsAuth: true, message: 'Connect your Google account first' });
    store.signIn();
    expect(account.signIn).toHaveBeenCalledOnce();

    account.emit({ status: 'signedOut', busy: 'signingIn' });
    expect(drive.pending).toHaveLength(0);
    account.emit({ status: 'connected', email: 'ada@example.com' });
    expect(drive.take('drive_list').args).toEqual(['folder', null, null, true, null]);
    expect(drive.take('drive_resolve').args).toEqual(['https://drive.google.com/drive/folders/abcdefghij']);
    expect(store.get().status).toBe('loading');
  });

  it.each<[string, AccountState['status'], boolean]>([
    ['a check that finds the account while the picker waits for one', 'connected', true],
    ['a check that finds no account', 'signedOut', false],
  ])('after %s lists again: %s', async (_name, status, again) => {
    const account = fakeAccount(INITIAL_ACCOUNT);
    const { store, drive } = setUp('browse', account);
    store.start();
    drive.take('drive_list').answer(NEEDS_AUTH);
    await flush();
    account.emit({ status, email: status === 'connected' ? 'ada@example.com' : null });
    expect(drive.pending.length).toBe(again ? 1 : 0);
  });

  it('lists again when the account is signed out or changed', async () => {
    const account = fakeAccount();
    const { store, drive } = setUp('browse', account);
    store.start();
    drive.take('drive_list').answer({ success: true, items: [], nextPageToken: null });
    await flush();
    account.emit({ status: 'signedOut' });
    drive.take('drive_list').answer(NEEDS_AUTH);
    account.emit({ status: 'connected', email: 'bob@example.com' });
    expect(drive.take('drive_list').args[0]).toBe('folder');
  });

  it('a destination picker remembers the folder chosen inside My Drive with the path of its crumbs', async () => {
    const { store, drive, picks } = setUp('folder');
    store.start();
    drive.take('drive_list').answer({ success: true, items: [folder('w1', 'Work')], nextPageToken: null });
    await flush();
    store.activate(store.get().items[0]!);
    drive.take('drive_list').answer({ success: true, items: [], nextPageToken: null });
    await flush();
    await store.choose();
    const entry: RecentDriveLocation = { id: 'w1', name: 'Work', type: 'folder', path: 'My Drive › Work' };
    expect(drive.take('add_recent_drive_location').args).toEqual([entry]);
    // The crumbs spell the path out: no lookup.
    expect(drive.pending).toHaveLength(0);
    expect(picks).toEqual([{ mode: 'folder', folder: { id: 'w1', name: 'Work', path: 'My Drive › Work' } }]);
    expect(store.get().choosing).toBe(false);
  });

  it.each<[string, unknown, string]>([
    ['the program knows the path', { success: true, path: 'Ann\'s Drive › Shared › Team' }, 'Ann\'s Drive › Shared › Team'],
    ['the path lookup fails', { success: false, ok: false, error: 'HTTP 500' }, 'Team'],
  ])('a folder shared with me is remembered with its path when %s', async (_name, pathAnswer, path) => {
    const { store, drive, picks } = setUp('folder');
    store.send({ type: 'openTab', tab: 'shared' });
    drive.take('drive_list').answer({ success: true, items: [folder('t1', 'Team')], nextPageToken: null });
    await flush();
    store.activate(store.get().items[0]!);
    drive.take('drive_list').answer({ success: true, items: [], nextPageToken: null });
    await flush();
    const choosing = store.choose();
    expect(store.get().choosing).toBe(true);
    const lookup = drive.take('drive_get_path');
    expect(lookup.args).toEqual(['t1']);
    lookup.answer(pathAnswer);
    await choosing;
    expect(drive.take('add_recent_drive_location').args).toEqual([{ id: 't1', name: 'Team', type: 'folder', path }]);
    expect(picks).toEqual([{ mode: 'folder', folder: { id: 't1', name: 'Team', path } }]);
  });

  it('hands the chosen items over with the folder they came from', async () => {
    const { store, drive, picks } = setUp('items');
    store.start();
    const doc = { ...folder('d1', 'Doc'), type: 'file' as const, mimeType: 'application/vnd.google-apps.document', isWorkspace: true };
    drive.take('drive_list').answer({ success: true, items: [folder('f1', 'F'), doc], nextPageToken: null });
    await flush();
    store.activate(store.get().items[1]!);
    store.send({ type: 'toggle', id: 'f1' });
    await store.choose();
    expect(picks).toEqual([{ mode: 'items', items: [doc, folder('f1', 'F')], location: { id: 'root', name: 'My Drive', path: 'My Drive' } }]);
    expect(drive.take('add_recent_drive_location').args).toEqual([{ id: 'root', name: 'My Drive', type: 'folder', path: 'My Drive' }]);
  });

  it('opens a file, or the current folder, in browse mode', async () => {
    const { store, drive, picks } = setUp('browse');
    store.start();
    const pdf = { ...folder('p1', 'A.pdf'), type: 'file' as const, mimeType: 'application/pdf' };
    drive.take('drive_list').answer({ success: true, items: [pdf], nextPageToken: null });
    await flush();
    store.activate(pdf);
    store.open();
    expect(picks).toEqual([{ mode: 'browse', item: pdf }, { mode: 'browse', item: folder('root', 'My Drive') }]);
    expect(drive.pending).toHaveLength(0);
  });

  it('keeps the looked-up id of a failure and picks a found folder', async () => {
    const { store, drive, picks } = setUp('folder');
    store.lookUp('nope123456');
    drive.take('drive_resolve').answer({ ok: false, id: 'nope123456', error: 'Not found, or this account doesn\'t have access' });
    await flush();
    expect(store.get().link).toMatchObject({ status: 'failed', id: 'nope123456', failure: { message: 'Not found, or this account doesn\'t have access' } });

    store.lookUp('team123456');
    drive.take('drive_resolve').answer({ ...folder('team123456', 'Team'), ok: true, canAddChildren: true, canDownload: true, path: 'My Drive › Team' });
    await flush();
    store.chooseLink();
    expect(picks).toEqual([{ mode: 'folder', folder: { id: 'team123456', name: 'Team', path: 'My Drive › Team' } }]);
    expect(drive.take('add_recent_drive_location').args[0]).toEqual({ id: 'team123456', name: 'Team', type: 'folder', path: 'My Drive › Team' });
  });

  it('does not pick a found folder that takes no new files', async () => {
    const { store, drive, picks } = setUp('folder');
    store.lookUp('ro12345678');
    drive.take('drive_resolve').answer({ ...folder('ro12345678', 'Read only'), ok: true, canAddChildren: false, canDownload: true, path: 'X' });
    await flush();
    store.chooseLink();
    expect(picks).toEqual([]);
  });

  it('creates the folder in the current one and shows the refusal of an empty name', async () => {
    const { store, drive } = setUp('browse');
    store.start();
    drive.take('drive_list').answer({ success: true, items: [], nextPageToken: null });
    await flush();
    store.send({ type: 'createOpened' });
    store.createFolder('  ');
    store.createFolder('twice');
    const first = drive.take('drive_create_folder');
    expect(first.args).toEqual(['root', '  ']);
    expect(drive.pending).toHaveLength(0);
    first.answer({ success: false, error: 'Folder name is required' });
    await flush();
    expect(store.get().create).toMatchObject({ open: true, busy: false, failure: { message: 'Folder name is required' } });
    store.createFolder('Minutes');
    drive.take('drive_create_folder').answer({ success: true, item: folder('m1', 'Minutes') });
    await flush();
    expect(store.get().items.map((i) => i.name)).toEqual(['Minutes']);
    expect(store.get().create.open).toBe(false);
  });

  it('lists the recent locations with their paths, again each time the picker is shown', async () => {
    const { store, drive } = setUp('browse');
    store.start();
    drive.take('drive_list').answer({ success: true, items: [], nextPageToken: null });
    store.send({ type: 'openTab', tab: 'recent' });
    drive.take('get_recent_drive_locations').answer([{ id: 'w1', name: 'Work', type: 'folder', path: 'My Drive › Work' }]);
    await flush();
    expect(store.get().items).toEqual([{ ...folder('w1', 'Work'), path: 'My Drive › Work' }]);
    store.start();
    drive.take('get_recent_drive_locations').answer([]);
    await flush();
    expect(store.get().items).toEqual([]);
  });
});

describe('listings that follow Drive', () => {
  function withClock(mode: PickerMode = 'folder') {
    const drive = fakeApi();
    const changes = createDriveChanges();
    let time = 1_000_000;
    const store = createPickerStore({
      mode, api: drive.api, account: fakeAccount(), log: { push: vi.fn() }, onPick: () => {}, changes, now: () => time,
    });
    const listed = async (items: DriveItem[]) => {
      drive.take('drive_list').answer({ success: true, items, nextPageToken: null });
      await flush();
    };
    return { store, drive, changes, listed, later: (ms: number) => { time += ms; } };
  }

  it('lists again after another part of the page changed Drive, and shows what is there now', async () => {
    const { store, drive, changes, listed } = withClock();
    store.start();
    await listed([]);
    expect(store.get().items).toEqual([]);
    changes.notify('an upload ended');
    await listed([folder('up', 'Uploaded')]);
    expect(store.get().items.map((i) => i.id)).toEqual(['up']);
    expect(drive.pending).toEqual([]);
  });

  it('keeps a selection the person is making, and lists again when shown again', async () => {
    const { store, drive, changes, listed } = withClock('items');
    store.start();
    await listed([folder('a', 'A')]);
    store.send({ type: 'toggle', id: 'a' });
    changes.notify('an upload ended');
    expect(drive.pending).toEqual([]);
    expect(store.get().selected.map((i) => i.id)).toEqual(['a']);
    store.start();
    await listed([folder('a', 'A'), folder('b', 'B')]);
    expect(store.get().items.map((i) => i.id)).toEqual(['a', 'b']);
  });

  it('asks again for a listing older than the bound when shown again, not for a fresh one', async () => {
    const { store, drive, listed, later } = withClock();
    store.start();
    await listed([folder('a', 'A')]);
    later(LISTING_MAX_AGE_MS - 1);
    store.start();
    expect(drive.pending).toEqual([]);
    later(2);
    store.start();
    await listed([folder('a', 'A'), folder('n', 'New')]);
    expect(store.get().items.map((i) => i.id)).toEqual(['a', 'n']);
  });

  it('tells the others of a folder it created, and does not list again for its own change', async () => {
    const { store, drive, changes, listed } = withClock('browse');
    const heard: unknown[] = [];
    changes.subscribe((source) => heard.push(source));
    store.start();
    await listed([]);
    store.send({ type: 'createOpened' });
    store.createFolder('New');
    drive.take('drive_create_folder').answer({ success: true, item: folder('n', 'New') });
    await flush();
    expect(heard).toEqual([store]);
    expect(drive.pending).toEqual([]);
  });
});

describe('a folder opened by id', () => {
  it('gets its places from the path answer: Up and the My Drive crumb work', async () => {
    const drive = fakeApi();
    const opened = createPickerStore({
      mode: 'folder', api: drive.api, account: fakeAccount(), log: { push: vi.fn() }, onPick: () => {},
      initial: { id: 'c', path: 'My Drive › Projects › Carrowen' },
    });
    opened.start();
    // The names show at once.
    expect(opened.get().crumbs.map((c) => c.kind)).toEqual(['text', 'text', 'folder']);
    drive.take('drive_list').answer({ success: true, items: [], nextPageToken: null });
    drive.take('drive_get_path').answer({
      success: true, path: 'My Drive › Projects › Carrowen',
      steps: [{ id: 'r0', name: 'My Drive', kind: 'myDrive' }, { id: 'p', name: 'Projects', kind: 'folder' }, { id: 'c', name: 'Carrowen', kind: 'folder' }],
    });
    await flush();
    expect(opened.get().crumbs).toEqual([
      { kind: 'root', tab: 'myDrive', name: 'My Drive' }, { kind: 'folder', id: 'p', name: 'Projects' }, { kind: 'folder', id: 'c', name: 'Carrowen' },
    ]);
    opened.send({ type: 'up' });
    expect(drive.take('drive_list').args).toEqual(['folder', 'p', null, false, null]);
    opened.send({ type: 'crumb', index: 0 });
    expect(drive.take('drive_list').args).toEqual(['folder', null, null, false, null]);
  });
});
