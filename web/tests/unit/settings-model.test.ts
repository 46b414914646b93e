import { describe, expect, it } from 'vitest';
import { FIELDS, formToSettings, settingsToForm, themeOf } from '../../src/settings-model';
import { DEFAULT_SETTINGS as DEFAULTS } from '../fixtures/default-settings';

describe('settings form', () => {
  it('has one field for every setting, in the same order, with the same defaults', () => {
    const fromFields: Record<string, Record<string, unknown>> = {};
    for (const f of FIELDS) (fromFields[f.section] ??= {})[f.key] = f.default;
    expect(JSON.stringify(fromFields)).toBe(JSON.stringify(DEFAULTS));
  });

  it('an empty record shows the defaults and saves them unchanged', () => {
    const result = formToSettings(settingsToForm({}));
    expect(result).toEqual({ ok: true, settings: DEFAULTS });
  });

  it('round-trips a record with every value changed', () => {
    const changed = {
      download: {
        keepFolderStructure: false, overwriteFiles: true, includeSubfolders: false, createOriginalFolder: false,
        exportWorkspaceFiles: false, concurrentDownloads: true, maxConcurrentDownloads: 8, limitMbps: 40,
      },
      upload: {
        includeSubfolders: false, createFolderOnDrive: false, skipSystemFiles: false, skipDuplicateFiles: true,
        autoDelete: true, concurrentUploads: true, maxConcurrentUploads: 1, chunkingEnabled: false,
        autoUpload: true, autoUploadCountdown: 3600, limitMbps: 16,
      },
      general: { verifyFiles: false, autoClose: true, autoCloseDelay: 0, theme: 'dark', keepAwake: false, notifications: false, networkPatienceMinutes: 90,
        limitSchedule: 'weekdays', limitFromHour: 22, limitUntilHour: 6 },
    };
    expect(formToSettings(settingsToForm(changed))).toEqual({ ok: true, settings: changed });
  });

  it('sends only known keys, so the program keeps keys of its own', () => {
    const result = formToSettings(settingsToForm({ download: { extra: 1 }, other: { x: 1 } }));
    expect(result.ok && Object.keys(result.settings)).toEqual(['download', 'upload', 'general']);
    expect(result.ok && result.settings.download).not.toHaveProperty('extra');
  });

  it.each<[string, unknown, string, string | boolean]>([
    ['a boolean of the wrong kind shows the default', { download: { overwriteFiles: 'yes' } }, 'download.overwriteFiles', false],
    ['a number saved as text is shown', { download: { maxConcurrentDownloads: ' 5 ' } }, 'download.maxConcurrentDownloads', '5'],
    ['a number of the wrong kind shows the default', { download: { maxConcurrentDownloads: 'many' } }, 'download.maxConcurrentDownloads', '3'],
    ['a section that is not a record shows the defaults', { upload: [1, 2] }, 'upload.maxConcurrentUploads', '4'],
    ['an unknown theme shows the default', { general: { theme: 'neon' } }, 'general.theme', 'system'],
    ['keep awake is on unless saved off', { general: { keepAwake: null } }, 'general.keepAwake', true],
    ['notifications saved off stay off', { general: { notifications: false } }, 'general.notifications', false],
  ])('%s', (_name, settings, id, expected) => {
    expect(settingsToForm(settings)[id]).toBe(expected);
  });

  it.each<[string, string | boolean, string | null]>([
    ['download.maxConcurrentDownloads', '8', null],
    ['download.maxConcurrentDownloads', ' 2 ', null],
    ['download.maxConcurrentDownloads', '9', 'Enter a number from 1 to 8.'],
    ['upload.maxConcurrentUploads', '0', 'Enter a number from 1 to 8.'],
    ['upload.maxConcurrentUploads', '2.5', 'Enter a whole number.'],
    ['upload.maxConcurrentUploads', '', 'Enter a whole number.'],
    ['upload.maxConcurrentUploads', '1e1', 'Enter a whole number.'],
    ['upload.autoUploadCountdown', '0', 'Enter a number from 1 to 3600.'],
    ['general.autoCloseDelay', '0', null],
    ['general.autoCloseDelay', '-1', 'Enter a number from 0 to 600.'],
    ['general.theme', 'purple', 'Choose one of the options.'],
    ['general.theme', 'light', null],
  ])('%s = %j → %s', (id, value, error) => {
    const result = formToSettings({ ...settingsToForm({}), [id]: value });
    if (error === null) {
      expect(result.ok).toBe(true);
    } else {
      expect(result).toEqual({ ok: false, errors: { [id]: error } });
    }
  });

  it.each<[unknown, string]>([
    [{ general: { theme: 'dark' } }, 'dark'],
    [{ general: { theme: 'light' } }, 'light'],
    [{ general: { theme: 'system' } }, 'system'],
    [{ general: { theme: 'neon' } }, 'system'],
    [{}, 'system'],
    [null, 'system'],
  ])('themeOf(%j) = %s', (settings, theme) => {
    expect(themeOf(settings)).toBe(theme);
  });
});
