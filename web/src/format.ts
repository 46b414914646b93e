// Text functions that must match the program's own texts exactly.

/** Adds one to the last digit of a string of decimal digits. */
function incrementDigits(digits: string): string {
  const chars = digits.split('');
  for (let i = chars.length - 1; i >= 0; i--) {
    if (chars[i] === '9') {
      chars[i] = '0';
    } else {
      chars[i] = String(Number(chars[i]) + 1);
      return chars.join('');
    }
  }
  return '1' + chars.join('');
}

/**
 * Fixed-point text of `x` rounded to `decimals`, an exact half going to the even
 * neighbour. toFixed rounds halves up, and scaling by 10^d first is inexact, so
 * the decision is taken on the exact decimal expansion of the double.
 */
export function toFixedHalfEven(x: number, decimals: number): string {
  if (!Number.isFinite(x) || Math.abs(x) >= 1e21) return String(x);
  const negative = x < 0;
  const exact = Math.abs(x).toFixed(100);
  const [intPart, frac] = exact.split('.') as [string, string];
  const kept = frac.slice(0, decimals);
  const rest = frac.slice(decimals);
  const digits = intPart + kept;
  const first = rest[0] ?? '0';
  const tailNonZero = /[1-9]/.test(rest.slice(1));
  const lastOdd = Number(digits[digits.length - 1]) % 2 === 1;
  const roundUp = first > '5' || (first === '5' && (tailNonZero || lastOdd));
  const rounded = roundUp ? incrementDigits(digits) : digits;
  const intLen = rounded.length - decimals;
  let text = decimals > 0 ? `${rounded.slice(0, intLen)}.${rounded.slice(intLen)}` : rounded;
  if (negative && /[1-9]/.test(text)) text = '-' + text;
  return text;
}

const UNITS: ReadonlyArray<readonly [string, number]> = [
  ['B', 1],
  ['KB', 1024],
  ['MB', 1024 ** 2],
  ['GB', 1024 ** 3],
  ['TB', 1024 ** 4],
];

/** Short size text: "512 B", "2 KB", "45 MB", "3.6 GB", "146 GB". */
export function friendlySize(n: number | null | undefined): string {
  const value = typeof n === 'number' && Number.isFinite(n) ? n : 0;
  if (value === 0) return '0 B';
  let index = 0;
  while (index < UNITS.length - 1 && !(value < UNITS[index]![1] * 1024)) index++;
  const [unit, step] = UNITS[index]!;
  const v = value / step;
  if (unit === 'B' || unit === 'KB') return `${toFixedHalfEven(v, 0)} ${unit}`;
  if (v < 100) return `${toFixedHalfEven(v, 1).replace(/\.0$/, '')} ${unit}`;
  return `${toFixedHalfEven(v, 0)} ${unit}`;
}

/** "1,234" */
export function groupThousands(n: number): string {
  const text = String(Math.trunc(n));
  const sign = text.startsWith('-') ? '-' : '';
  return sign + text.replace('-', '').replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

/** "1 file", "0 files", "1,234 files" */
export function filesText(n: number): string {
  return `${groupThousands(n)} ${n === 1 ? 'file' : 'files'}`;
}

/** Speed in decimal megabits: "0 Mbps", "< 0.01 Mbps", "0.50 Mbps", "12.5 Mbps", "250 Mbps". */
export function formatSpeedMbps(bytesPerSecond: number | null | undefined): string {
  const bps = typeof bytesPerSecond === 'number' && Number.isFinite(bytesPerSecond) ? bytesPerSecond : 0;
  if (bps <= 0) return '0 Mbps';
  const mbps = (bps * 8) / 1_000_000;
  if (mbps < 0.01) return '< 0.01 Mbps';
  if (mbps < 1) return `${toFixedHalfEven(mbps, 2)} Mbps`;
  if (mbps < 100) return `${toFixedHalfEven(mbps, 1)} Mbps`;
  return `${toFixedHalfEven(mbps, 0)} Mbps`;
}

/**
 * The history's local time without zone ("2026-03-14T09:15:02.123456") as
 * "2026-03-14 09:15". Parsed as text: the value is already local time, and
 * going through Date would shift it by the page's zone rules.
 */
export function formatLocalTime(text: unknown): string {
  if (typeof text !== 'string') return '—';
  const m = /^(\d{4}-\d{2}-\d{2})[T ](\d{2}:\d{2})/.exec(text);
  return m ? `${m[1]} ${m[2]}` : text || '—';
}
