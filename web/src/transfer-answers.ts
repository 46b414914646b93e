// The program's answers to the transfer operations, read without trusting their shapes.
import { errorText } from './bridge';

export const UNREADABLE_ANSWER = 'Carrowen gave an answer this page cannot read.';

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : 0);

export type StartAnswer = { ok: true } | { ok: false; error: string };

/** start_upload / start_download: `{success: true}`, or a record with `error` alone. */
export function readStartAnswer(v: unknown): StartAnswer {
  if (isRecord(v) && v.success === true) return { ok: true };
  if (isRecord(v) && typeof v.error === 'string' && v.error) return { ok: false, error: v.error };
  return { ok: false, error: UNREADABLE_ANSWER };
}

/** A start that failed as an operation: the bridge's own message, never the raw value. */
export function failedCall(reason: unknown): StartAnswer {
  return { ok: false, error: `Carrowen could not start the transfer: ${errorText(reason)}` };
}

export interface EstimateItem {
  ok: boolean;
  /** The local path (upload) or the Drive link or id (download), as given. */
  key: string;
  /** The Drive name (download); the last part of the path (upload). */
  name: string;
  type: 'file' | 'folder' | null;
  files: number;
  size: number;
  /** Download: files already on this computer. */
  skipped: number;
  error: string | null;
}

export interface Estimate {
  items: EstimateItem[];
  totalFiles: number;
  totalSize: number;
}

export type EstimateAnswer = { ok: true; value: Estimate } | { ok: false; error: string };

export function baseName(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '');
  const parts = trimmed.split(/[\\/]/);
  return parts[parts.length - 1] || path;
}

export function readEstimate(v: unknown, direction: 'upload' | 'download'): EstimateAnswer {
  if (!isRecord(v)) return { ok: false, error: UNREADABLE_ANSWER };
  if (v.success !== true) {
    return { ok: false, error: typeof v.error === 'string' && v.error ? v.error : UNREADABLE_ANSWER };
  }
  const raw = Array.isArray(v.items) ? v.items : [];
  const items: EstimateItem[] = raw.filter(isRecord).map((it) => {
    const key = String((direction === 'upload' ? it.path : it.source) ?? '');
    const ok = it.ok === true;
    return {
      ok,
      key,
      name: typeof it.name === 'string' && it.name ? it.name : direction === 'upload' ? baseName(key) : key,
      type: it.type === 'folder' || it.type === 'file' ? it.type : null,
      files: num(it.files),
      size: num(it.size),
      skipped: num(it.skipped),
      error: ok ? null : typeof it.error === 'string' && it.error ? it.error : 'Not found',
    };
  });
  return { ok: true, value: { items, totalFiles: num(v.totalFiles), totalSize: num(v.totalSize) } };
}

export interface TransferStatus {
  upload: { active: boolean; paused: boolean };
  download: { active: boolean; paused: boolean };
}

export function readTransferStatus(v: unknown): TransferStatus {
  const side = (x: unknown) => ({ active: isRecord(x) && x.active === true, paused: isRecord(x) && x.paused === true });
  return { upload: side(isRecord(v) ? v.upload : null), download: side(isRecord(v) ? v.download : null) };
}

/** Whole seconds left of a countdown started at `startedAt` (ms) for `seconds`. */
export function countdownLeft(startedAt: number, seconds: number, now: number): number {
  return Math.max(0, Math.ceil((startedAt + seconds * 1000 - now) / 1000));
}

/** Sources in the order given, each once; empty texts dropped. */
export function mergeSources(current: readonly string[], added: readonly string[]): string[] {
  const out = [...current];
  for (const raw of added) {
    const s = raw.trim();
    if (s && !out.includes(s)) out.push(s);
  }
  return out;
}
