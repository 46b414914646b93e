// Reads the program's Drive answers into checked shapes, and the texts shown for an item.
import { errorText, type DriveItem, type RecentDriveLocation } from '../bridge';
import { friendlySize } from '../format';

export const FOLDER_MIME = 'application/vnd.google-apps.folder';
/** Between the names of a readable path; the program joins with the same text. */
export const PATH_SEPARATOR = ' › ';
export const NEEDS_AUTH_TEXT = 'Connect your Google account first';
export const UNREADABLE_TEXT = 'Carrowen got an answer from Drive that it cannot read.';
export const NOT_A_LINK_TEXT = 'This is not a Drive link or id';

// The program's link patterns (parse_drive_id), and the shape of a bare id.
const LINK_PATTERNS = [/\/folders\/[A-Za-z0-9_-]{10,}/, /\/file\/d\/[A-Za-z0-9_-]{10,}/, /\/d\/[A-Za-z0-9_-]{10,}/, /[?&]id=[A-Za-z0-9_-]{10,}/];
const BARE_ID = /^[A-Za-z0-9_-]{10,}$/;

/**
 * Whether `value` can name a Drive item: a link the program takes an id from, or a text
 * that can be an id itself. Anything else would only come back as "not found".
 */
export function isDriveLinkOrId(value: string): boolean {
  const text = value.trim();
  return LINK_PATTERNS.some((re) => re.test(text)) || BARE_ID.test(text);
}

export interface ResolvedItem extends DriveItem {
  canAddChildren: boolean;
  canDownload: boolean;
  path: string;
}

/** What stopped an answer from being used. */
export interface Failure {
  needsAuth: boolean;
  message: string;
}

export type Answer<T> = { ok: true; value: T } | { ok: false; failure: Failure };

export interface Page {
  items: DriveItem[];
  nextPageToken: string | null;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

const fail = <T>(needsAuth: boolean, message: string): Answer<T> => ({ ok: false, failure: { needsAuth, message } });

/**
 * The guard's records carry `success` and `ok` false, `needsAuth` when no account is
 * connected; resolve answers carry only `ok`, list answers only `success`.
 */
function failureOf(v: unknown): Failure | null {
  if (!isRecord(v)) return null;
  if (v.needsAuth === true) return { needsAuth: true, message: text(v.error) ?? NEEDS_AUTH_TEXT };
  if (v.success === false || v.ok === false) return { needsAuth: false, message: text(v.error) ?? UNREADABLE_TEXT };
  return null;
}

/** A rejected call: the operation failed in a way the program did not expect. */
export function rejected<T>(reason: unknown): Answer<T> {
  return fail(false, errorText(reason) || UNREADABLE_TEXT);
}

export function readItem(v: unknown): DriveItem | null {
  if (!isRecord(v) || typeof v.id !== 'string' || v.id === '') return null;
  const mimeType = typeof v.mimeType === 'string' ? v.mimeType : '';
  const item: DriveItem = {
    id: v.id,
    name: typeof v.name === 'string' && v.name !== '' ? v.name : 'Untitled',
    type: v.type === 'folder' ? 'folder' : 'file',
    mimeType,
    size: typeof v.size === 'number' && Number.isFinite(v.size) && v.size > 0 ? v.size : 0,
    modifiedTime: text(v.modifiedTime),
    isWorkspace: v.isWorkspace === true,
    isShortcut: v.isShortcut === true,
  };
  if (v.isDrive === true) item.isDrive = true;
  return item;
}

export function readPage(v: unknown): Answer<Page> {
  const failure = failureOf(v);
  if (failure) return { ok: false, failure };
  if (!isRecord(v) || v.success !== true || !Array.isArray(v.items)) return fail(false, UNREADABLE_TEXT);
  const items = v.items.map(readItem).filter((i): i is DriveItem => i !== null);
  return { ok: true, value: { items, nextPageToken: text(v.nextPageToken) } };
}

export function readResolved(v: unknown): Answer<ResolvedItem> {
  const failure = failureOf(v);
  if (failure) return { ok: false, failure };
  const item = isRecord(v) && v.ok === true ? readItem(v) : null;
  if (!item || !isRecord(v)) return fail(false, UNREADABLE_TEXT);
  return {
    ok: true,
    value: {
      ...item,
      canAddChildren: v.canAddChildren === true,
      canDownload: v.canDownload !== false,
      path: typeof v.path === 'string' ? v.path : '',
    },
  };
}

export function readPath(v: unknown): Answer<string> {
  const failure = failureOf(v);
  if (failure) return { ok: false, failure };
  if (!isRecord(v) || v.success !== true || typeof v.path !== 'string') return fail(false, UNREADABLE_TEXT);
  return { ok: true, value: v.path };
}

/** A place on an item's path, top first, as the program names it. */
export interface PathStep {
  id: string;
  name: string;
  kind: 'myDrive' | 'drive' | 'folder';
}

/** The places of a path answer; none when the answer has no usable list of them. */
export function readPathSteps(v: unknown): PathStep[] {
  if (!isRecord(v) || v.success !== true || !Array.isArray(v.steps)) return [];
  const steps: PathStep[] = [];
  for (const raw of v.steps) {
    if (!isRecord(raw) || typeof raw.id !== 'string' || !raw.id || typeof raw.name !== 'string') return [];
    steps.push({ id: raw.id, name: raw.name, kind: raw.kind === 'myDrive' || raw.kind === 'drive' ? raw.kind : 'folder' });
  }
  return steps;
}

export function readCreated(v: unknown): Answer<DriveItem> {
  const failure = failureOf(v);
  if (failure) return { ok: false, failure };
  const item = isRecord(v) && v.success === true ? readItem(v.item) : null;
  return item ? { ok: true, value: { ...item, type: 'folder' } } : fail(false, UNREADABLE_TEXT);
}

/** The stored list; entries without an id are skipped, anything else is an empty list. */
export function readRecent(v: unknown): RecentDriveLocation[] {
  if (!Array.isArray(v)) return [];
  return v.filter(isRecord).filter((e) => typeof e.id === 'string' && e.id !== '').map((e) => ({
    id: e.id as string,
    name: text(e.name),
    type: text(e.type),
    path: text(e.path),
  }));
}

/** A row of a listing; rows of the recent list also know where they are. */
export interface ListedItem extends DriveItem {
  path?: string | null;
}

/** A recent entry shown as a row; the stored entry knows no size or time. */
export function recentAsItem(entry: RecentDriveLocation): ListedItem {
  const folder = entry.type !== 'file';
  return {
    id: entry.id,
    name: entry.name ?? 'Untitled',
    type: folder ? 'folder' : 'file',
    mimeType: folder ? FOLDER_MIME : '',
    size: 0,
    modifiedTime: null,
    isWorkspace: false,
    isShortcut: false,
    path: entry.path,
  };
}

export function splitPath(path: string | null | undefined): string[] {
  if (!path) return [];
  return path.split(PATH_SEPARATOR).filter((n) => n !== '');
}

export function joinPath(names: readonly string[]): string {
  return names.filter((n) => n !== '').join(PATH_SEPARATOR);
}

export type ItemKind =
  | 'drive' | 'folder' | 'document' | 'spreadsheet' | 'presentation' | 'drawing' | 'form' | 'workspace' | 'file';

const WORKSPACE_KINDS: Record<string, ItemKind> = {
  'application/vnd.google-apps.document': 'document',
  'application/vnd.google-apps.spreadsheet': 'spreadsheet',
  'application/vnd.google-apps.presentation': 'presentation',
  'application/vnd.google-apps.drawing': 'drawing',
  'application/vnd.google-apps.form': 'form',
};

export function itemKind(item: Pick<DriveItem, 'type' | 'mimeType' | 'isDrive' | 'isWorkspace'>): ItemKind {
  if (item.isDrive) return 'drive';
  if (item.type === 'folder') return 'folder';
  const known = WORKSPACE_KINDS[item.mimeType];
  if (known) return known;
  return item.isWorkspace || item.mimeType.startsWith('application/vnd.google-apps.') ? 'workspace' : 'file';
}

export const KIND_LABELS: Record<ItemKind, string> = {
  drive: 'Shared drive',
  folder: 'Folder',
  document: 'Google Docs',
  spreadsheet: 'Google Sheets',
  presentation: 'Google Slides',
  drawing: 'Google Drawings',
  form: 'Google Forms',
  workspace: 'Google file',
  file: 'File',
};

/** Folders and Workspace files have no byte size of their own. */
export function sizeText(item: DriveItem): string {
  return item.type === 'file' && !item.isWorkspace && item.size > 0 ? friendlySize(item.size) : '—';
}

const pad = (n: number) => String(n).padStart(2, '0');

/** Drive's RFC 3339 time in the page's own zone: "2026-03-14 09:15". */
export function modifiedText(value: string | null): string {
  if (!value) return '—';
  const t = new Date(value);
  if (Number.isNaN(t.getTime())) return '—';
  return `${t.getFullYear()}-${pad(t.getMonth() + 1)}-${pad(t.getDate())} ${pad(t.getHours())}:${pad(t.getMinutes())}`;
}
