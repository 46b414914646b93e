/** The subscribers of a store: each hears the current state at once, then every change. */
export interface Listeners<S> {
  subscribe(listener: (s: S) => void, current: S): () => void;
  notify(state: S): void;
  clear(): void;
}

export function createListeners<S>(): Listeners<S> {
  const set = new Set<(s: S) => void>();
  return {
    subscribe(listener, current) {
      set.add(listener);
      listener(current);
      return () => void set.delete(listener);
    },
    // A listener may unsubscribe while it is told; the copy keeps the loop whole.
    notify(state) {
      for (const listener of [...set]) listener(state);
    },
    clear: () => set.clear(),
  };
}
