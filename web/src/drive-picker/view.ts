// The Drive picker's DOM. Upload, download and the Drive screen each embed one.
import './picker.css';
import type { AccountState } from '../account-model';
import { h, icon, ICONS } from '../dom';
import {
  canChoose, canCreate, currentFolder, emptyText, knownPath, TABS, upIndex,
  type Crumb, type PickerState,
} from './model';
import type { Failure, ListedItem, ResolvedItem } from './records';
import { kindIcon, rowEl } from './rows';
import { createPickerStore, type PickerStore, type PickerStoreOptions } from './store';

export interface DrivePickerOptions extends PickerStoreOptions {
  /** Prefix of the element ids; unique for each picker on the page. */
  idPrefix: string;
  /** Name of the picker for assistive technology. */
  label?: string;
}

export interface DrivePicker {
  el: HTMLElement;
  store: PickerStore;
  /** Loads the first location on the first call; later calls retry a failed one. */
  start(): void;
  destroy(): void;
}

export function createDrivePicker(options: DrivePickerOptions): DrivePicker {
  const store = createPickerStore(options);
  const { mode, idPrefix: p } = options;
  const listId = `${p}-list`;
  let signingIn = false;

  // Locations
  const tabButtons = TABS.map(({ tab, label }) => {
    const b = h('button', {
      type: 'button', role: 'tab', id: `${p}-tab-${tab}`, class: 'drive-tab', 'aria-selected': 'false',
      'aria-controls': listId, tabindex: -1, 'data-role': 'drive-location', 'data-location': tab,
    }, label);
    b.addEventListener('click', () => {
      store.send({ type: 'openTab', tab });
      if (tab === 'search') searchInput.focus();
    });
    return b;
  });
  const tabList = h('div', { class: 'drive-tabs', role: 'tablist', 'aria-label': 'Locations' }, tabButtons);
  tabList.addEventListener('keydown', (event) => {
    const index = tabButtons.indexOf(document.activeElement as HTMLButtonElement);
    if (index < 0) return;
    const step = { ArrowRight: 1, ArrowLeft: -1 }[event.key];
    let next = step === undefined ? -1 : (index + step + tabButtons.length) % tabButtons.length;
    if (event.key === 'Home') next = 0;
    if (event.key === 'End') next = tabButtons.length - 1;
    if (next < 0) return;
    event.preventDefault();
    tabButtons[next]!.focus();
    tabButtons[next]!.click();
  });

  // A pasted link or id
  const linkInput = h('input', {
    type: 'text', id: `${p}-link`, class: 'text-input', autocomplete: 'off', spellcheck: 'false',
    placeholder: 'Paste a Drive link or id', 'data-role': 'drive-link-input',
  });
  const linkForm = h('form', { class: 'drive-link', 'data-role': 'drive-link-form' },
    h('label', { for: linkInput.id, class: 'drive-link-label', title: 'Drive link or id' },
      icon(ICONS.link), h('span', { class: 'visually-hidden' }, 'Drive link or id')),
    linkInput,
    h('button', { type: 'submit', class: 'button small', 'data-role': 'drive-link-go' }, 'Look up'));
  linkForm.addEventListener('submit', (event) => {
    event.preventDefault();
    store.lookUp(linkInput.value);
  });
  const linkResult = h('div', { class: 'drive-link-result', 'data-role': 'drive-link-result', 'aria-live': 'polite', hidden: true });

  // Search
  const searchInput = h('input', {
    type: 'search', id: `${p}-search`, class: 'text-input', autocomplete: 'off',
    placeholder: 'File or folder name', 'data-role': 'drive-search-input',
  });
  const searchForm = h('form', { class: 'drive-search', role: 'search', hidden: true },
    h('label', { for: searchInput.id, class: 'visually-hidden' }, 'Search by name'),
    icon(ICONS.search),
    searchInput,
    h('button', { type: 'submit', class: 'button small', 'data-role': 'drive-search-go' }, 'Search'));
  searchForm.addEventListener('submit', (event) => {
    event.preventDefault();
    store.send({ type: 'search', text: searchInput.value });
    listbox.focus();
  });

  // Where the user is
  const upButton = h('button', {
    type: 'button', class: 'button small icon-only', 'aria-label': 'Up one level', title: 'Up one level (Backspace)',
    'data-role': 'drive-up',
  }, icon(ICONS.up));
  upButton.addEventListener('click', () => store.send({ type: 'up' }));
  const crumbList = h('ol', { class: 'drive-crumbs' });
  const breadcrumb = h('nav', { class: 'drive-breadcrumb', 'aria-label': 'Folder path', 'data-role': 'drive-breadcrumb' }, crumbList);

  const newFolderButton = h('button', { type: 'button', class: 'button small', 'data-role': 'drive-new-folder' },
    icon(ICONS.plus), 'New folder');
  newFolderButton.addEventListener('click', () => store.send({ type: 'createOpened' }));
  const refreshButton = h('button', {
    type: 'button', class: 'button small icon-only', 'aria-label': 'Refresh', title: 'Refresh', 'data-role': 'drive-refresh',
  }, icon(ICONS.refresh));
  refreshButton.addEventListener('click', () => store.send({ type: 'reload' }));
  const openButton = mode === 'browse'
    ? h('button', { type: 'button', class: 'button small', 'data-role': 'drive-open-browser', title: 'Open this folder in your browser' },
      icon(ICONS.external), 'Open in Google Drive')
    : null;
  openButton?.addEventListener('click', () => store.open());

  // Creating a folder
  const createInput = h('input', {
    type: 'text', id: `${p}-new-folder`, class: 'text-input', autocomplete: 'off', placeholder: 'Folder name',
    'aria-describedby': `${p}-create-error`, 'data-role': 'drive-new-folder-name',
  });
  const createError = h('p', { id: `${p}-create-error`, class: 'field-error', role: 'alert', 'data-role': 'drive-create-error', hidden: true });
  const createButton = h('button', { type: 'submit', class: 'button small primary', 'data-role': 'drive-create' }, 'Create');
  const cancelCreate = h('button', { type: 'button', class: 'button small', 'data-role': 'drive-create-cancel' }, 'Cancel');
  const createForm = h('form', { class: 'drive-create', 'data-role': 'drive-create-form', hidden: true },
    h('label', { for: createInput.id, class: 'drive-create-label' }, icon(ICONS.folder), 'New folder'),
    createInput, createButton, cancelCreate, createError);
  createForm.addEventListener('submit', (event) => {
    event.preventDefault();
    store.createFolder(createInput.value);
  });
  cancelCreate.addEventListener('click', () => store.send({ type: 'createClosed' }));
  createForm.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      store.send({ type: 'createClosed' });
    }
  });

  // The list
  const listbox = h('ul', {
    id: listId, role: 'listbox', class: 'drive-list', tabindex: 0, 'aria-label': 'Items',
    'aria-multiselectable': mode === 'items' ? 'true' : null,
  });
  const listMessage = h('div', { class: 'drive-list-message' });
  const countEl = h('span', { class: 'drive-count', 'data-role': 'drive-count', 'aria-live': 'polite' });
  const loadMoreButton = h('button', { type: 'button', class: 'button small', 'data-role': 'drive-load-more' }, 'Load more');
  loadMoreButton.addEventListener('click', () => store.send({ type: 'loadMore' }));
  const moreMessage = h('div', { class: 'drive-more-message' });
  const moreBar = h('div', { class: 'drive-more' }, countEl, loadMoreButton, moreMessage);
  const listWrap = h('div', { class: 'drive-list-wrap', 'data-role': 'drive-list', 'data-state': 'idle' },
    h('div', { class: 'drive-list-head', 'aria-hidden': 'true' },
      h('span', { class: 'drive-head-name' }, 'Name'), h('span', {}, 'Modified'), h('span', { class: 'drive-size' }, 'Size')),
    listbox, listMessage, moreBar);

  const rowAt = (target: EventTarget | null): number => {
    const li = (target as HTMLElement | null)?.closest<HTMLElement>('[role="option"]');
    return li && listbox.contains(li) ? Number(li.dataset.index) : -1;
  };
  listbox.addEventListener('click', (event) => {
    const index = rowAt(event.target);
    if (index < 0) return;
    const item = store.get().items[index]!;
    store.send(mode === 'items' ? { type: 'toggle', id: item.id } : { type: 'move', to: index });
  });
  listbox.addEventListener('dblclick', (event) => {
    const item = store.get().items[rowAt(event.target)];
    // In "items" mode the two clicks already chose the file and took it back.
    if (item && (item.type === 'folder' || mode !== 'items')) store.activate(item);
  });
  listbox.addEventListener('keydown', (event) => {
    const s = store.get();
    const item = s.items[s.active];
    switch (event.key) {
      case 'ArrowDown': store.send({ type: 'move', to: 'next' }); break;
      case 'ArrowUp': store.send(event.altKey ? { type: 'up' } : { type: 'move', to: 'previous' }); break;
      case 'Home': store.send({ type: 'move', to: 'first' }); break;
      case 'End': store.send({ type: 'move', to: 'last' }); break;
      case 'Backspace': store.send({ type: 'up' }); break;
      case 'Enter': if (item) store.activate(item); break;
      case ' ': if (item && mode === 'items') store.send({ type: 'toggle', id: item.id }); break;
      default: return;
    }
    event.preventDefault();
  });

  // Choosing
  const choiceText = h('p', { class: 'drive-choice', 'data-role': 'drive-choice', 'aria-live': 'polite' });
  const chooseButton = h('button', { type: 'button', class: 'button primary', 'data-role': 'drive-choose' });
  chooseButton.addEventListener('click', () => void store.choose());
  const footer = mode === 'browse' ? null : h('div', { class: 'drive-footer' }, choiceText, chooseButton);

  const root = h('section', {
    class: 'drive-picker card', 'data-role': 'drive-picker', 'data-mode': mode, 'aria-label': options.label ?? 'Google Drive',
  },
  tabList,
  h('div', { class: 'drive-finders' }, linkForm, searchForm),
  linkResult,
  h('div', { class: 'drive-toolbar' }, upButton, breadcrumb,
    h('div', { class: 'drive-actions' }, newFolderButton, refreshButton, openButton)),
  createForm,
  listWrap,
  footer);

  function failureBox(failure: Failure, retry: () => void): HTMLElement {
    if (failure.needsAuth) {
      const action = signingIn
        ? h('p', { class: 'drive-waiting' }, h('span', { class: 'spinner', 'aria-hidden': 'true' }), 'Waiting for your browser…')
        : h('button', { type: 'button', class: 'button primary', 'data-role': 'drive-sign-in' }, icon(ICONS.signIn), 'Sign in with Google');
      action.addEventListener('click', () => store.signIn());
      return h('div', { class: 'drive-needs-auth', 'data-role': 'drive-needs-auth', role: 'alert' },
        icon(ICONS.drive, 'icon drive-needs-auth-icon'), h('p', { class: 'drive-needs-auth-text' }, failure.message), action);
    }
    const again = h('button', { type: 'button', class: 'button small', 'data-role': 'drive-retry' }, icon(ICONS.refresh), 'Try again');
    again.addEventListener('click', retry);
    return h('div', { class: 'drive-error', 'data-role': 'drive-error', role: 'alert' },
      h('p', { class: 'drive-error-text' }, failure.message), again);
  }

  const crumbEl = (c: Crumb, index: number, last: boolean): HTMLElement => {
    if (last || c.kind === 'text') {
      return h('span', {
        class: last ? 'crumb crumb-current' : 'crumb crumb-text', 'data-role': 'drive-crumb', 'data-index': index,
        'aria-current': last ? 'location' : null,
      }, c.name);
    }
    const b = h('button', { type: 'button', class: 'crumb', 'data-role': 'drive-crumb', 'data-index': index }, c.name);
    b.addEventListener('click', () => {
      store.send({ type: 'crumb', index });
      listbox.focus();
    });
    return b;
  };

  function linkView(link: PickerState['link']): HTMLElement[] {
    if (link.status === 'loading') return [h('p', { class: 'drive-link-note' }, 'Looking up…')];
    const dismiss = h('button', { type: 'button', class: 'button small icon-only', 'aria-label': 'Close the result', 'data-role': 'drive-link-close' }, icon(ICONS.close));
    dismiss.addEventListener('click', () => {
      store.send({ type: 'linkCleared' });
      linkInput.focus();
    });
    if (link.status === 'failed' && link.failure) {
      const box = failureBox(link.failure, () => store.lookUp(link.value));
      if (link.id) box.querySelector('p')?.append(h('span', { class: 'drive-link-id' }, ` (${link.id})`));
      return [box, dismiss];
    }
    const item = link.item;
    return item ? [foundItem(item), dismiss] : [];
  }

  function foundItem(item: ResolvedItem): HTMLElement {
    const actions: HTMLElement[] = [];
    const action = (label: string, role: string, run: () => void, primary = false, disabled = false) => {
      const b = h('button', { type: 'button', class: primary ? 'button small primary' : 'button small', 'data-role': role, disabled }, label);
      b.addEventListener('click', run);
      actions.push(b);
    };
    if (item.type === 'folder') {
      action('Open folder', 'drive-link-open', () => {
        store.send({ type: 'openById', id: item.id, name: item.name, path: item.path || null });
        listbox.focus();
      });
    }
    if (mode === 'browse') action('Open in Google Drive', 'drive-link-browser', () => store.open(item));
    if (mode === 'folder' && item.type === 'folder') action('Choose this folder', 'drive-link-choose', () => store.chooseLink(), true, !item.canAddChildren);
    if (mode === 'items') action('Choose', 'drive-link-choose', () => store.chooseLink(), true, !item.canDownload);
    const note = mode === 'folder' && item.type !== 'folder' ? 'This is a file. Choose a folder.'
      : mode === 'folder' && !item.canAddChildren ? 'You can’t add files to this folder.'
        : mode === 'items' && !item.canDownload ? 'This item can’t be downloaded.' : null;
    return h('div', { class: 'drive-found', 'data-id': item.id, 'data-name': item.name, 'data-type': item.type },
      kindIcon(item),
      h('div', { class: 'drive-found-text' },
        h('p', { class: 'drive-found-name' }, item.name),
        h('p', { class: 'drive-found-path', 'data-role': 'drive-link-path' }, item.path || 'Location unknown'),
        note ? h('p', { class: 'drive-found-note' }, note) : null),
      h('div', { class: 'drive-found-actions' }, actions));
  }

  // Each part is rebuilt only when what it shows changed, so rows survive a double click.
  const shown = new Map<string, readonly unknown[]>();
  const changed = (part: string, ...deps: unknown[]) => {
    const before = shown.get(part);
    if (before && before.length === deps.length && before.every((d, i) => d === deps[i])) return false;
    shown.set(part, deps);
    return true;
  };

  function render(s: PickerState) {
    if (changed('tabs', s.tab)) {
      tabButtons.forEach((b) => {
        const on = b.dataset.location === s.tab;
        b.setAttribute('aria-selected', String(on));
        b.tabIndex = on || (s.tab === null && b === tabButtons[0]) ? 0 : -1;
      });
      searchForm.hidden = s.tab !== 'search';
    }

    if (changed('crumbs', s.crumbs, s.pathPending)) {
      const crumbs = s.crumbs.map((c, i) => h('li', {}, crumbEl(c, i, i === s.crumbs.length - 1)));
      if (s.pathPending && s.crumbs[0]?.kind === 'folder') crumbs.unshift(h('li', { class: 'crumb-pending', 'aria-label': 'Finding the folder’s place' }, '…'));
      crumbList.replaceChildren(...crumbs);
      upButton.disabled = upIndex(s) < 0;
      listbox.setAttribute('aria-label', s.crumbs[s.crumbs.length - 1]?.name ?? 'Items');
    }

    const folder = currentFolder(s);
    newFolderButton.hidden = folder === null;
    newFolderButton.disabled = !canCreate(s) || s.create.open;
    if (openButton) openButton.hidden = folder === null;

    if (changed('create', s.create)) {
      const wasOpen = !createForm.hidden;
      createForm.hidden = !s.create.open;
      createInput.disabled = createButton.disabled = s.create.busy;
      createButton.textContent = s.create.busy ? 'Creating…' : 'Create';
      createError.textContent = s.create.failure?.message ?? '';
      createError.hidden = !s.create.failure;
      createInput.setAttribute('aria-invalid', String(Boolean(s.create.failure)));
      if (s.create.open && !wasOpen) {
        createInput.value = '';
        createInput.focus();
      } else if (s.create.open && !s.create.busy && s.create.failure) {
        createInput.focus();
      } else if (!s.create.open && wasOpen && (root.contains(document.activeElement) || document.activeElement === document.body)) {
        // The new folder is the active row, or the destination picker went into it.
        listbox.focus();
      }
    }

    if (changed('rows', s.items)) {
      listbox.replaceChildren(...s.items.map((item, i) => {
        const row = rowEl(item, { id: `${p}-row-${i}`, checkable: mode === 'items' });
        row.dataset.index = String(i);
        return row;
      }));
    }
    if (changed('marks', s.items, s.active, s.selected)) {
      const chosen = new Set(s.selected.map((i) => i.id));
      Array.from(listbox.children).forEach((row, i) => {
        const on = mode === 'items' ? chosen.has(s.items[i]!.id) : i === s.active;
        row.setAttribute('aria-selected', String(on));
        row.classList.toggle('is-active', i === s.active);
      });
      const active = listbox.children[s.active] as HTMLElement | undefined;
      if (active) {
        listbox.setAttribute('aria-activedescendant', active.id);
        if (document.activeElement === listbox) active.scrollIntoView({ block: 'nearest' });
      } else {
        listbox.removeAttribute('aria-activedescendant');
      }
    }

    if (changed('message', s.status, s.failure, s.items.length === 0, signingIn, s.crumbs)) {
      const state = s.status === 'failed' ? (s.failure?.needsAuth ? 'needsAuth' : 'error')
        : s.status === 'ready' && s.items.length === 0 ? 'empty' : s.status;
      listWrap.dataset.state = state;
      listbox.setAttribute('aria-busy', String(s.status === 'loading'));
      if (s.status === 'loading') {
        listMessage.replaceChildren(h('p', { class: 'drive-loading', 'data-role': 'drive-loading' },
          h('span', { class: 'spinner', 'aria-hidden': 'true' }), 'Loading…'));
      } else if (s.status === 'failed' && s.failure) {
        listMessage.replaceChildren(failureBox(s.failure, () => store.send({ type: 'reload' })));
      } else if (s.crumbs.length > 0 && (state === 'empty' || s.status === 'idle')) {
        listMessage.replaceChildren(h('p', { class: 'drive-empty', 'data-role': 'drive-empty' }, emptyText(s)));
      } else {
        listMessage.replaceChildren();
      }
    }

    if (changed('more', s.status, s.items.length, s.nextPageToken, s.more, s.moreFailure, signingIn)) {
      const n = s.items.length;
      moreBar.hidden = s.status !== 'ready' || n === 0;
      countEl.textContent = `${n} ${n === 1 ? 'item' : 'items'}${s.nextPageToken ? ' so far' : ''}`;
      loadMoreButton.hidden = !s.nextPageToken || s.more === 'failed';
      loadMoreButton.disabled = s.more === 'loading';
      loadMoreButton.textContent = s.more === 'loading' ? 'Loading more…' : 'Load more';
      moreMessage.replaceChildren(...(s.more === 'failed' && s.moreFailure ? [failureBox(s.moreFailure, () => store.send({ type: 'loadMore' }))] : []));
    }

    if (changed('link', s.link, signingIn)) {
      linkResult.hidden = s.link.status === 'idle';
      linkResult.dataset.state = s.link.status === 'failed' && s.link.failure?.needsAuth ? 'needsAuth' : s.link.status;
      linkResult.replaceChildren(...linkView(s.link));
    }

    if (footer) {
      chooseButton.disabled = !canChoose(s);
      if (mode === 'folder') {
        chooseButton.textContent = s.choosing ? 'Choosing…' : 'Choose this folder';
        choiceText.textContent = folder ? `Folder: ${knownPath(s) ?? folder.name}` : 'Open a folder to choose it.';
      } else {
        const n = s.selected.length;
        chooseButton.textContent = s.choosing ? 'Choosing…' : n > 1 ? `Choose ${n} items` : 'Choose';
        choiceText.textContent = n === 0 ? 'Select files or folders.' : `${n} selected`;
      }
    }
  }

  const unsubscribeStore = store.subscribe(render);
  const unsubscribeAccount = options.account.subscribe((a: AccountState) => {
    const busy = a.busy === 'signingIn';
    if (busy === signingIn) return;
    signingIn = busy;
    render(store.get());
  });

  return {
    el: root,
    store,
    start: () => store.start(),
    destroy() {
      unsubscribeStore();
      unsubscribeAccount();
      store.destroy();
    },
  };
}

export type { DrivePick, PickedFolder } from './store';
export type { PickerMode, Tab } from './model';
export type { ListedItem };
