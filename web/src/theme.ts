// Light and dark themes; "system" follows the system's colour scheme.
import type { ThemePreference } from './bridge';

export type Theme = 'light' | 'dark';

export function resolveTheme(preference: ThemePreference, systemPrefersDark: boolean): Theme {
  if (preference === 'light' || preference === 'dark') return preference;
  return systemPrefersDark ? 'dark' : 'light';
}

let current: ThemePreference = 'system';
let watching = false;

function paint(doc: Document, win: Window) {
  const dark = win.matchMedia('(prefers-color-scheme: dark)').matches;
  const theme = resolveTheme(current, dark);
  doc.documentElement.dataset.theme = theme;
  doc.documentElement.dataset.themePreference = current;
}

export function applyTheme(preference: ThemePreference, doc: Document = document, win: Window = window): void {
  current = preference;
  paint(doc, win);
  if (!watching) {
    watching = true;
    win.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => paint(doc, win));
  }
}
