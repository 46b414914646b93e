// One row of the picker's list, and the type icons it shares with the link result.
import type { DriveItem } from '../bridge';
import { h, icon } from '../dom';
import { itemKind, KIND_LABELS, modifiedText, sizeText, type ItemKind, type ListedItem } from './records';

const PAGE = 'M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z|M14 3v5h5';

const KIND_ICONS: Record<ItemKind, string> = {
  drive: 'M4 14l2.2-8.1A1.5 1.5 0 0 1 7.6 5h8.8a1.5 1.5 0 0 1 1.4.9L20 14|M4 14h16v4a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1z|M16.5 16.5h.01',
  folder: 'M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z',
  document: `${PAGE}|M9 12h6|M9 15h6|M9 18h4`,
  spreadsheet: `${PAGE}|M8.5 11.5h7v6h-7z|M8.5 14.5h7|M12 11.5v6`,
  presentation: `${PAGE}|M8.5 12h7v5h-7z`,
  drawing: `${PAGE}|M12 11.5l3.5 6h-7z`,
  form: `${PAGE}|M9 12h.01|M11.5 12h3.5|M9 15.5h.01|M11.5 15.5h3.5`,
  workspace: `${PAGE}|M9 14.5h6`,
  file: PAGE,
};

const SHORTCUT = 'M9 15l6-6|M10 9h5v5';

/** The item's type icon; a shortcut carries a small arrow badge. */
export function kindIcon(item: Pick<DriveItem, 'type' | 'mimeType' | 'isDrive' | 'isWorkspace' | 'isShortcut'>): HTMLElement {
  const kind = itemKind(item);
  const label = item.isShortcut ? `${KIND_LABELS[kind]} (shortcut)` : KIND_LABELS[kind];
  return h('span', { class: 'drive-icon', 'data-kind': kind, title: label },
    icon(KIND_ICONS[kind]),
    item.isShortcut ? h('span', { class: 'shortcut-badge', 'data-role': 'drive-shortcut-badge' }, icon(SHORTCUT)) : null,
    h('span', { class: 'visually-hidden' }, `${label}: `));
}

export interface RowOptions {
  id: string;
  checkable: boolean;
}

export function rowEl(item: ListedItem, options: RowOptions): HTMLLIElement {
  return h('li', {
    id: options.id, role: 'option', class: 'drive-row', 'aria-selected': 'false',
    'data-role': 'drive-item', 'data-id': item.id, 'data-name': item.name, 'data-type': item.type,
    'data-kind': itemKind(item), 'data-shortcut': item.isShortcut || null,
  },
  options.checkable ? h('span', { class: 'drive-check', 'aria-hidden': 'true' }) : null,
  kindIcon(item),
  h('span', { class: 'drive-name-cell' },
    h('span', { class: 'drive-name', title: item.name }, item.name),
    item.path ? h('span', { class: 'drive-row-path', title: item.path }, item.path) : null),
  h('span', { class: 'drive-modified' }, h('span', { class: 'visually-hidden' }, ', modified '),
    h('span', { 'data-role': 'drive-modified' }, modifiedText(item.modifiedTime))),
  h('span', { class: 'drive-size' }, h('span', { class: 'visually-hidden' }, ', size '),
    h('span', { 'data-role': 'drive-size' }, sizeText(item))));
}
