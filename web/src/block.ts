// Whether the maker's dashboard has blocked this device. The program stops running
// transfers itself; keeping new ones from starting is the page's part.
import { errorText, type Api } from './bridge';
import type { ClientLog } from './client-log';
import { createListeners } from './listeners';

export interface BlockStore {
  blocked(): boolean;
  /** Calls `listener` now and after every change; returns the unsubscribe function. */
  subscribe(listener: (blocked: boolean) => void): () => void;
  /** Asks the program (get_block_status). */
  check(): Promise<void>;
  /** The program's onBlockStatusChanged event. */
  receive(value: unknown): void;
}

export function createBlockStore(api: Pick<Api, 'getBlockStatus'>, log: Pick<ClientLog, 'push'>): BlockStore {
  let blocked = false;
  // An event that arrives while the first question is on its way is newer than its answer.
  let eventSeen = false;
  const listeners = createListeners<boolean>();
  const set = (value: boolean) => {
    if (value === blocked) return;
    blocked = value;
    listeners.notify(blocked);
  };
  return {
    blocked: () => blocked,
    subscribe: (listener) => listeners.subscribe(listener, blocked),
    async check() {
      try {
        const answer = await api.getBlockStatus();
        if (typeof answer !== 'boolean') {
          log.push('warning', 'get_block_status gave an answer the page cannot read');
          return;
        }
        if (!eventSeen) set(answer);
      } catch (err) {
        log.push('warning', `get_block_status failed: ${errorText(err)}`);
      }
    },
    receive(value) {
      if (typeof value !== 'boolean') return;
      eventSeen = true;
      set(value);
    },
  };
}

/** The sentence a screen shows while blocked; `stopped` when a running job of it was cut short. */
export function blockedText(noun: 'upload' | 'download', stopped: boolean): string {
  const first = stopped
    ? `This device was blocked by Carrowen’s maker, so the running ${noun} was stopped.`
    : 'This device is blocked by Carrowen’s maker.';
  return `${first} No ${noun} can start until the block is lifted.`;
}
