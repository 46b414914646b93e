// Renders the logo from brand/carrowen-cloud.svg into public/brand/carrowen-cloud.png,
// public/ICON.ico and the desktop icons of the packages (packaging/icons/carrowen-<size>.png).
// Needs rsvg-convert (Debian package librsvg2-bin).
// The outputs are committed, so the page and the packages build without this tool.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildIco } from './ico.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const svg = join(root, 'brand', 'carrowen-cloud.svg');

function render(size, out) {
  execFileSync('rsvg-convert', ['-w', String(size), '-h', String(size), '-o', out, svg]);
  return readFileSync(out);
}

mkdirSync(join(root, 'public', 'brand'), { recursive: true });
render(256, join(root, 'public', 'brand', 'carrowen-cloud.png'));

const work = mkdtempSync(join(tmpdir(), 'carrowen-icon-'));
try {
  const pngs = [16, 32, 48, 256].map((size) => render(size, join(work, `icon-${size}.png`)));
  writeFileSync(join(root, 'public', 'ICON.ico'), buildIco(pngs));
} finally {
  rmSync(work, { recursive: true, force: true });
}
// The freedesktop icon theme sizes, and up to 1024 for a macOS icon set.
const packaging = join(root, '..', 'packaging', 'icons');
mkdirSync(packaging, { recursive: true });
for (const size of [16, 24, 32, 48, 64, 128, 256, 512, 1024]) render(size, join(packaging, `carrowen-${size}.png`));
console.log('wrote public/brand/carrowen-cloud.png, public/ICON.ico and packaging/icons/');
