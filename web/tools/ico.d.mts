export function pngSize(png: Buffer): { width: number; height: number };
export function buildIco(pngs: Buffer[]): Buffer;
