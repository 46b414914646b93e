import { expect, it } from 'vitest';
import type { ThemePreference } from '../../src/bridge';
import { resolveTheme } from '../../src/theme';

it.each<[ThemePreference, boolean, string]>([
  ['light', true, 'light'],
  ['light', false, 'light'],
  ['dark', false, 'dark'],
  ['dark', true, 'dark'],
  ['system', true, 'dark'],
  ['system', false, 'light'],
])('%s with a dark system %s → %s', (preference, systemDark, theme) => {
  expect(resolveTheme(preference, systemDark)).toBe(theme);
});
