// A small Drive for the screen tests: the picker's operations answer as the program's do,
// from a tree that the test can change, hold back or make fail.

export const FOLDER = 'application/vnd.google-apps.folder';
export const SHORTCUT = 'application/vnd.google-apps.shortcut';
const DOC = 'application/vnd.google-apps.document';
const SHEET = 'application/vnd.google-apps.spreadsheet';
const SLIDES = 'application/vnd.google-apps.presentation';
const DRAWING = 'application/vnd.google-apps.drawing';
const FORM = 'application/vnd.google-apps.form';

export interface FakeFile {
  id: string;
  name: string;
  mimeType: string;
  /** Missing parents are parents this account cannot read. */
  parents: string[];
  size?: string;
  modifiedTime?: string;
  starred?: boolean;
  sharedWithMe?: boolean;
  /** New files cannot be put into it. */
  readOnly?: boolean;
  shortcutDetails?: { targetId?: string; targetMimeType?: string };
}

export interface RecentEntry {
  id: string;
  name: string | null;
  type: string | null;
  path: string | null;
}

export interface FakeDrive {
  rootName: string;
  files: FakeFile[];
  drives: Array<{ id: string; name: string }>;
  recent: RecentEntry[];
  /** Operations held back until the test releases them, by key (see holdKey in the page). */
  hold: string[];
  /** One-off guard errors, by the same keys. */
  errors: Record<string, string>;
}

export const IDS = {
  projects: 'fld_projects_0001',
  carrowen: 'fld_carrowen_0001',
  photos: 'fld_photos_00001',
  empty: 'fld_empty_000001',
  readOnly: 'fld_readonly_0001',
  sharedFolder: 'fld_shared_00001',
  marketing: 'drv_marketing_001',
  engineering: 'drv_engineering01',
  campaigns: 'fld_campaigns_001',
  design: 'fld_design_00001',
  report: 'fil_report_000001',
  roadmap: 'doc_roadmap_00001',
  spring: 'fil_spring_000001',
  designShortcut: 'sct_design_00001',
  reportShortcut: 'sct_report_00001',
} as const;

const time = (day: number) => `2026-03-${String(day).padStart(2, '0')}T09:15:00.000Z`;

export function sampleDrive(): FakeDrive {
  const files: FakeFile[] = [
    { id: IDS.projects, name: 'Projects', mimeType: FOLDER, parents: ['root'], modifiedTime: time(10), starred: true },
    { id: IDS.carrowen, name: 'Carrowen', mimeType: FOLDER, parents: [IDS.projects], modifiedTime: time(11) },
    { id: IDS.roadmap, name: 'Roadmap', mimeType: DOC, parents: [IDS.carrowen], modifiedTime: time(12) },
    { id: 'sht_budget_000001', name: 'Budget 2026', mimeType: SHEET, parents: [IDS.carrowen], modifiedTime: time(12) },
    { id: 'fil_logo_00000001', name: 'Logo.png', mimeType: 'image/png', parents: [IDS.projects], size: '48213', modifiedTime: time(9) },
    { id: IDS.photos, name: 'Photos', mimeType: FOLDER, parents: ['root'], modifiedTime: time(8) },
    { id: IDS.empty, name: 'Empty folder', mimeType: FOLDER, parents: ['root'], modifiedTime: time(7) },
    { id: IDS.report, name: 'Report.pdf', mimeType: 'application/pdf', parents: ['root'], size: '2621440', modifiedTime: time(14), starred: true },
    { id: 'doc_notes_0000001', name: 'Notes', mimeType: DOC, parents: ['root'], modifiedTime: time(13) },
    { id: 'sld_plan_00000001', name: 'Plan', mimeType: SLIDES, parents: ['root'], modifiedTime: time(13) },
    { id: 'drw_diagram_00001', name: 'Diagram', mimeType: DRAWING, parents: ['root'], modifiedTime: time(13) },
    { id: 'frm_survey_000001', name: 'Survey', mimeType: FORM, parents: ['root'], modifiedTime: time(13) },
    {
      id: IDS.designShortcut, name: 'Design (shortcut)', mimeType: SHORTCUT, parents: ['root'], modifiedTime: time(6),
      shortcutDetails: { targetId: IDS.design, targetMimeType: FOLDER },
    },
    {
      id: IDS.reportShortcut, name: 'Report shortcut', mimeType: SHORTCUT, parents: [IDS.projects], modifiedTime: time(6),
      shortcutDetails: { targetId: IDS.report, targetMimeType: 'application/pdf' },
    },
    { id: IDS.campaigns, name: 'Campaigns', mimeType: FOLDER, parents: [IDS.marketing], modifiedTime: time(3) },
    { id: IDS.spring, name: 'Spring.pdf', mimeType: 'application/pdf', parents: [IDS.campaigns], size: '1048576', modifiedTime: time(4) },
    { id: IDS.design, name: 'Design', mimeType: FOLDER, parents: [IDS.engineering], modifiedTime: time(5), starred: true },
    { id: IDS.readOnly, name: 'Read only', mimeType: FOLDER, parents: [IDS.engineering], modifiedTime: time(5), readOnly: true },
    { id: IDS.sharedFolder, name: 'Shared stuff', mimeType: FOLDER, parents: ['fld_someone_else1'], modifiedTime: time(2), sharedWithMe: true },
    { id: 'doc_minutes_00001', name: 'Minutes', mimeType: DOC, parents: [IDS.sharedFolder], modifiedTime: time(2) },
    { id: 'fil_invite_000001', name: 'Invite.ics', mimeType: 'text/calendar', parents: ['fld_someone_else1'], size: '912', modifiedTime: time(1), sharedWithMe: true },
  ];
  // More than one page of 200.
  for (let i = 1; i <= 250; i++) {
    const n = String(i).padStart(4, '0');
    files.push({ id: `img_photo_${n}_x`, name: `IMG_${n}.jpg`, mimeType: 'image/jpeg', parents: [IDS.photos], size: String(1_500_000 + i * 1000), modifiedTime: time(1 + (i % 28)) });
  }
  return {
    rootName: 'My Drive',
    files,
    drives: [{ id: IDS.marketing, name: 'Marketing' }, { id: IDS.engineering, name: 'Engineering' }],
    recent: [],
    hold: [],
    errors: {},
  };
}

type Win = {
  __driveOps?: (state: { auth: { connected: boolean }; drive: FakeDrive }) => Record<string, (...args: any[]) => unknown>;
  __releaseDrive?: (key: string) => void;
};

/** Runs in the page before the bridge stand-in, which takes the operations from here. */
export function installFakeDrive() {
  const win = window as unknown as Win;
  const waiting = new Map<string, Array<() => void>>();
  const released = new Set<string>();
  win.__releaseDrive = (key) => {
    released.add(key);
    for (const go of waiting.get(key) ?? []) go();
    waiting.delete(key);
  };

  win.__driveOps = (state) => {
    const FOLDER_MIME = 'application/vnd.google-apps.folder';
    const SHORTCUT_MIME = 'application/vnd.google-apps.shortcut';
    const d = state.drive;
    const NEEDS_AUTH = { success: false, ok: false, error: 'Connect your Google account first', needsAuth: true };
    let created = 0;

    const held = <T>(key: string, answer: () => T): T | Promise<T> => {
      if (!d.hold.includes(key) || released.has(key)) return answer();
      return new Promise<T>((resolve) => {
        const list = waiting.get(key) ?? [];
        list.push(() => resolve(answer()));
        waiting.set(key, list);
      });
    };
    const guard = <T>(key: string, answer: () => T) => {
      if (!state.auth.connected) return NEEDS_AUTH;
      return held(key, () => {
        const error = d.errors[key];
        if (error !== undefined) {
          delete d.errors[key];
          return { success: false, ok: false, error };
        }
        return answer();
      });
    };

    const drive = (id: string) => d.drives.find((x) => x.id === id);
    const file = (id: string) => d.files.find((f) => f.id === id);
    const isWorkspace = (m: string) => m.startsWith('application/vnd.google-apps.') && m !== FOLDER_MIME && m !== SHORTCUT_MIME;
    const toItem = (f: FakeFile) => {
      let id = f.id;
      let mimeType = f.mimeType;
      if (mimeType === SHORTCUT_MIME) {
        id = f.shortcutDetails?.targetId ?? id;
        mimeType = f.shortcutDetails?.targetMimeType ?? mimeType;
      }
      const size = /^\d+$/.test(f.size ?? '') ? Number(f.size) : 0;
      return {
        id, name: f.name || 'Untitled', type: mimeType === FOLDER_MIME ? 'folder' : 'file', mimeType, size,
        modifiedTime: f.modifiedTime ?? null, isWorkspace: isWorkspace(mimeType), isShortcut: f.mimeType === SHORTCUT_MIME,
      };
    };
    const driveItem = (x: { id: string; name: string }) => ({
      id: x.id, name: x.name, type: 'folder', isDrive: true, mimeType: FOLDER_MIME, size: 0, modifiedTime: null,
      isWorkspace: false, isShortcut: false,
    });
    const byName = (a: { type: string; name: string }, b: { type: string; name: string }) =>
      (a.type === b.type ? 0 : a.type === 'folder' ? -1 : 1) || a.name.toLowerCase().localeCompare(b.name.toLowerCase());
    const pageOf = <T>(all: T[], token: string | null, size: number) => {
      const from = token ? Number(token.replace('page:', '')) : 0;
      const to = from + size;
      return { success: true, items: all.slice(from, to), nextPageToken: to < all.length ? `page:${to}` : null };
    };

    // The places of an item's path, top first, as the program gives them with the path.
    const stepsOf = (id: string) => {
      const steps: Array<{ id: string; name: string; kind: string }> = [];
      let current: string | undefined = id;
      for (let depth = 0; current && depth < 12; depth++) {
        if (current === 'root') { steps.push({ id: 'root', name: d.rootName, kind: 'myDrive' }); break; }
        const shared = drive(current);
        if (shared) { steps.push({ id: shared.id, name: shared.name, kind: 'drive' }); break; }
        const f = file(current);
        if (!f) break;
        steps.push({ id: f.id, name: f.name, kind: 'folder' });
        current = f.parents[0];
      }
      return steps.reverse();
    };
    const pathOf = (id: string) => stepsOf(id).map((s) => s.name).join(' › ');

    const parseId = (value: unknown) => {
      const text = typeof value === 'string' ? value.trim() : '';
      for (const re of [/\/folders\/([A-Za-z0-9_-]{10,})/, /\/file\/d\/([A-Za-z0-9_-]{10,})/, /\/d\/([A-Za-z0-9_-]{10,})/, /[?&]id=([A-Za-z0-9_-]{10,})/]) {
        const m = re.exec(text);
        if (m) return m[1]!;
      }
      return text;
    };

    return {
      drive_list: (kind: string, folderId: string | null = null, pageToken: string | null = null, showFiles = true, search: string | null = null) =>
        guard(`list:${kind}:${folderId ?? ''}`, () => {
          if (kind === 'drives') return pageOf(d.drives.map(driveItem).sort(byName), pageToken, 100);
          const pick: Record<string, (f: FakeFile) => boolean> = {
            folder: (f) => f.parents.includes(folderId || 'root'),
            shared: (f) => f.sharedWithMe === true,
            starred: (f) => f.starred === true,
            search: (f) => f.name.toLowerCase().includes((search ?? '').toLowerCase()),
          };
          if (!pick[kind]) return { success: false, error: `Unknown location: ${kind}` };
          const items = d.files.filter(pick[kind]!).map(toItem).filter((i) => showFiles || i.type === 'folder').sort(byName);
          return pageOf(items, pageToken, 200);
        }),
      drive_get_path: (id: string) => guard(`path:${id}`, () => ({ success: true, path: pathOf(id), steps: stepsOf(id) })),
      drive_resolve: (value: string) => guard('resolve', () => {
        const id = parseId(value);
        if (!id) return { ok: false, error: 'Empty link' };
        const shared = drive(id);
        let f = file(id);
        if (!shared && !f) return { ok: false, id, error: 'Not found, or this account doesn\'t have access' };
        if (f && f.mimeType === SHORTCUT_MIME && f.shortcutDetails?.targetId) f = file(f.shortcutDetails.targetId) ?? f;
        const item: { id: string; type: string; isDrive?: boolean } = shared ? driveItem(shared) : toItem(f!);
        delete item.isDrive;
        return {
          ...item, ok: true, canAddChildren: item.type === 'folder' && !f?.readOnly, canDownload: true, path: pathOf(item.id),
        };
      }),
      drive_create_folder: (parentId: string | null, name: string) => guard('create', () => {
        const trimmed = (name ?? '').trim();
        if (!trimmed) return { success: false, error: 'Folder name is required' };
        const parent = parentId || 'root';
        if (file(parent)?.readOnly) return { success: false, ok: false, error: 'The user does not have sufficient permissions for this file.' };
        created += 1;
        const id = `fld_created_${String(created).padStart(4, '0')}`;
        d.files.push({ id, name: trimmed, mimeType: FOLDER_MIME, parents: [parent], modifiedTime: new Date().toISOString() });
        return {
          success: true,
          item: { id, name: trimmed, type: 'folder', mimeType: FOLDER_MIME, size: 0, modifiedTime: null, isWorkspace: false, isShortcut: false },
        };
      }),
      get_recent_drive_locations: () => JSON.parse(JSON.stringify(d.recent)),
      add_recent_drive_location: (item: Record<string, unknown> | null) => {
        if (!item || typeof item.id !== 'string' || !item.id) return JSON.parse(JSON.stringify(d.recent));
        const value = (k: string) => (item[k] === undefined ? null : item[k]) as string | null;
        const entry = { id: item.id, name: value('name'), type: value('type'), path: value('path') };
        d.recent = [entry, ...d.recent.filter((e) => e.id !== entry.id)].slice(0, 8);
        return JSON.parse(JSON.stringify(d.recent));
      },
      open_drive_item: (id: string) => Boolean(id),
    };
  };
}
