// What the page remembers of a transfer it started, so a job cut short by the program
// closing or being killed, the computer restarting or a stop can be picked up again with
// the engines' `resume` flag. Kept in the configuration, one record per direction; a job
// that ends well, or that the person cancels, forgets it.
import type { Direction } from './bridge';

export interface Unfinished {
  /** The local path (upload) or the Drive link or id (download) of the job. */
  source: string;
  /** What the page showed for the source (a Drive name); empty when it knew none. */
  sourceName: string;
  /** The Drive folder id (upload) or the local folder (download). */
  target: string;
  /** What the page showed for the target. */
  targetLabel: string;
  /** The sources the page had not started yet when the job was cut short. */
  queued: string[];
}

export const UNFINISHED_KEY: Record<Direction, string> = {
  upload: 'unfinishedUpload',
  download: 'unfinishedDownload',
};

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The remembered record from a configuration, or null when there is none usable. */
export function readUnfinished(config: unknown, direction: Direction): Unfinished | null {
  if (!isRecord(config)) return null;
  const v = config[UNFINISHED_KEY[direction]];
  if (!isRecord(v)) return null;
  const { source, target } = v;
  if (typeof source !== 'string' || !source || typeof target !== 'string' || !target) return null;
  const label = typeof v.targetLabel === 'string' && v.targetLabel ? v.targetLabel : target;
  const queued = Array.isArray(v.queued) ? v.queued.filter((q): q is string => typeof q === 'string' && q !== '') : [];
  const sourceName = typeof v.sourceName === 'string' ? v.sourceName : '';
  return { source, sourceName, target, targetLabel: label, queued };
}

/** The configuration values that remember `job`, or forget it when null. */
export function unfinishedValues(direction: Direction, job: Unfinished | null): Record<string, unknown> {
  return { [UNFINISHED_KEY[direction]]: job };
}
