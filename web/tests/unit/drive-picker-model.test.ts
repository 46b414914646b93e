import { describe, expect, it } from 'vitest';
import {
  activation, canChoose, canCreate, currentFolder, emptyText, initialState, knownPath, namesBelowRoot, pickerReducer,
  requestOf, upIndex, type ListRequest, type PickerEvent, type PickerMode, type PickerState,
} from '../../src/drive-picker/model';
import { FOLDER_MIME, type Answer, type ListedItem, type Page, type PathStep } from '../../src/drive-picker/records';

const folder = (id: string, name = id, extra: Partial<ListedItem> = {}): ListedItem => ({
  id, name, type: 'folder', mimeType: FOLDER_MIME, size: 0, modifiedTime: null, isWorkspace: false, isShortcut: false, ...extra,
});
const file = (id: string, name = id): ListedItem => ({
  id, name, type: 'file', mimeType: 'application/pdf', size: 10, modifiedTime: null, isWorkspace: false, isShortcut: false,
});
const page = (items: ListedItem[], nextPageToken: string | null = null): Answer<Page> => ({ ok: true, value: { items, nextPageToken } });
const failed = (message: string, needsAuth = false) => ({ ok: false as const, failure: { needsAuth, message } });

const PROJECTS = folder('projects', 'Projects');
const CARROWEN = folder('carrowen', 'Carrowen');
const MARKETING = folder('marketing', 'Marketing', { isDrive: true });
const CAMPAIGNS = folder('campaigns', 'Campaigns');

/** Steps through events; `listed` and `moreListed` steps answer the request that is open at that moment. */
type Step = PickerEvent | { type: 'answer'; answer: Answer<Page> } | { type: 'answerMore'; answer: Answer<Page> };

function run(steps: Step[], mode: PickerMode = 'browse', from = initialState(mode)): PickerState {
  return steps.reduce((s, step) => {
    if (step.type === 'answer') return pickerReducer(s, { type: 'listed', seq: s.seq, answer: step.answer });
    if (step.type === 'answerMore') return pickerReducer(s, { type: 'moreListed', seq: s.seq, answer: step.answer });
    return pickerReducer(s, step);
  }, from);
}

const myDrive: Step = { type: 'openTab', tab: 'myDrive' };
const answer = (items: ListedItem[], token: string | null = null): Step => ({ type: 'answer', answer: page(items, token) });
const enter = (item: ListedItem): Step => ({ type: 'enter', item });
const names = (s: PickerState) => s.crumbs.map((c) => (c.kind === 'text' ? `(${c.name})` : c.name));

const list = (folderId: string | null, showFiles = true): ListRequest => ({ op: 'list', kind: 'folder', folderId, showFiles, search: null });

describe('navigation', () => {
  it.each<[string, Step[], PickerMode, string[], ListRequest | null, number]>([
    // name, steps, mode, crumbs, request, up index
    ['My Drive', [myDrive], 'browse', ['My Drive'], list(null), -1],
    ['into two folders', [myDrive, answer([PROJECTS]), enter(PROJECTS), answer([CARROWEN]), enter(CARROWEN)], 'browse',
      ['My Drive', 'Projects', 'Carrowen'], list('carrowen'), 1],
    ['up one level', [myDrive, enter(PROJECTS), enter(CARROWEN), { type: 'up' }], 'browse', ['My Drive', 'Projects'], list('projects'), 0],
    ['a crumb two levels up', [myDrive, enter(PROJECTS), enter(CARROWEN), { type: 'crumb', index: 0 }], 'browse', ['My Drive'], list(null), -1],
    ['up at the top stays', [myDrive, { type: 'up' }], 'browse', ['My Drive'], list(null), -1],
    ['the current crumb does nothing', [myDrive, enter(PROJECTS), { type: 'crumb', index: 1 }], 'browse', ['My Drive', 'Projects'], list('projects'), 0],
    ['a file is not entered', [myDrive, enter(file('f'))], 'browse', ['My Drive'], list(null), -1],
    ['folders only in a destination picker', [myDrive, enter(PROJECTS)], 'folder', ['My Drive', 'Projects'], list('projects', false), 0],
    ['shared drives list', [{ type: 'openTab', tab: 'drives' }], 'browse', ['Shared drives'],
      { op: 'list', kind: 'drives', folderId: null, showFiles: true, search: null }, -1],
    ['into a shared drive by its id', [{ type: 'openTab', tab: 'drives' }, enter(MARKETING), enter(CAMPAIGNS)], 'browse',
      ['Shared drives', 'Marketing', 'Campaigns'], list('campaigns'), 1],
    ['shared with me', [{ type: 'openTab', tab: 'shared' }], 'items', ['Shared with me'],
      { op: 'list', kind: 'shared', folderId: null, showFiles: true, search: null }, -1],
    ['starred, folders only', [{ type: 'openTab', tab: 'starred' }], 'folder', ['Starred'],
      { op: 'list', kind: 'starred', folderId: null, showFiles: false, search: null }, -1],
    ['search trims the text', [{ type: 'search', text: '  budget ' }], 'browse', ['Results for “budget”'],
      { op: 'list', kind: 'search', folderId: null, showFiles: true, search: 'budget' }, -1],
    ['search without text asks nothing', [{ type: 'search', text: '   ' }], 'browse', ['Search'], null, -1],
    ['the search tab repeats the last search', [{ type: 'search', text: 'plan' }, myDrive, { type: 'openTab', tab: 'search' }], 'browse',
      ['Results for “plan”'], { op: 'list', kind: 'search', folderId: null, showFiles: true, search: 'plan' }, -1],
    ['recent list', [{ type: 'openTab', tab: 'recent' }], 'browse', ['Recent'], { op: 'recent' }, -1],
    ['a recent folder opens where it lives', [{ type: 'openTab', tab: 'recent' }, enter(folder('c', 'Carrowen', { path: 'My Drive › Projects › Carrowen' }))],
      'browse', ['(My Drive)', '(Projects)', 'Carrowen'], list('c'), -1],
    ['a folder by id with its path', [{ type: 'openById', id: 'c', name: null, path: 'My Drive › Projects › Carrowen' }], 'browse',
      ['(My Drive)', '(Projects)', 'Carrowen'], list('c'), -1],
    ['a text crumb cannot be gone to', [{ type: 'openById', id: 'c', name: null, path: 'My Drive › Projects › Carrowen' }, { type: 'crumb', index: 0 }],
      'browse', ['(My Drive)', '(Projects)', 'Carrowen'], list('c'), -1],
    ['below a folder by id, up returns to it', [{ type: 'openById', id: 'c', name: 'Carrowen', path: 'My Drive › Carrowen' }, enter(PROJECTS)],
      'browse', ['(My Drive)', 'Carrowen', 'Projects'], list('projects'), 1],
  ])('%s', (_name, steps, mode, crumbs, request, up) => {
    const state = run(steps, mode);
    expect(names(state)).toEqual(crumbs);
    expect(requestOf(state)).toEqual(request);
    expect(state.status).toBe(request ? 'loading' : 'idle');
    expect(upIndex(state)).toBe(up);
  });

  it('clears the old screen on every move and raises the sequence number', () => {
    const before = run([myDrive, answer([PROJECTS, file('a')], 't1')], 'items');
    const chosen = pickerReducer(before, { type: 'toggle', id: 'a' });
    const after = pickerReducer(chosen, { type: 'enter', item: PROJECTS });
    expect(after.seq).toBe(before.seq + 1);
    expect(after).toMatchObject({ items: [], nextPageToken: null, selected: [], active: -1, status: 'loading', failure: null });
  });

  it('makes the folder just left the active row after going up', () => {
    const deep = run([myDrive, enter(PROJECTS), enter(CARROWEN)]);
    const up = run([{ type: 'up' }, answer([file('x'), folder('carrowen', 'Carrowen'), file('y')])], 'browse', deep);
    expect(up.active).toBe(1);
    const elsewhere = run([myDrive, answer([file('x'), file('y')])]);
    expect(elsewhere.active).toBe(0);
    expect(run([myDrive, answer([])]).active).toBe(-1);
  });

  it('keeps the active row over a reload', () => {
    const s = run([myDrive, answer([file('a'), file('b'), file('c')]), { type: 'move', to: 2 }, { type: 'reload' }, answer([file('a'), file('c')])]);
    expect(s.active).toBe(1);
  });
});

describe('answers that come too late', () => {
  const atA = run([myDrive, enter(folder('a', 'A'))]);
  const oldSeq = atA.seq;

  it.each<[string, PickerEvent[], (s: PickerState) => void]>([
    ['a listing for a folder already left', [{ type: 'enter', item: folder('b', 'B') }, { type: 'listed', seq: oldSeq, answer: page([file('from-a')]) }],
      (s) => expect(s).toMatchObject({ status: 'loading', items: [] })],
    ['a listing from before a reload', [{ type: 'reload' }, { type: 'listed', seq: oldSeq, answer: failed('boom') }],
      (s) => expect(s).toMatchObject({ status: 'loading', failure: null })],
    ['a second answer for the same request', [{ type: 'listed', seq: oldSeq, answer: page([file('x')]) }, { type: 'listed', seq: oldSeq, answer: page([file('y')]) }],
      (s) => expect(s.items.map((i) => i.id)).toEqual(['x'])],
  ])('%s is dropped', (_name, events, check) => {
    check(events.reduce(pickerReducer, atA));
  });

  it('drops a further page that comes after the user moved on', () => {
    const paging = run([answer([file('a')], 't'), { type: 'loadMore' }], 'browse', atA);
    const moved = run([{ type: 'up' }, answer([file('root-file')])], 'browse', paging);
    const late = pickerReducer(moved, { type: 'moreListed', seq: paging.seq, answer: page([file('b')]) });
    expect(late).toBe(moved);
  });

  it('drops the path of a folder entered by id once another one is entered', () => {
    const first = run([{ type: 'openById', id: 'one', name: 'One', path: null }]);
    const second = run([{ type: 'openById', id: 'two', name: 'Two', path: null }], 'browse', first);
    const late = pickerReducer(second, { type: 'pathFound', seq: first.pathSeq, answer: { ok: true, value: 'My Drive › One' } });
    expect(names(late)).toEqual(['Two']);
    expect(late.pathPending).toBe(true);
    const gone = run([myDrive], 'browse', first);
    expect(pickerReducer(gone, { type: 'pathFound', seq: first.pathSeq, answer: { ok: true, value: 'My Drive › One' } })).toBe(gone);
  });

  it('drops a link answer when a newer look-up was started', () => {
    const first = pickerReducer(atA, { type: 'linkStarted', value: 'one' });
    const second = pickerReducer(first, { type: 'linkStarted', value: 'two' });
    const late = pickerReducer(second, { type: 'linkFound', seq: first.link.seq, answer: failed('Not found') });
    expect(late.link).toMatchObject({ status: 'loading', value: 'two' });
    const cleared = pickerReducer(first, { type: 'linkCleared' });
    expect(pickerReducer(cleared, { type: 'linkFound', seq: first.link.seq, answer: failed('x') }).link.status).toBe('idle');
  });

  it('drops a created folder when the user left its parent meanwhile', () => {
    const creating = run([answer([file('a')]), { type: 'createOpened' }, { type: 'createStarted' }], 'browse', atA);
    const moved = run([{ type: 'up' }, answer([])], 'browse', creating);
    const late = pickerReducer(moved, { type: 'created', seq: creating.seq, answer: { ok: true, value: folder('new', 'New') } });
    expect(late.items).toEqual([]);
    expect(late.create).toEqual({ open: false, busy: false, failure: null });
  });
});

describe('paging', () => {
  const photos = Array.from({ length: 3 }, (_, i) => file(`p${i}`));
  const more = [file('p3'), file('p4')];

  it('appends the next page and keeps its token until the last page', () => {
    const first = run([myDrive, answer(photos, 'page2')]);
    expect(first.nextPageToken).toBe('page2');
    const loading = pickerReducer(first, { type: 'loadMore' });
    expect(loading.more).toBe('loading');
    expect(pickerReducer(loading, { type: 'loadMore' })).toBe(loading);
    const done = run([{ type: 'answerMore', answer: page(more, null) }], 'browse', loading);
    expect(done.items.map((i) => i.id)).toEqual(['p0', 'p1', 'p2', 'p3', 'p4']);
    expect(done).toMatchObject({ nextPageToken: null, more: 'idle' });
    expect(pickerReducer(done, { type: 'loadMore' })).toBe(done);
  });

  it('keeps the rows when a further page fails, and tries again with the same token', () => {
    const failedMore = run([myDrive, answer(photos, 'page2'), { type: 'loadMore' }, { type: 'answerMore', answer: failed('Drive error 500') }]);
    expect(failedMore).toMatchObject({ more: 'failed', moreFailure: { message: 'Drive error 500' }, nextPageToken: 'page2' });
    expect(failedMore.items).toHaveLength(3);
    const retry = pickerReducer(failedMore, { type: 'loadMore' });
    expect(retry).toMatchObject({ more: 'loading', moreFailure: null });
  });

  it('does not append rows that an earlier page already brought', () => {
    const toTeam = folder('team', 'Link to Team', { isShortcut: true });
    const first = run([myDrive, answer([...photos, toTeam], 'page2'), { type: 'loadMore' }]);
    // The folder changed between the pages: p2 and the shortcut come again, a second
    // shortcut to the same target is a row of its own.
    const again = [file('p2'), toTeam, folder('team', 'Other link', { isShortcut: true }), file('p3')];
    const done = run([{ type: 'answerMore', answer: page(again, null) }], 'browse', first);
    expect(done.items.map((i) => `${i.id} ${i.name}`)).toEqual(['p0 p0', 'p1 p1', 'p2 p2', 'team Link to Team', 'team Other link', 'p3 p3']);
  });

  it('does not list a created folder twice when a later page brings it', () => {
    const s = run([myDrive, answer([folder('a', 'A')], 't'), { type: 'createOpened' }, { type: 'createStarted' }]);
    const created = pickerReducer(s, { type: 'created', seq: s.seq, answer: { ok: true, value: folder('new', 'B') } });
    const next = run([{ type: 'loadMore' }, { type: 'answerMore', answer: page([folder('new', 'B'), folder('c', 'C')]) }], 'browse', created);
    expect(next.items.map((i) => i.id)).toEqual(['a', 'new', 'c']);
  });
});

describe('paths and breadcrumbs', () => {
  const byId = run([{ type: 'openById', id: 'carrowen', name: 'Carrowen', path: null }]);

  it('shows a folder entered by id at once and its ancestors when the path arrives', () => {
    expect(names(byId)).toEqual(['Carrowen']);
    expect(byId.pathPending).toBe(true);
    // The user went deeper before the answer came.
    const deeper = run([answer([PROJECTS]), enter(PROJECTS)], 'browse', byId);
    const found = pickerReducer(deeper, { type: 'pathFound', seq: byId.pathSeq, answer: { ok: true, value: 'My Drive › Work › Carrowen' } });
    expect(names(found)).toEqual(['(My Drive)', '(Work)', 'Carrowen', 'Projects']);
    expect(found.pathPending).toBe(false);
    expect(upIndex(found)).toBe(2);
  });

  it.each<[string, Answer<string>]>([
    ['failure', failed('Drive error 403')],
    ['empty path', { ok: true, value: '' }],
    ['needsAuth', failed('Connect your Google account first', true)],
  ])('keeps the crumbs on a path %s', (_name, result) => {
    const s = pickerReducer(byId, { type: 'pathFound', seq: byId.pathSeq, answer: result });
    expect(names(s)).toEqual(['Carrowen']);
    expect(s.pathPending).toBe(false);
  });

  it.each<[string, Step[], string | null, string]>([
    // name, steps, known path, path below the first list that is no place in Drive
    ['My Drive itself', [myDrive], 'My Drive', 'My Drive'],
    ['inside My Drive', [myDrive, enter(PROJECTS), enter(CARROWEN)], 'My Drive › Projects › Carrowen', 'My Drive › Projects › Carrowen'],
    ['inside a shared drive', [{ type: 'openTab', tab: 'drives' }, enter(MARKETING), enter(CAMPAIGNS)], 'Marketing › Campaigns', 'Marketing › Campaigns'],
    ['a folder shared with me', [{ type: 'openTab', tab: 'shared' }, enter(PROJECTS)], null, 'Projects'],
    ['a starred folder', [{ type: 'openTab', tab: 'starred' }, enter(PROJECTS), enter(CARROWEN)], null, 'Projects › Carrowen'],
    ['a folder by id with a path', [{ type: 'openById', id: 'c', name: null, path: 'Team › Carrowen' }], 'Team › Carrowen', 'Team › Carrowen'],
    ['a folder by id whose path is on its way', [{ type: 'openById', id: 'c', name: 'Carrowen', path: null }], null, 'Carrowen'],
    ['the shared drives list is no folder', [{ type: 'openTab', tab: 'drives' }], null, ''],
  ])('path of %s', (_name, steps, known, below) => {
    const s = run(steps);
    expect(knownPath(s)).toBe(known);
    expect(namesBelowRoot(s)).toBe(below);
  });
});

describe('the places of a path', () => {
  it.each<[string, PathStep[], string[], number, string | null]>([
    // name, steps, crumbs, up index, tab
    ['in My Drive', [{ id: 'r0', name: 'My Drive', kind: 'myDrive' }, { id: 'w', name: 'Work', kind: 'folder' }, { id: 'carrowen', name: 'Carrowen', kind: 'folder' }],
      ['My Drive', 'Work', 'Carrowen'], 1, 'myDrive'],
    ['in a shared drive', [{ id: 'team', name: 'Team', kind: 'drive' }, { id: 'carrowen', name: 'Carrowen', kind: 'folder' }],
      ['Shared drives', 'Team', 'Carrowen'], 1, 'drives'],
    ['below a place this account cannot see', [{ id: 'p', name: 'Projects', kind: 'folder' }, { id: 'carrowen', name: 'Carrowen', kind: 'folder' }],
      ['Projects', 'Carrowen'], 0, null],
  ])('%s', (_name, steps, crumbs, up, tab) => {
    const byId = run([{ type: 'openById', id: 'carrowen', name: 'Carrowen', path: 'Somewhere › Carrowen' }]);
    expect(byId.pathPending).toBe(true);
    const found = pickerReducer(byId, { type: 'pathFound', seq: byId.pathSeq, answer: { ok: true, value: 'x' }, steps });
    expect(names(found)).toEqual(crumbs);
    expect(upIndex(found)).toBe(up);
    expect(found.tab).toBe(tab);
    expect(found.pathPending).toBe(false);
  });

  it('takes the names when the places are of another folder', () => {
    const byId = run([{ type: 'openById', id: 'carrowen', name: 'Carrowen', path: null }]);
    const found = pickerReducer(byId, {
      type: 'pathFound', seq: byId.pathSeq, answer: { ok: true, value: 'My Drive › Carrowen' }, steps: [{ id: 'other', name: 'Other', kind: 'folder' }],
    });
    expect(names(found)).toEqual(['(My Drive)', 'Carrowen']);
  });
});

describe('failures', () => {
  it.each<[string, Answer<Page>, boolean]>([
    ['guard error', failed('Drive error 500'), false],
    ['needs an account', failed('Connect your Google account first', true), true],
  ])('a %s ends the listing with its message', (_name, result, needsAuth) => {
    const s = run([myDrive, { type: 'answer', answer: result }]);
    expect(s.status).toBe('failed');
    expect(s.failure).toEqual(result.ok ? null : result.failure);
    expect(s.failure?.needsAuth).toBe(needsAuth);
    const retry = pickerReducer(s, { type: 'reload' });
    expect(retry).toMatchObject({ status: 'loading', failure: null });
  });
});

describe('rows, selection and choosing', () => {
  const rows = [folder('f1'), file('a'), file('b')];

  it.each<[string, number, Extract<PickerEvent, { type: 'move' }>['to'], number]>([
    ['down', 0, 'next', 1],
    ['down at the end stays', 2, 'next', 2],
    ['up at the top stays', 0, 'previous', 0],
    ['up', 2, 'previous', 1],
    ['home', 2, 'first', 0],
    ['end', 0, 'last', 2],
    ['a click', 0, 1, 1],
    ['beyond the rows', 0, 9, 2],
  ])('keyboard %s', (_name, from, to, expected) => {
    const s = run([myDrive, answer(rows), { type: 'move', to: from }, { type: 'move', to }]);
    expect(s.active).toBe(expected);
  });

  it.each<[PickerMode, ListedItem, ReturnType<typeof activation>]>([
    ['browse', folder('f'), 'enter'],
    ['browse', file('a'), 'open'],
    ['folder', folder('f'), 'enter'],
    ['folder', file('a'), 'none'],
    ['items', folder('f'), 'enter'],
    ['items', file('a'), 'toggle'],
  ])('in %s mode Enter on %j does %s', (mode, item, action) => {
    expect(activation(mode, item)).toBe(action);
  });

  it('chooses several items in "items" mode, in the order picked', () => {
    const s = run([myDrive, answer(rows), { type: 'toggle', id: 'b' }, { type: 'toggle', id: 'f1' }, { type: 'toggle', id: 'a' }, { type: 'toggle', id: 'b' }], 'items');
    expect(s.selected.map((i) => i.id)).toEqual(['f1', 'a']);
    expect(s.active).toBe(2);
    expect(canChoose(s)).toBe(true);
    expect(canChoose(run([myDrive, answer(rows), { type: 'toggle', id: 'a' }], 'browse'))).toBe(false);
  });

  it.each<[string, Step[], boolean]>([
    ['My Drive', [myDrive, answer([])], true],
    ['a folder', [myDrive, enter(PROJECTS), answer([])], true],
    ['a folder still loading', [myDrive, enter(PROJECTS)], false],
    ['a folder that failed to load', [myDrive, enter(PROJECTS), { type: 'answer', answer: failed('x') }], false],
    ['the shared drives list', [{ type: 'openTab', tab: 'drives' }, answer([MARKETING])], false],
    ['search results', [{ type: 'search', text: 'x' }, answer([])], false],
  ])('a destination picker can choose %s: %s', (_name, steps, yes) => {
    const s = run(steps, 'folder');
    expect(canChoose(s)).toBe(yes);
    expect(canCreate(s)).toBe(yes);
    expect(pickerReducer(s, { type: 'chooseStarted' }).choosing).toBe(yes);
  });

  it('names My Drive by its alias as the current folder', () => {
    expect(currentFolder(run([myDrive]))).toEqual({ id: 'root', name: 'My Drive' });
  });

  it('shows only folders of the recent list in a destination picker', () => {
    const recent = [folder('f', 'F', { path: 'My Drive › F' }), file('x')];
    expect(run([{ type: 'openTab', tab: 'recent' }, answer(recent)], 'folder').items.map((i) => i.id)).toEqual(['f']);
    expect(run([{ type: 'openTab', tab: 'recent' }, answer(recent)], 'items').items.map((i) => i.id)).toEqual(['f', 'x']);
  });
});

describe('creating a folder', () => {
  const ready = (mode: PickerMode) => run([myDrive, answer([folder('a', 'Alpha'), folder('z', 'Zulu'), file('m', 'Memo')]), { type: 'createOpened' }, { type: 'createStarted' }], mode);
  const made = (s: PickerState, item = folder('new', 'Minutes')) => pickerReducer(s, { type: 'created', seq: s.seq, answer: { ok: true, value: item } });

  it('puts the new folder among the folders by name and makes it the active row', () => {
    const s = made(ready('browse'));
    expect(s.items.map((i) => i.name)).toEqual(['Alpha', 'Minutes', 'Zulu', 'Memo']);
    expect(s.active).toBe(1);
    expect(s.create.open).toBe(false);
  });

  it('goes into the new folder in a destination picker', () => {
    const s = made(ready('folder'));
    expect(names(s)).toEqual(['My Drive', 'Minutes']);
    expect(requestOf(s)).toEqual(list('new', false));
  });

  it('keeps the form open with the message of a refusal', () => {
    const s = pickerReducer(ready('browse'), { type: 'created', seq: ready('browse').seq, answer: failed('Folder name is required') });
    expect(s.create).toEqual({ open: true, busy: false, failure: { needsAuth: false, message: 'Folder name is required' } });
    expect(pickerReducer(s, { type: 'createStarted' }).create).toEqual({ open: true, busy: true, failure: null });
  });

  it('cannot be closed while the program is creating, nor opened outside a folder', () => {
    const busy = ready('browse');
    expect(pickerReducer(busy, { type: 'createClosed' })).toBe(busy);
    const drives = run([{ type: 'openTab', tab: 'drives' }, answer([MARKETING])]);
    expect(pickerReducer(drives, { type: 'createOpened' })).toBe(drives);
  });
});

describe('empty lists', () => {
  it.each<[string, Step[], PickerMode, string]>([
    ['folder', [myDrive, answer([])], 'browse', 'This folder is empty.'],
    ['folder in a destination picker', [myDrive, answer([])], 'folder', 'No folders here.'],
    ['shared drives', [{ type: 'openTab', tab: 'drives' }, answer([])], 'browse', 'You have no shared drives.'],
    ['search', [{ type: 'search', text: 'zzz' }, answer([])], 'browse', 'Nothing found for “zzz”.'],
    ['search without text', [{ type: 'openTab', tab: 'search' }], 'browse', 'Type a name to search your Drive.'],
  ])('%s', (_name, steps, mode, text) => {
    expect(emptyText(run(steps, mode))).toBe(text);
  });
});
