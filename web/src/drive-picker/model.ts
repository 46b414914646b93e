// The Drive picker as a state machine without the DOM. Every navigation raises a sequence
// number; an answer that was asked for under an older number belongs to a screen the user
// has already left and is dropped.
import type { DriveItem, DriveLocationKind } from '../bridge';
import {
  FOLDER_MIME, joinPath, splitPath, type Answer, type Failure, type ListedItem, type Page, type PathStep, type ResolvedItem,
} from './records';

export type PickerMode = 'browse' | 'folder' | 'items';
export type Tab = 'myDrive' | 'drives' | 'shared' | 'starred' | 'recent' | 'search';

export const TABS: ReadonlyArray<{ tab: Tab; label: string }> = [
  { tab: 'myDrive', label: 'My Drive' },
  { tab: 'drives', label: 'Shared drives' },
  { tab: 'shared', label: 'Shared with me' },
  { tab: 'starred', label: 'Starred' },
  { tab: 'recent', label: 'Recent' },
  { tab: 'search', label: 'Search' },
];

const TAB_LABEL = Object.fromEntries(TABS.map((t) => [t.tab, t.label])) as Record<Tab, string>;

/** My Drive's top folder; Drive takes this alias wherever an id goes. */
export const ROOT_ID = 'root';

export type Crumb =
  /** The top of a tab. */
  | { kind: 'root'; tab: Tab; name: string }
  | { kind: 'folder'; id: string; name: string }
  /** An ancestor known only by the name in a readable path: Drive paths carry no ids. */
  | { kind: 'text'; name: string };

export type ListStatus = 'idle' | 'loading' | 'ready' | 'failed';

export interface PickerState {
  mode: PickerMode;
  /** Null for a folder entered by id (a pasted link, a recent location). */
  tab: Tab | null;
  search: string;
  crumbs: Crumb[];
  /** Raised by every navigation and reload. */
  seq: number;
  status: ListStatus;
  failure: Failure | null;
  items: ListedItem[];
  nextPageToken: string | null;
  more: 'idle' | 'loading' | 'failed';
  moreFailure: Failure | null;
  /** Ids put in by this page (a created folder), left out when a later page brings them again. */
  added: string[];
  /** Index of the row the keyboard is on; -1 for none. */
  active: number;
  /** Row to make active when the listing arrives, such as the folder just left by going up. */
  focusId: string | null;
  /** Rows chosen in "items" mode, in the order they were chosen. */
  selected: ListedItem[];
  /** The readable path of a folder entered by id is on its way. */
  pathPending: boolean;
  pathSeq: number;
  create: { open: boolean; busy: boolean; failure: Failure | null };
  choosing: boolean;
  link: LinkState;
}

export interface LinkState {
  seq: number;
  status: ListStatus;
  value: string;
  item: ResolvedItem | null;
  failure: Failure | null;
  /** The id that was looked up, when the program names it in a failure. */
  id: string | null;
}

export type PickerEvent =
  | { type: 'openTab'; tab: Tab }
  | { type: 'search'; text: string }
  | { type: 'enter'; item: ListedItem }
  | { type: 'openById'; id: string; name: string | null; path: string | null }
  | { type: 'crumb'; index: number }
  | { type: 'up' }
  | { type: 'reload' }
  | { type: 'listed'; seq: number; answer: Answer<Page> }
  | { type: 'loadMore' }
  | { type: 'moreListed'; seq: number; answer: Answer<Page> }
  /** `steps`, when the program gave them, name each place of the path with its id. */
  | { type: 'pathFound'; seq: number; answer: Answer<string>; steps?: PathStep[] }
  | { type: 'move'; to: 'next' | 'previous' | 'first' | 'last' | number }
  | { type: 'toggle'; id: string }
  | { type: 'createOpened' }
  | { type: 'createClosed' }
  | { type: 'createStarted' }
  | { type: 'created'; seq: number; answer: Answer<DriveItem> }
  | { type: 'chooseStarted' }
  | { type: 'chooseEnded' }
  | { type: 'linkStarted'; value: string }
  | { type: 'linkFound'; seq: number; answer: Answer<ResolvedItem>; id?: string | null }
  | { type: 'linkCleared' };

/** What the current location needs from the program. */
export type ListRequest =
  | { op: 'list'; kind: DriveLocationKind; folderId: string | null; showFiles: boolean; search: string | null }
  | { op: 'recent' };

const NO_LINK: LinkState = { seq: 0, status: 'idle', value: '', item: null, failure: null, id: null };

export function initialState(mode: PickerMode): PickerState {
  return {
    mode, tab: null, search: '', crumbs: [], seq: 0, status: 'idle', failure: null,
    items: [], nextPageToken: null, more: 'idle', moreFailure: null, added: [],
    active: -1, focusId: null, selected: [], pathPending: false, pathSeq: 0,
    create: { open: false, busy: false, failure: null }, choosing: false, link: NO_LINK,
  };
}

const rootCrumb = (tab: Tab, search = ''): Crumb => ({
  kind: 'root', tab, name: tab === 'search' && search ? `Results for “${search}”` : TAB_LABEL[tab],
});

export function requestOf(state: Pick<PickerState, 'crumbs' | 'mode' | 'search'>): ListRequest | null {
  const last = state.crumbs[state.crumbs.length - 1];
  const showFiles = state.mode !== 'folder';
  if (!last || last.kind === 'text') return null;
  if (last.kind === 'folder') return { op: 'list', kind: 'folder', folderId: last.id, showFiles, search: null };
  switch (last.tab) {
    case 'myDrive': return { op: 'list', kind: 'folder', folderId: null, showFiles, search: null };
    case 'drives': return { op: 'list', kind: 'drives', folderId: null, showFiles, search: null };
    case 'shared': return { op: 'list', kind: 'shared', folderId: null, showFiles, search: null };
    case 'starred': return { op: 'list', kind: 'starred', folderId: null, showFiles, search: null };
    case 'recent': return { op: 'recent' };
    case 'search': return state.search ? { op: 'list', kind: 'search', folderId: null, showFiles, search: state.search } : null;
  }
}

/** A new screen: everything that belonged to the old one goes. */
function navigate(state: PickerState, crumbs: Crumb[], changes: Partial<PickerState> = {}): PickerState {
  const next: PickerState = {
    ...state, ...changes, crumbs, seq: state.seq + 1, failure: null, items: [], nextPageToken: null,
    more: 'idle', moreFailure: null, added: [], active: -1, selected: [],
    create: { open: false, busy: false, failure: null },
  };
  return { ...next, status: requestOf(next) ? 'loading' : 'idle' };
}

/** The folder the user is in, or null in a list that is not a folder (shared drives, starred, ...). */
export function currentFolder(state: Pick<PickerState, 'crumbs'>): { id: string; name: string } | null {
  const last = state.crumbs[state.crumbs.length - 1];
  if (last?.kind === 'folder') return { id: last.id, name: last.name };
  if (last?.kind === 'root' && last.tab === 'myDrive') return { id: ROOT_ID, name: last.name };
  return null;
}

/**
 * The readable path of the current folder when the crumbs spell it out; null when they start
 * at a list that is no place in Drive (shared with me, starred, search, recent), or while the
 * path of a folder entered by id is still on its way.
 */
export function knownPath(state: Pick<PickerState, 'crumbs' | 'pathPending'>): string | null {
  const [first] = state.crumbs;
  // While the path is on its way, names already shown above the folder are its path.
  if (!first || !currentFolder(state) || (state.pathPending && first.kind === 'folder')) return null;
  if (first.kind === 'root' && first.tab !== 'myDrive' && first.tab !== 'drives') return null;
  const names = state.crumbs.filter((c) => !(c.kind === 'root' && c.tab === 'drives')).map((c) => c.name);
  return joinPath(names);
}

/** The names after the first list that is no place in Drive: the best path without asking. */
export function namesBelowRoot(state: Pick<PickerState, 'crumbs'>): string {
  return joinPath(state.crumbs.filter((c) => !(c.kind === 'root' && c.tab !== 'myDrive')).map((c) => c.name));
}

/** The crumb that going up leads to, or -1 when there is none the page can go to. */
export function upIndex(state: Pick<PickerState, 'crumbs'>): number {
  const i = state.crumbs.length - 2;
  return i >= 0 && state.crumbs[i]!.kind !== 'text' ? i : -1;
}

/** What Enter or a double click does with a row. */
export function activation(mode: PickerMode, item: DriveItem): 'enter' | 'open' | 'toggle' | 'none' {
  if (item.type === 'folder') return 'enter';
  if (mode === 'browse') return 'open';
  return mode === 'items' ? 'toggle' : 'none';
}

export const canCreate = (state: PickerState) => state.status === 'ready' && currentFolder(state) !== null;

export function canChoose(state: PickerState): boolean {
  if (state.choosing) return false;
  if (state.mode === 'folder') return currentFolder(state) !== null && state.status === 'ready';
  if (state.mode === 'items') return state.selected.length > 0;
  return false;
}

const byFolderThenName = (a: DriveItem, b: DriveItem) =>
  (a.type === b.type ? 0 : a.type === 'folder' ? -1 : 1) || a.name.toLowerCase().localeCompare(b.name.toLowerCase());

function insertSorted(items: ListedItem[], item: ListedItem): { items: ListedItem[]; index: number } {
  let index = items.findIndex((other) => byFolderThenName(item, other) < 0);
  if (index < 0) index = items.length;
  return { items: [...items.slice(0, index), item, ...items.slice(index)], index };
}

/** One row per Drive item: a shortcut carries its target's id, so its own name tells it apart. */
const rowKey = (item: DriveItem) => (item.isShortcut ? `shortcut ${item.id} ${item.name}` : `item ${item.id}`);

function listedItems(state: PickerState, page: Page): ListedItem[] {
  // The recent list holds whatever was picked; a folder picker shows only folders.
  return state.mode === 'folder' ? page.items.filter((i) => i.type === 'folder') : page.items;
}

function clampActive(state: PickerState, to: 'next' | 'previous' | 'first' | 'last' | number): number {
  const n = state.items.length;
  if (n === 0) return -1;
  const from = state.active;
  const target = to === 'next' ? from + 1 : to === 'previous' ? (from < 0 ? 0 : from - 1)
    : to === 'first' ? 0 : to === 'last' ? n - 1 : to;
  return Math.min(Math.max(target, 0), n - 1);
}

export function pickerReducer(state: PickerState, event: PickerEvent): PickerState {
  switch (event.type) {
    case 'openTab':
      return navigate(state, [rootCrumb(event.tab, event.tab === 'search' ? state.search : '')], { tab: event.tab, pathPending: false });

    case 'search': {
      const search = event.text.trim();
      return navigate(state, [rootCrumb('search', search)], { tab: 'search', search, pathPending: false });
    }

    case 'enter': {
      if (event.item.type !== 'folder') return state;
      const last = state.crumbs[state.crumbs.length - 1];
      // A recent location is shown where it lives, not under "Recent".
      if (last?.kind === 'root' && last.tab === 'recent') {
        return pickerReducer(state, { type: 'openById', id: event.item.id, name: event.item.name, path: event.item.path ?? null });
      }
      return navigate(state, [...state.crumbs, { kind: 'folder', id: event.item.id, name: event.item.name }]);
    }

    case 'openById': {
      // A known path shows at once as names; the places with their ids are asked for, so
      // that the crumbs above can be gone to and Up works.
      const names = splitPath(event.path);
      const name = event.name ?? names[names.length - 1] ?? 'Folder';
      const ancestors: Crumb[] = names.slice(0, -1).map((n) => ({ kind: 'text', name: n }));
      return navigate(state, [...ancestors, { kind: 'folder', id: event.id, name }], {
        tab: null, pathPending: true, pathSeq: state.pathSeq + 1,
      });
    }

    case 'crumb': {
      const target = state.crumbs[event.index];
      if (!target || target.kind === 'text' || event.index >= state.crumbs.length - 1) return state;
      const child = state.crumbs[event.index + 1];
      return navigate(state, state.crumbs.slice(0, event.index + 1), { focusId: child?.kind === 'folder' ? child.id : null });
    }

    case 'up': {
      const index = upIndex(state);
      return index < 0 ? state : pickerReducer(state, { type: 'crumb', index });
    }

    case 'reload':
      if (state.crumbs.length === 0) return state;
      return navigate(state, state.crumbs, { focusId: state.items[state.active]?.id ?? null });

    case 'listed': {
      if (event.seq !== state.seq || state.status !== 'loading') return state;
      if (!event.answer.ok) return { ...state, status: 'failed', failure: event.answer.failure, focusId: null };
      const items = listedItems(state, event.answer.value);
      const focused = state.focusId === null ? -1 : items.findIndex((i) => i.id === state.focusId);
      return {
        ...state, status: 'ready', items, nextPageToken: event.answer.value.nextPageToken,
        active: focused >= 0 ? focused : items.length > 0 ? 0 : -1, focusId: null,
      };
    }

    case 'loadMore':
      if (state.status !== 'ready' || !state.nextPageToken || state.more === 'loading') return state;
      return { ...state, more: 'loading', moreFailure: null };

    case 'moreListed': {
      if (event.seq !== state.seq || state.more !== 'loading') return state;
      if (!event.answer.ok) return { ...state, more: 'failed', moreFailure: event.answer.failure };
      // Drive may bring an item again on a later page when the folder changed in between.
      const shown = new Set(state.items.map(rowKey));
      const fresh = listedItems(state, event.answer.value)
        .filter((i) => !state.added.includes(i.id) && !shown.has(rowKey(i)));
      return { ...state, more: 'idle', items: [...state.items, ...fresh], nextPageToken: event.answer.value.nextPageToken };
    }

    case 'pathFound': {
      if (event.seq !== state.pathSeq || !state.pathPending) return state;
      const at = anchorIndex(state);
      const anchor = state.crumbs[at];
      if (!anchor || anchor.kind !== 'folder') return { ...state, pathPending: false };
      const below = state.crumbs.slice(at + 1);
      const steps = event.answer.ok ? event.steps ?? [] : [];
      if (steps.length > 0 && steps[steps.length - 1]!.id === anchor.id) {
        const placed = stepCrumbs(steps);
        const top = placed[0];
        const tab: Tab | null = top?.kind === 'root' ? top.tab : null;
        return { ...state, pathPending: false, tab: state.tab ?? tab, crumbs: [...placed, ...below] };
      }
      const names = event.answer.ok ? splitPath(event.answer.value) : [];
      if (names.length === 0) return { ...state, pathPending: false };
      const ancestors: Crumb[] = names.slice(0, -1).map((n) => ({ kind: 'text', name: n }));
      const named: Crumb = { ...anchor, name: names[names.length - 1]! };
      return { ...state, pathPending: false, crumbs: [...ancestors, named, ...below] };
    }

    case 'move':
      return { ...state, active: clampActive(state, event.to) };

    case 'toggle': {
      if (state.mode !== 'items') return state;
      const index = state.items.findIndex((i) => i.id === event.id);
      if (index < 0) return state;
      const chosen = state.selected.some((i) => i.id === event.id);
      const selected = chosen ? state.selected.filter((i) => i.id !== event.id) : [...state.selected, state.items[index]!];
      return { ...state, selected, active: index };
    }

    case 'createOpened':
      if (!canCreate(state)) return state;
      return { ...state, create: { open: true, busy: false, failure: null } };

    case 'createClosed':
      if (state.create.busy) return state;
      return { ...state, create: { open: false, busy: false, failure: null } };

    case 'createStarted':
      if (!state.create.open || state.create.busy) return state;
      return { ...state, create: { open: true, busy: true, failure: null } };

    case 'created': {
      if (!state.create.busy || event.seq !== state.seq) return state;
      if (!event.answer.ok) return { ...state, create: { open: true, busy: false, failure: event.answer.failure } };
      const folder: ListedItem = { ...event.answer.value, type: 'folder', mimeType: event.answer.value.mimeType || FOLDER_MIME };
      const done = { ...state, create: { open: false, busy: false, failure: null } };
      // A destination picker goes into the new folder, ready to be chosen.
      if (state.mode === 'folder') return pickerReducer(done, { type: 'enter', item: folder });
      if (state.items.some((i) => i.id === folder.id)) return done;
      const { items, index } = insertSorted(state.items, folder);
      return { ...done, items, active: index, added: [...state.added, folder.id] };
    }

    case 'chooseStarted':
      return canChoose(state) ? { ...state, choosing: true } : state;

    case 'chooseEnded':
      return state.choosing ? { ...state, choosing: false } : state;

    case 'linkStarted':
      return { ...state, link: { ...NO_LINK, seq: state.link.seq + 1, status: 'loading', value: event.value } };

    case 'linkFound': {
      if (event.seq !== state.link.seq || state.link.status !== 'loading') return state;
      if (event.answer.ok) return { ...state, link: { ...state.link, status: 'ready', item: event.answer.value } };
      return { ...state, link: { ...state.link, status: 'failed', failure: event.answer.failure, id: event.id ?? null } };
    }

    case 'linkCleared':
      return { ...state, link: { ...NO_LINK, seq: state.link.seq + 1 } };
  }
}

/** The folder opened by id, whose path is asked for: the first crumb that is a folder. */
export function anchorIndex(state: Pick<PickerState, 'crumbs'>): number {
  return state.crumbs.findIndex((c) => c.kind === 'folder');
}

/**
 * The crumbs of a path's places: My Drive's top as the My Drive crumb, a shared drive under
 * the shared drives list, every other place as a folder. The last place is the folder itself.
 */
export function stepCrumbs(steps: readonly PathStep[]): Crumb[] {
  const crumbs: Crumb[] = [];
  steps.forEach((step, i) => {
    const last = i === steps.length - 1;
    if (step.kind === 'myDrive' && !last) crumbs.push(rootCrumb('myDrive'));
    else {
      if (step.kind === 'drive') crumbs.push(rootCrumb('drives'));
      crumbs.push({ kind: 'folder', id: step.id, name: step.name });
    }
  });
  return crumbs;
}

/** What an empty list says. */
export function emptyText(state: PickerState): string {
  const last = state.crumbs[state.crumbs.length - 1];
  if (last?.kind === 'root') {
    switch (last.tab) {
      case 'drives': return 'You have no shared drives.';
      case 'shared': return state.mode === 'folder' ? 'No folders are shared with you.' : 'Nothing is shared with you yet.';
      case 'starred': return state.mode === 'folder' ? 'No starred folders.' : 'Nothing is starred yet.';
      case 'recent': return 'No recent locations yet. Folders you choose for transfers appear here.';
      case 'search': return state.search ? `Nothing found for “${state.search}”.` : 'Type a name to search your Drive.';
      case 'myDrive': break;
    }
  }
  return state.mode === 'folder' ? 'No folders here.' : 'This folder is empty.';
}
