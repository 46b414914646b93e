import { describe, expect, it } from 'vitest';
import { buildIco, pngSize } from '../../tools/ico.mjs';

/** The start of a PNG file: signature and IHDR chunk with the given size. */
function fakePng(size: number, extra = 10): Buffer {
  const b = Buffer.alloc(33 + extra);
  Buffer.from('89504e470d0a1a0a', 'hex').copy(b, 0);
  b.writeUInt32BE(13, 8);
  b.write('IHDR', 12, 'ascii');
  b.writeUInt32BE(size, 16);
  b.writeUInt32BE(size, 20);
  return b;
}

describe('buildIco', () => {
  it('writes a directory of the images, smallest first, with 256 as 0', () => {
    const sizes = [256, 16, 48, 32];
    const pngs = sizes.map((s, i) => fakePng(s, i * 7));
    const ico = buildIco(pngs);
    expect(ico.readUInt16LE(0)).toBe(0);
    expect(ico.readUInt16LE(2)).toBe(1);
    expect(ico.readUInt16LE(4)).toBe(4);
    const entries = [0, 1, 2, 3].map((i) => {
      const at = 6 + 16 * i;
      return { w: ico.readUInt8(at), h: ico.readUInt8(at + 1), bpp: ico.readUInt16LE(at + 6), len: ico.readUInt32LE(at + 8), off: ico.readUInt32LE(at + 12) };
    });
    expect(entries.map((e) => e.w)).toEqual([16, 32, 48, 0]);
    expect(entries.map((e) => e.h)).toEqual([16, 32, 48, 0]);
    expect(entries.every((e) => e.bpp === 32)).toBe(true);
    // Every entry points at its own PNG, bytes unchanged.
    for (const e of entries) {
      const png = ico.subarray(e.off, e.off + e.len);
      expect(pngSize(png).width).toBe(e.w === 0 ? 256 : e.w);
    }
    expect(entries[0]!.off).toBe(6 + 16 * 4);
    expect(ico.length).toBe(entries[3]!.off + entries[3]!.len);
  });

  it.each([
    ['not a PNG', Buffer.from('GIF89a-and-some-more-bytes-here-to-read')],
    ['too large', fakePng(512)],
  ])('refuses an image that is %s', (_name, png) => {
    expect(() => buildIco([png])).toThrow();
  });
});
