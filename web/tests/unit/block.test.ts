import { describe, expect, it, vi } from 'vitest';
import { blockedText, createBlockStore } from '../../src/block';

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => { resolve = r; });
  return { promise, resolve };
}

describe('block store', () => {
  it('follows get_block_status and the event, telling listeners only of changes', async () => {
    const log = { push: vi.fn() };
    const store = createBlockStore({ getBlockStatus: async () => true }, log);
    const seen: boolean[] = [];
    store.subscribe((b) => seen.push(b));
    await store.check();
    store.receive(true);
    store.receive(false);
    store.receive(false);
    expect(seen).toEqual([false, true, false]);
    expect(log.push).not.toHaveBeenCalled();
  });

  it.each([
    ['a text', 'true'],
    ['null', null],
    ['an object', { blocked: true }],
  ])('keeps its state when the answer is %s', async (_name, answer) => {
    const log = { push: vi.fn() };
    const store = createBlockStore({ getBlockStatus: async () => answer }, log);
    await store.check();
    store.receive(answer);
    expect(store.blocked()).toBe(false);
    expect(log.push).toHaveBeenCalledWith('warning', expect.stringContaining('get_block_status'));
  });

  it('a failed question leaves it unblocked and is logged', async () => {
    const log = { push: vi.fn() };
    const store = createBlockStore({ getBlockStatus: async () => { throw new Error('gone'); } }, log);
    await store.check();
    expect(store.blocked()).toBe(false);
    expect(log.push).toHaveBeenCalledWith('warning', 'get_block_status failed: gone');
  });

  it('an event that comes while the question is on its way wins over the older answer', async () => {
    const answer = deferred<unknown>();
    const store = createBlockStore({ getBlockStatus: () => answer.promise }, { push: vi.fn() });
    const asked = store.check();
    store.receive(false);
    store.receive(true);
    answer.resolve(false);
    await asked;
    expect(store.blocked()).toBe(true);
  });
});

describe('blocked sentence', () => {
  it('names the direction and says whether a running job was stopped', () => {
    expect(blockedText('upload', false)).toBe('This device is blocked by Carrowen’s maker. No upload can start until the block is lifted.');
    expect(blockedText('download', true)).toMatch(/the running download was stopped\. No download can start/);
  });
});
