// Writes a Windows icon file holding PNG images (supported since Windows Vista).

/** Width and height from a PNG's IHDR chunk. */
export function pngSize(png) {
  const signature = '89504e470d0a1a0a';
  if (png.subarray(0, 8).toString('hex') !== signature || png.toString('ascii', 12, 16) !== 'IHDR') {
    throw new Error('not a PNG file');
  }
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

/** One ICO file from PNG buffers, smallest first as Windows expects. */
export function buildIco(pngs) {
  const images = pngs.map((data) => ({ data, ...pngSize(data) })).sort((a, b) => a.width - b.width);
  const header = Buffer.alloc(6);
  header.writeUInt16LE(0, 0); // reserved
  header.writeUInt16LE(1, 2); // type: icon
  header.writeUInt16LE(images.length, 4);
  const entries = [];
  let offset = 6 + 16 * images.length;
  for (const img of images) {
    if (img.width > 256 || img.height > 256) throw new Error('icon images are at most 256 pixels');
    const e = Buffer.alloc(16);
    e.writeUInt8(img.width === 256 ? 0 : img.width, 0); // 0 stands for 256
    e.writeUInt8(img.height === 256 ? 0 : img.height, 1);
    e.writeUInt8(0, 2); // no palette
    e.writeUInt8(0, 3);
    e.writeUInt16LE(1, 4); // colour planes
    e.writeUInt16LE(32, 6); // bits per pixel
    e.writeUInt32LE(img.data.length, 8);
    e.writeUInt32LE(offset, 12);
    offset += img.data.length;
    entries.push(e);
  }
  return Buffer.concat([header, ...entries, ...images.map((i) => i.data)]);
}
