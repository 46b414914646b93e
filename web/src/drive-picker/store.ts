// Runs the picker's Drive operations through the model and hands the user's pick over.
import type { AccountStore } from '../account';
import type { AccountState } from '../account-model';
import { errorText, type Api, type DriveItem } from '../bridge';
import type { ClientLog } from '../client-log';
import {
  activation, anchorIndex, canChoose, currentFolder, initialState, knownPath, namesBelowRoot, pickerReducer, requestOf,
  type PickerEvent, type PickerMode, type PickerState,
} from './model';
import {
  FOLDER_MIME, isDriveLinkOrId, NOT_A_LINK_TEXT, readCreated, readPage, readPath, readPathSteps, readRecent, readResolved, recentAsItem, rejected, UNREADABLE_TEXT,
  type Answer, type ListedItem, type Page, type PathStep,
} from './records';
import type { DriveChanges } from '../drive-changes';
import { createListeners } from '../listeners';

export type DriveApi = Pick<Api,
  'driveList' | 'driveResolve' | 'driveGetPath' | 'driveCreateFolder' | 'getRecentDriveLocations' | 'addRecentDriveLocation'>;

export interface PickedFolder {
  id: string;
  name: string;
  path: string;
}

export type DrivePick =
  /** A file to open, or a folder the user asked to open in the browser. */
  | { mode: 'browse'; item: DriveItem }
  | { mode: 'folder'; folder: PickedFolder }
  /** `location` is the folder the items were chosen in, when they were chosen in one. */
  | { mode: 'items'; items: DriveItem[]; location: PickedFolder | null };

export interface PickerStoreOptions {
  mode: PickerMode;
  api: DriveApi;
  account: Pick<AccountStore, 'subscribe' | 'signIn'>;
  log: Pick<ClientLog, 'push'>;
  onPick(pick: DrivePick): void;
  /** Where the picker opens; My Drive when absent. */
  initial?: { id: string; name?: string | null; path?: string | null };
  /** Changes this page made to Drive; the picker lists again after one, and tells of its own. */
  changes?: DriveChanges;
  /** The clock that dates a listing, in milliseconds. */
  now?: () => number;
}

/** A listing older than this is asked for again when the picker is shown again. */
export const LISTING_MAX_AGE_MS = 30_000;

export interface PickerStore {
  get(): PickerState;
  /** Calls `listener` now and after every change; returns the unsubscribe function. */
  subscribe(listener: (state: PickerState) => void): () => void;
  /** The first call loads the first location; later calls retry a failed one and refresh the recent list. */
  start(): void;
  send(event: PickerEvent): void;
  /** Enter or a double click on a row. */
  activate(item: ListedItem): void;
  /** Browse mode: open an item, or the current folder, in the browser. */
  open(item?: DriveItem): void;
  choose(): Promise<void>;
  /** Picks the item found for a pasted link. */
  chooseLink(): void;
  lookUp(value: string): void;
  createFolder(name: string): void;
  signIn(): void;
  destroy(): void;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export function createPickerStore(options: PickerStoreOptions): PickerStore {
  const { api, log } = options;
  let state = initialState(options.mode);
  let started = false;
  const listeners = createListeners<PickerState>();
  const now = options.now ?? Date.now;
  /** When the shown listing came; Drive changed since, by this page, when `stale`. */
  let listedAt = 0;
  let stale = false;

  /** Runs one operation; a rejected call and an answer the page cannot read are logged. */
  async function ask<T>(op: string, run: () => Promise<unknown>, read: (v: unknown) => Answer<T>): Promise<Answer<T>> {
    try {
      const answer = read(await run());
      if (!answer.ok && answer.failure.message === UNREADABLE_TEXT) log.push('warning', `${op} gave an answer the page cannot read`);
      return answer;
    } catch (err) {
      log.push('warning', `${op} failed: ${errorText(err)}`);
      return rejected(err);
    }
  }

  const readRecentPage = (v: unknown): Answer<Page> => ({ ok: true, value: { items: readRecent(v).map(recentAsItem), nextPageToken: null } });

  async function fetchList(s: PickerState, pageToken: string | null) {
    const request = requestOf(s);
    if (!request) return;
    const answer = request.op === 'recent'
      ? await ask('get_recent_drive_locations', () => api.getRecentDriveLocations(), readRecentPage)
      : await ask('drive_list', () => api.driveList(request.kind, request.folderId, pageToken, request.showFiles, request.search), readPage);
    dispatch(pageToken === null ? { type: 'listed', seq: s.seq, answer } : { type: 'moreListed', seq: s.seq, answer });
  }

  async function fetchPath(s: PickerState) {
    const anchor = s.crumbs[anchorIndex(s)];
    if (anchor?.kind !== 'folder') return;
    let steps: PathStep[] = [];
    const answer = await ask('drive_get_path', async () => {
      const raw = await api.driveGetPath(anchor.id);
      steps = readPathSteps(raw);
      return raw;
    }, readPath);
    dispatch({ type: 'pathFound', seq: s.pathSeq, answer, steps });
  }

  function dispatch(event: PickerEvent) {
    const prev = state;
    const next = pickerReducer(prev, event);
    if (next === prev) return;
    state = next;
    if (event.type === 'listed' && next.status === 'ready') listedAt = now();
    if (next.status === 'loading') stale = false;
    listeners.notify(state);
    if (next.seq !== prev.seq && next.status === 'loading') void fetchList(next, null);
    if (next.more === 'loading' && prev.more !== 'loading') void fetchList(next, next.nextPageToken);
    if (next.pathPending && next.pathSeq !== prev.pathSeq) void fetchPath(next);
  }

  async function lookUpPath(id: string): Promise<string | null> {
    const answer = await ask('drive_get_path', () => api.driveGetPath(id), readPath);
    return answer.ok && answer.value !== '' ? answer.value : null;
  }

  function remember(folder: PickedFolder) {
    api.addRecentDriveLocation({ id: folder.id, name: folder.name, type: 'folder', path: folder.path })
      .catch((err) => log.push('warning', `add_recent_drive_location failed: ${errorText(err)}`));
  }

  function lookUp(value: string) {
    dispatch({ type: 'linkStarted', value });
    const seq = state.link.seq;
    // An empty field is the program's to answer ("Empty link").
    if (value.trim() && !isDriveLinkOrId(value)) {
      dispatch({ type: 'linkFound', seq, answer: { ok: false, failure: { needsAuth: false, message: NOT_A_LINK_TEXT } } });
      return;
    }
    void (async () => {
      let id: string | null = null;
      const answer = await ask('drive_resolve', async () => {
        const raw = await api.driveResolve(value);
        if (isRecord(raw) && typeof raw.id === 'string') id = raw.id;
        return raw;
      }, readResolved);
      dispatch({ type: 'linkFound', seq, answer, id });
    })();
  }

  // A sign-in (also one made elsewhere), a sign-out or another account: what is shown is out of date.
  let accountKey: string | null = null;
  const waitingForAccount = () => state.failure?.needsAuth || state.moreFailure?.needsAuth || state.link.failure?.needsAuth;
  const unsubscribe = options.account.subscribe((a: AccountState) => {
    const key = a.status === 'connected' ? `connected ${a.email ?? ''}` : a.status;
    const prev = accountKey;
    accountKey = key;
    if (!started || prev === null || prev === key || a.status === 'unknown') return;
    // The first check only matters when it finds the account the picker is waiting for.
    if (prev === 'unknown' && !(a.status === 'connected' && waitingForAccount())) return;
    dispatch({ type: 'reload' });
    if (state.link.status !== 'idle') lookUp(state.link.value);
  });

  // Drive changed by something else of this page: list again now when nothing of the
  // person's is on the screen to lose (a selection, a name being typed), else when shown again.
  const unsubscribeChanges = options.changes?.subscribe((source) => {
    if (source === store || !started) return;
    const busy = state.selected.length > 0 || state.choosing || state.create.open || state.status === 'loading';
    if (busy) stale = true;
    else dispatch({ type: 'reload' });
  });

  const store: PickerStore = {
    get: () => state,
    subscribe: (listener) => listeners.subscribe(listener, state),
    start() {
      if (!started) {
        started = true;
        const initial = options.initial;
        dispatch(initial
          ? { type: 'openById', id: initial.id, name: initial.name ?? null, path: initial.path ?? null }
          : { type: 'openTab', tab: 'myDrive' });
        return;
      }
      const last = state.crumbs[state.crumbs.length - 1];
      const old = state.status === 'ready' && (stale || now() - listedAt > LISTING_MAX_AGE_MS);
      if (state.status === 'failed' || old || (last?.kind === 'root' && last.tab === 'recent')) dispatch({ type: 'reload' });
    },
    send: dispatch,
    activate(item) {
      const action = activation(state.mode, item);
      if (action === 'enter') dispatch({ type: 'enter', item });
      else if (action === 'toggle') dispatch({ type: 'toggle', id: item.id });
      else if (action === 'open') options.onPick({ mode: 'browse', item });
    },
    open(item) {
      if (state.mode !== 'browse') return;
      const folder = currentFolder(state);
      const target: DriveItem | null = item ?? (folder && {
        id: folder.id, name: folder.name, type: 'folder', mimeType: FOLDER_MIME, size: 0,
        modifiedTime: null, isWorkspace: false, isShortcut: false,
      });
      if (target) options.onPick({ mode: 'browse', item: target });
    },
    async choose() {
      if (!canChoose(state)) return;
      const snapshot = state;
      dispatch({ type: 'chooseStarted' });
      try {
        const folder = currentFolder(snapshot);
        const location = folder && {
          ...folder,
          path: knownPath(snapshot) ?? (await lookUpPath(folder.id)) ?? namesBelowRoot(snapshot),
        };
        if (location) remember(location);
        if (snapshot.mode === 'folder' && location) options.onPick({ mode: 'folder', folder: location });
        if (snapshot.mode === 'items') options.onPick({ mode: 'items', items: snapshot.selected.map(stripPath), location });
      } finally {
        dispatch({ type: 'chooseEnded' });
      }
    },
    chooseLink() {
      const item = state.link.status === 'ready' ? state.link.item : null;
      if (!item || state.choosing) return;
      const { canAddChildren, canDownload, path, ...record } = item;
      if (state.mode === 'folder' && item.type === 'folder' && canAddChildren) {
        const folder = { id: item.id, name: item.name, path };
        remember(folder);
        options.onPick({ mode: 'folder', folder });
      } else if (state.mode === 'items' && canDownload) {
        options.onPick({ mode: 'items', items: [record], location: null });
      }
    },
    lookUp,
    createFolder(name) {
      const folder = currentFolder(state);
      if (!folder || !state.create.open || state.create.busy) return;
      dispatch({ type: 'createStarted' });
      const seq = state.seq;
      void ask('drive_create_folder', () => api.driveCreateFolder(folder.id, name), readCreated)
        .then((answer) => {
          dispatch({ type: 'created', seq, answer });
          if (answer.ok) options.changes?.notify(store);
        });
    },
    signIn: () => void options.account.signIn(),
    destroy() {
      unsubscribe();
      unsubscribeChanges?.();
      listeners.clear();
    },
  };
  return store;
}

/** A picked item as the program describes it, without the page's own additions. */
function stripPath(item: ListedItem): DriveItem {
  const { path: _path, ...rest } = item;
  return rest;
}
