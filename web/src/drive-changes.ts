// Changes this page made to Drive (an upload ended, a folder was created), so that what
// shows a Drive listing asks for it again instead of showing what it had.

export interface DriveChanges {
  /** Something of this page changed Drive; `source` is the one that did it. */
  notify(source?: unknown): void;
  /** Hears every change with its source; returns the unsubscribe function. */
  subscribe(listener: (source: unknown) => void): () => void;
}

export function createDriveChanges(): DriveChanges {
  const listeners = new Set<(source: unknown) => void>();
  return {
    notify(source) {
      for (const listener of [...listeners]) listener(source);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}
