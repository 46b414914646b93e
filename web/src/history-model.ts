// Turns history records and statistics into the texts the History screen shows.
import type { Direction } from './bridge';
import { filesText, formatLocalTime, formatSpeedMbps, friendlySize, groupThousands } from './format';

export interface HistoryRow {
  direction: Direction | null;
  directionLabel: string;
  name: string;
  time: string;
  size: string;
  files: string;
  verified: string;
  skipped: string;
  failed: string;
  failedCount: number;
  status: string;
  statusKind: 'completed' | 'partial' | 'cancelled' | 'failed' | 'other';
  speed: string;
  localPath: string | null;
  /** The Drive side of the job and whether it opens as a folder page. */
  drive: { id: string; isFolder: boolean } | null;
  /** The job's verification report, when the program wrote one. */
  reportId: string | null;
}

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

const STATUS_LABELS: Record<string, string> = {
  completed: 'Completed',
  cancelled: 'Cancelled',
  failed: 'Failed',
};

/** One history record as display texts; null for an entry that is not a record. */
export function toHistoryRow(record: unknown): HistoryRow | null {
  if (!record || typeof record !== 'object' || Array.isArray(record)) return null;
  const r = record as Record<string, unknown>;
  const direction = r.direction === 'upload' || r.direction === 'download' ? r.direction : null;
  const status = typeof r.status === 'string' ? r.status : '';
  const failedCount = num(r.failedCount);
  const partial = status === 'completed' && failedCount > 0;
  return {
    direction,
    directionLabel: direction === 'upload' ? 'Upload' : direction === 'download' ? 'Download' : 'Transfer',
    name: typeof r.folderName === 'string' && r.folderName !== '' ? r.folderName : 'Untitled',
    time: formatLocalTime(r.startTime),
    size: friendlySize(num(r.totalSize)),
    files: filesText(num(r.filesCount)),
    verified: `${groupThousands(num(r.verifiedCount))} verified`,
    skipped: `${groupThousands(num(r.skippedCount))} skipped`,
    failed: `${groupThousands(failedCount)} failed`,
    failedCount,
    // A job that completed with failed files is told apart; its stored status stays "completed".
    status: partial ? 'Completed with failures' : STATUS_LABELS[status] ?? (status ? status : 'Unknown'),
    statusKind: partial ? 'partial' : status in STATUS_LABELS ? (status as HistoryRow['statusKind']) : 'other',
    speed: formatSpeedMbps(num(r.avgSpeed)),
    localPath: typeof r.localPath === 'string' && r.localPath !== '' ? r.localPath : null,
    // An upload's Drive side is the folder it went into. A download's is the item it copied,
    // whose kind the record does not keep: one file copied is taken for a file.
    drive: typeof r.driveId === 'string' && r.driveId !== ''
      ? { id: r.driveId, isFolder: direction !== 'download' || num(r.filesCount) !== 1 }
      : null,
    reportId: typeof r.reportId === 'string' && r.reportId !== '' ? r.reportId : null,
  };
}

export function toHistoryRows(records: unknown): HistoryRow[] {
  if (!Array.isArray(records)) return [];
  return records.map(toHistoryRow).filter((r): r is HistoryRow => r !== null);
}

export interface StatsView {
  direction: Direction;
  title: string;
  count: string;
  totalSize: string;
  files: string;
  avgSpeed: string;
}

/** Statistics of both directions as texts; missing parts count as zero. */
export function toStatsViews(stats: unknown): StatsView[] {
  const all = stats && typeof stats === 'object' ? (stats as Record<string, unknown>) : {};
  return (['upload', 'download'] as const).map((direction) => {
    const s = (all[direction] && typeof all[direction] === 'object' ? all[direction] : {}) as Record<string, unknown>;
    const count = num(s.count);
    return {
      direction,
      title: direction === 'upload' ? 'Uploads' : 'Downloads',
      count: `${groupThousands(count)} ${count === 1 ? 'transfer' : 'transfers'}`,
      totalSize: friendlySize(num(s.totalSize)),
      files: filesText(num(s.filesCount)),
      avgSpeed: formatSpeedMbps(num(s.avgSpeed)),
    };
  });
}
