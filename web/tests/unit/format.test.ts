import { describe, expect, it } from 'vitest';
import { filesText, formatLocalTime, formatSpeedMbps, friendlySize, toFixedHalfEven } from '../../src/format';

const MB = 1024 ** 2;
const GB = 1024 ** 3;
const TB = 1024 ** 4;

describe('friendlySize', () => {
  it.each<[number | null | undefined, string]>([
    [null, '0 B'],
    [undefined, '0 B'],
    [0, '0 B'],
    [1, '1 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1023.5, '1024 B'], // the unit is chosen before rounding
    [0.5, '0 B'], // half to even
    [1.5, '2 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [2560, '2 KB'],
    [3584, '4 KB'],
    [1_048_575, '1024 KB'],
    [MB, '1 MB'],
    [45 * MB, '45 MB'],
    [1.25 * MB, '1.2 MB'], // exact half goes to the even neighbour
    [1.75 * MB, '1.8 MB'],
    [1.3 * MB, '1.3 MB'],
    [104_805_376, '100 MB'], // 99.95 MB rounds up after the unit was chosen
    [100.5 * MB, '100 MB'],
    [101.5 * MB, '102 MB'],
    [1.5 * GB, '1.5 GB'],
    [3.6 * GB, '3.6 GB'],
    [146 * GB, '146 GB'],
    [1023.99 * GB, '1024 GB'],
    [TB, '1 TB'],
    [2000 * TB, '2000 TB'],
    [NaN, '0 B'],
  ])('%s bytes → %s', (n, text) => {
    expect(friendlySize(n)).toBe(text);
  });
});

describe('toFixedHalfEven', () => {
  it.each<[number, number, string]>([
    [0.125, 2, '0.12'],
    [0.375, 2, '0.38'],
    [2.5, 0, '2'],
    [3.5, 0, '4'],
    [2.675, 2, '2.67'], // the double lies just below the half
    [9.95, 1, '9.9'], // likewise
    [9.96, 1, '10.0'],
    [999.5, 0, '1000'],
    [0, 2, '0.00'],
    [-1.25, 1, '-1.2'],
    [-0.04, 1, '0.0'],
  ])('%s to %i decimals → %s', (x, d, text) => {
    expect(toFixedHalfEven(x, d)).toBe(text);
  });
});

describe('formatSpeedMbps', () => {
  it.each<[number | null, string]>([
    [null, '0 Mbps'],
    [0, '0 Mbps'],
    [-5, '0 Mbps'],
    [1, '< 0.01 Mbps'],
    [1249, '< 0.01 Mbps'],
    [1250, '0.01 Mbps'],
    [15_625, '0.12 Mbps'], // 0.125 exactly: half to even
    [124_999, '1.00 Mbps'],
    [125_000, '1.0 Mbps'],
    [156_250, '1.2 Mbps'], // 1.25 exactly
    [12_499_999, '100.0 Mbps'],
    [12_500_000, '100 Mbps'],
    [1_000_000_000, '8000 Mbps'],
  ])('%s bytes/s → %s', (bps, text) => {
    expect(formatSpeedMbps(bps)).toBe(text);
  });
});

describe('filesText', () => {
  it.each<[number, string]>([
    [0, '0 files'],
    [1, '1 file'],
    [2, '2 files'],
    [999, '999 files'],
    [1234, '1,234 files'],
    [1_234_567, '1,234,567 files'],
  ])('%i → %s', (n, text) => {
    expect(filesText(n)).toBe(text);
  });
});

describe('formatLocalTime', () => {
  it.each<[unknown, string]>([
    ['2026-03-14T09:15:02.123456', '2026-03-14 09:15'],
    ['2026-03-14T23:59:59', '2026-03-14 23:59'], // no zone shift
    ['2026-03-14 07:05:00', '2026-03-14 07:05'],
    ['yesterday', 'yesterday'],
    ['', '—'],
    [null, '—'],
    [12, '—'],
  ])('%s → %s', (value, text) => {
    expect(formatLocalTime(value)).toBe(text);
  });
});
