// The Upload and Download screens' sentence while the device is blocked.
import { blockedText, type BlockStore } from './block';
import { h } from './dom';
import type { TransferStore } from './transfer-events';

export function createBlockNotice(block: BlockStore, store: TransferStore, noun: 'upload' | 'download'): HTMLElement {
  const el = h('p', { class: 'transfer-banner error', role: 'alert', 'data-role': `${noun}-blocked`, hidden: true });
  // Whether this screen's job was running when the block came; the program cancels it.
  let stopped = false;
  block.subscribe((blocked) => {
    if (blocked && !el.hidden) return;
    stopped = blocked && store.get().phase === 'running';
    el.hidden = !blocked;
    el.textContent = blocked ? blockedText(noun, stopped) : '';
  });
  return el;
}
