// Client side of the program's script bridge.
// The program injects `window.carrowen`; tests inject a stand-in with the same shape.

export interface CarrowenBridge {
  ready: Promise<unknown>;
  call(name: string, ...args: unknown[]): Promise<unknown>;
  api?: Record<string, (...args: unknown[]) => Promise<unknown>>;
}

declare global {
  interface Window {
    carrowen?: CarrowenBridge;
    /** Page event: the program signed in or out. */
    onAuthStatusChanged?: (status: unknown) => void;
    /** Page event: a sign-in waits for the browser at this consent address; null when the wait is over. */
    onSignInWaiting?: (url: unknown) => void;
    /** Page event: the maker's dashboard blocked or unblocked this device. */
    onBlockStatusChanged?: (blocked: unknown) => void;
    /** Page event: a new version is downloaded and may be installed (or, with details.manual, is to be installed by hand). */
    onOptionalUpdateAvailable?: (version: unknown, details?: unknown) => void;
    /** Page event: a required update is handed over in `seconds`. */
    onForcedUpdateCountdown?: (version: unknown, seconds: unknown) => void;
    /** Page event: an update could not be installed; the message is for the person. */
    onUpdateFailed?: (message: unknown) => void;
  }
}

export type Direction = 'upload' | 'download';
export type ThemePreference = 'system' | 'light' | 'dark';

export interface DownloadSettings {
  keepFolderStructure: boolean;
  overwriteFiles: boolean;
  includeSubfolders: boolean;
  createOriginalFolder: boolean;
  exportWorkspaceFiles: boolean;
  concurrentDownloads: boolean;
  maxConcurrentDownloads: number;
  /** Megabits per second; 0: no limit. */
  limitMbps: number;
  [extra: string]: unknown;
}

export interface UploadSettings {
  includeSubfolders: boolean;
  createFolderOnDrive: boolean;
  skipSystemFiles: boolean;
  skipDuplicateFiles: boolean;
  autoDelete: boolean;
  concurrentUploads: boolean;
  maxConcurrentUploads: number;
  chunkingEnabled: boolean;
  autoUpload: boolean;
  autoUploadCountdown: number;
  /** Megabits per second; 0: no limit. */
  limitMbps: number;
  [extra: string]: unknown;
}

export interface GeneralSettings {
  verifyFiles: boolean;
  autoClose: boolean;
  autoCloseDelay: number;
  theme: ThemePreference;
  keepAwake: boolean;
  networkPatienceMinutes: number;
  /** When the upload and download limits hold: 'always', 'weekdays', 'weekends' or 'everyDay'. */
  limitSchedule: string;
  /** The limits' daily hours, [from, until); an end at or before the start runs past midnight. */
  limitFromHour: number;
  limitUntilHour: number;
  notifications: boolean;
  [extra: string]: unknown;
}

export interface Settings {
  download: DownloadSettings;
  upload: UploadSettings;
  general: GeneralSettings;
}

export type SettingsPatch = {
  [S in keyof Settings]?: Partial<Settings[S]>;
};

export interface HistoryRecord {
  direction: Direction;
  folderName?: string;
  startTime?: string;
  totalSize?: number;
  filesCount?: number;
  skippedCount?: number;
  failedCount?: number;
  verifiedCount?: number;
  status?: string;
  avgSpeed?: number;
  localPath?: string | null;
  driveId?: string | null;
  /** The job's verification report in the program's reports folder. */
  reportId?: string | null;
  [extra: string]: unknown;
}

export type ReportFormat = 'csv' | 'html';

/** The last report of a direction; `available` is false once the program removed it. */
export interface LastReport {
  reportId: string | null;
  available: boolean;
}

/** What open_report and save_report answer. */
export interface ReportAnswer {
  success: boolean;
  error?: string;
  cancelled?: boolean;
  path?: string;
}

export interface DirectionStats {
  count: number;
  totalSize: number;
  filesCount: number;
  avgSpeed: number;
}

export interface Stats {
  upload: DirectionStats;
  download: DirectionStats;
}

export interface AppInfo {
  name: string;
  version: string;
  dashboardRegistered: boolean;
}

export type AuthStatusAnswer = { connected: true; email: string } | { connected: false };
/** `warning`: signed in for this run only, because the sign-in could not be kept on this computer. */
export type SignInAnswer = { success: true; email: string; warning?: string } | { success: false; error: string };
export type SignOutAnswer = { success: true } | { success: false; error: string };

export type DriveLocationKind = 'folder' | 'drives' | 'shared' | 'starred' | 'search';

/** One Drive thing as the program describes it; for a shortcut, its target with the shortcut's name. */
export interface DriveItem {
  id: string;
  name: string;
  type: 'folder' | 'file';
  /** Only on entries of the shared-drive list. */
  isDrive?: boolean;
  mimeType: string;
  size: number;
  modifiedTime: string | null;
  isWorkspace: boolean;
  isShortcut: boolean;
}

/** Kept by the program, newest first; a key the picked item lacked is null. */
export interface RecentDriveLocation {
  id: string;
  name: string | null;
  type: string | null;
  path: string | null;
}

export type LogLevel = 'error' | 'warning' | 'info';

export interface ClientEvent {
  level: LogLevel;
  message: string;
}

/** Typed wrappers, one per operation the page uses; argument order as the program expects. */
export function createApi(bridge: Pick<CarrowenBridge, 'call'>) {
  const call = <T>(name: string, ...args: unknown[]) => bridge.call(name, ...args) as Promise<T>;
  return {
    getSettings: () => call<Settings>('get_settings'),
    saveSettings: (settings: SettingsPatch) => call<Settings>('save_settings', settings),
    getConfig: () => call<Record<string, unknown>>('get_config'),
    saveConfig: (values: Record<string, unknown>) => call<boolean>('save_config', values),
    getHistory: () => call<HistoryRecord[]>('get_history'),
    /** Without a direction the program clears every record. */
    clearHistory: (direction?: Direction) =>
      direction ? call<boolean>('clear_history', direction) : call<boolean>('clear_history'),
    getStats: () => call<Stats>('get_stats'),
    getLastReport: (direction: Direction) => call<LastReport>('get_last_report', direction),
    /** Which of these reports the program still keeps. */
    getReports: (reportIds: string[]) => call<Record<string, boolean>>('get_reports', reportIds),
    openReport: (reportId: string) => call<ReportAnswer>('open_report', reportId),
    saveReport: (reportId: string, format: ReportFormat) => call<ReportAnswer>('save_report', reportId, format),
    getVersion: () => call<string>('get_version'),
    getAppInfo: () => call<AppInfo>('get_app_info'),
    getLogFolder: () => call<string>('get_log_folder'),
    openLogFolder: () => call<boolean>('open_log_folder'),
    openHistoryItem: (localPath: string) => call<boolean>('open_history_item', localPath),
    openFolder: (folderPath: string) => call<boolean>('open_folder', folderPath),
    logClientEvents: (events: ClientEvent[]) => call<boolean>('log_client_events', events),
    minimizeWindow: () => call<null>('minimize_window'),
    maximizeWindow: () => call<null>('maximize_window'),
    closeWindow: () => call<null>('close_window'),
    browseLocalFolder: (purpose: Direction = 'upload') => call<string | null>('browse_local_folder', purpose),
    getFreeSpace: (folderPath: string) => call<number | null>('get_free_space', folderPath),
    getAuthStatus: () => call<AuthStatusAnswer>('get_auth_status'),
    /** Blocks while the person signs in in the system browser (up to 10 minutes). */
    authenticate: () => call<SignInAnswer>('authenticate'),
    /** Ends a sign-in that waits for the browser; true when one was waiting. */
    cancelSignIn: () => call<boolean>('cancel_sign_in'),
    signOut: () => call<SignOutAnswer>('sign_out'),
    // Drive answers are read by the picker, which trusts none of their shapes.
    driveList: (kind: DriveLocationKind, folderId: string | null, pageToken: string | null, showFiles: boolean, search: string | null) =>
      call<unknown>('drive_list', kind, folderId, pageToken, showFiles, search),
    driveResolve: (value: string) => call<unknown>('drive_resolve', value),
    driveGetPath: (itemId: string) => call<unknown>('drive_get_path', itemId),
    driveCreateFolder: (parentId: string | null, name: string) => call<unknown>('drive_create_folder', parentId, name),
    getRecentDriveLocations: () => call<unknown>('get_recent_drive_locations'),
    addRecentDriveLocation: (item: RecentDriveLocation) => call<unknown>('add_recent_drive_location', item),
    openDriveItem: (itemId: string, isFolder: boolean) => call<boolean>('open_drive_item', itemId, isFolder),
    browseLocalFiles: () => call<string[]>('browse_local_files'),
    // Transfer answers are read by transfer-answers.ts, which trusts none of their shapes.
    startUpload: (localPath: string, driveFolder: string, resume = false) => call<unknown>('start_upload', localPath, driveFolder, resume),
    estimateUploadTargets: (localPaths: string[]) => call<unknown>('estimate_upload_targets', localPaths),
    pauseUpload: () => call<boolean>('pause_upload'),
    resumeUpload: () => call<boolean>('resume_upload'),
    cancelUpload: () => call<boolean>('cancel_upload'),
    ackDuplicatePrompt: () => call<boolean>('ack_duplicate_prompt'),
    startDownload: (source: string, destFolder: string, resume = false) => call<unknown>('start_download', source, destFolder, resume),
    estimateDownloadTargets: (sources: string[], destFolder: string) => call<unknown>('estimate_download_targets', sources, destFolder),
    pauseDownload: () => call<boolean>('pause_download'),
    resumeDownload: () => call<boolean>('resume_download'),
    cancelDownload: () => call<boolean>('cancel_download'),
    parallelTransfer: (direction: 'upload' | 'download', workers: number) =>
      call<unknown>('parallel_transfer', direction, workers),
    getTransferStatus: () => call<unknown>('get_transfer_status'),
    getBlockStatus: () => call<unknown>('get_block_status'),
    handleOptionalUpdate: (updateNow: boolean) => call<unknown>('handle_optional_update', updateNow),
  };
}

export type Api = ReturnType<typeof createApi>;

/**
 * Waits until the program has injected the bridge and it is connected.
 * The object may appear after this script starts, so it is polled for.
 */
export function connectBridge(win: Window = window, timeoutMs = 15000): Promise<CarrowenBridge> {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const look = () => {
      const bridge = win.carrowen;
      if (bridge && typeof bridge.call === 'function') {
        Promise.resolve(bridge.ready).then(() => resolve(bridge), () => resolve(bridge));
      } else if (Date.now() - started > timeoutMs) {
        reject(new Error('The program did not connect to the page.'));
      } else {
        setTimeout(look, 20);
      }
    };
    look();
  });
}

/** Text of an unknown failure value, for the user and for the log. */
export function errorText(reason: unknown): string {
  if (reason instanceof Error) return reason.message || reason.name;
  if (typeof reason === 'string') return reason;
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}
