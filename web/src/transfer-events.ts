// The page events of both transfer engines, routed to one model per direction.
import type { Direction } from './bridge';
import { createListeners } from './listeners';
import { createTransferModel, type TransferEvent, type TransferState } from './transfer-model';

export interface TransferStore {
  get(): TransferState;
  apply(event: TransferEvent): void;
  subscribe(listener: (s: TransferState) => void): () => void;
}

export function createTransferStore(direction: Direction): TransferStore {
  const model = createTransferModel(direction);
  const listeners = createListeners<TransferState>();
  return {
    get: model.get,
    apply(event) {
      const before = model.get();
      const after = model.apply(event);
      if (after !== before) listeners.notify(after);
    },
    subscribe: (listener) => listeners.subscribe(listener, model.get()),
  };
}

export interface DroppedItem {
  path: string;
  type: 'file' | 'folder';
}

type EventWindow = Window & Record<string, unknown>;

const isDirection = (v: unknown): v is Direction => v === 'upload' || v === 'download';

/**
 * Defines the page events on `win`. The upload-only events (limit wait, duplicates) carry no
 * direction; they belong to the upload store.
 */
export function installTransferEvents(
  win: Window,
  stores: Record<Direction, TransferStore>,
  onDrop: (items: DroppedItem[]) => void,
  now: () => number = Date.now,
): void {
  const w = win as EventWindow;
  const to = (direction: unknown, event: TransferEvent) => {
    if (isDirection(direction)) stores[direction].apply(event);
  };
  w.onTransferProgress = (direction: unknown, data: unknown) => to(direction, { type: 'progress', data });
  w.onTransferLog = (direction: unknown, message: unknown, level: unknown) => to(direction, { type: 'log', message, level });
  w.onTransferComplete = (direction: unknown, success: unknown, message: unknown) => to(direction, { type: 'complete', success, message });
  w.onTransferStopped = (direction: unknown, title: unknown, message: unknown) => to(direction, { type: 'stopped', title, message });
  w.onDriveUploadLimit = (title: unknown, message: unknown, seconds: unknown) =>
    stores.upload.apply({ type: 'limit', title, message, seconds, now: now() });
  w.onDriveUploadResumed = () => stores.upload.apply({ type: 'limitCleared' });
  w.onNetworkWait = (direction: unknown, seconds: unknown) => to(direction, { type: 'network', seconds, now: now() });
  w.onNetworkResumed = (direction: unknown) => to(direction, { type: 'networkResumed' });
  w.onDuplicateFilesSkipped = (count: unknown) => stores.upload.apply({ type: 'duplicates', count });
  w.onFilesDropped = (items: unknown) => {
    if (!Array.isArray(items)) return;
    const usable = items.flatMap((it): DroppedItem[] => {
      if (typeof it !== 'object' || it === null) return [];
      const { path, type } = it as Record<string, unknown>;
      return typeof path === 'string' && path ? [{ path, type: type === 'folder' ? 'folder' : 'file' }] : [];
    });
    if (usable.length) onDrop(usable);
  };
}
