// The settings form's fields and the mapping between form values and the settings record.
import type { Settings, SettingsPatch, ThemePreference } from './bridge';
import { PARALLEL_WHY } from './transfer-model';

export type SectionName = keyof Settings;

interface FieldBase {
  section: SectionName;
  key: string;
  label: string;
  hint?: string;
  /** Field whose switch must be on for this one to matter. */
  dependsOn?: string;
}

export interface BooleanField extends FieldBase {
  kind: 'boolean';
  default: boolean;
}

export interface NumberField extends FieldBase {
  kind: 'number';
  default: number;
  min: number;
  max: number;
  unit?: string;
}

export interface ChoiceField extends FieldBase {
  kind: 'choice';
  default: string;
  choices: ReadonlyArray<{ value: string; label: string }>;
}

export type Field = BooleanField | NumberField | ChoiceField;

export const SECTIONS: ReadonlyArray<{ name: SectionName; title: string }> = [
  { name: 'download', title: 'Downloads' },
  { name: 'upload', title: 'Uploads' },
  { name: 'general', title: 'General' },
];

export const THEMES: ReadonlyArray<{ value: ThemePreference; label: string }> = [
  { value: 'system', label: 'Same as the system' },
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
];

const LIMIT_HINT = '0 leaves the line free. 8 Mbps are 1 MB per second; changes apply to a running transfer within a second.';

export const LIMIT_SCHEDULES: ReadonlyArray<{ value: string; label: string }> = [
  { value: 'always', label: 'At all times' },
  { value: 'weekdays', label: 'Weekdays, in the hours below' },
  { value: 'weekends', label: 'Weekends, in the hours below' },
  { value: 'everyDay', label: 'Every day, in the hours below' },
];

// Order and defaults follow the program's built-in defaults.
export const FIELDS: readonly Field[] = [
  { section: 'download', key: 'keepFolderStructure', kind: 'boolean', default: true, label: 'Keep folder structure', hint: "Recreate Drive's folders on this computer." },
  { section: 'download', key: 'overwriteFiles', kind: 'boolean', default: false, label: 'Overwrite existing files', hint: 'Replace files of the same name instead of skipping them.' },
  { section: 'download', key: 'includeSubfolders', kind: 'boolean', default: true, label: 'Include subfolders' },
  { section: 'download', key: 'createOriginalFolder', kind: 'boolean', default: true, label: 'Create a folder for the downloaded folder', hint: 'Put the contents in a folder named like the one on Drive.' },
  { section: 'download', key: 'exportWorkspaceFiles', kind: 'boolean', default: true, label: 'Export Google Docs, Sheets, Slides and Drawings', hint: 'Saved as Office files and PNG images.' },
  { section: 'download', key: 'concurrentDownloads', kind: 'boolean', default: false, label: 'Download several files at once', hint: PARALLEL_WHY },
  { section: 'download', key: 'maxConcurrentDownloads', kind: 'number', default: 3, min: 1, max: 8, label: 'Files downloaded at once', unit: 'files', dependsOn: 'download.concurrentDownloads' },
  { section: 'download', key: 'limitMbps', kind: 'number', default: 0, min: 0, max: 100000, label: 'Download limit', unit: 'Mbps', hint: LIMIT_HINT },
  { section: 'upload', key: 'includeSubfolders', kind: 'boolean', default: true, label: 'Include subfolders' },
  { section: 'upload', key: 'createFolderOnDrive', kind: 'boolean', default: true, label: 'Create the folder on Drive', hint: 'Upload a folder as a folder, not only its contents.' },
  { section: 'upload', key: 'skipSystemFiles', kind: 'boolean', default: true, label: 'Skip system files', hint: 'Such as .DS_Store, Thumbs.db and desktop.ini.' },
  { section: 'upload', key: 'skipDuplicateFiles', kind: 'boolean', default: false, label: 'Skip files already on Drive' },
  { section: 'upload', key: 'autoDelete', kind: 'boolean', default: false, label: 'Move uploaded files to the trash', hint: 'Only files that were uploaded and verified.' },
  { section: 'upload', key: 'concurrentUploads', kind: 'boolean', default: false, label: 'Upload several files at once', hint: PARALLEL_WHY },
  { section: 'upload', key: 'maxConcurrentUploads', kind: 'number', default: 4, min: 1, max: 8, label: 'Files uploaded at once', unit: 'files', dependsOn: 'upload.concurrentUploads' },
  { section: 'upload', key: 'chunkingEnabled', kind: 'boolean', default: true, label: 'Upload large files in chunks', hint: 'Lets an interrupted file resume where it stopped.' },
  { section: 'upload', key: 'autoUpload', kind: 'boolean', default: false, label: 'Start uploads automatically' },
  { section: 'upload', key: 'autoUploadCountdown', kind: 'number', default: 60, min: 1, max: 3600, label: 'Countdown before an automatic upload', unit: 'seconds', dependsOn: 'upload.autoUpload' },
  { section: 'upload', key: 'limitMbps', kind: 'number', default: 0, min: 0, max: 100000, label: 'Upload limit', unit: 'Mbps', hint: LIMIT_HINT },
  { section: 'general', key: 'verifyFiles', kind: 'boolean', default: true, label: 'Verify files', hint: "Compare every file with Drive's checksum." },
  { section: 'general', key: 'autoClose', kind: 'boolean', default: false, label: 'Close Carrowen when a transfer is done' },
  { section: 'general', key: 'autoCloseDelay', kind: 'number', default: 5, min: 0, max: 600, label: 'Delay before closing', unit: 'seconds', dependsOn: 'general.autoClose' },
  { section: 'general', key: 'theme', kind: 'choice', default: 'system', choices: THEMES, label: 'Theme' },
  { section: 'general', key: 'keepAwake', kind: 'boolean', default: true, label: 'Keep the computer awake during transfers', hint: 'The display may still turn off.' },
  { section: 'general', key: 'notifications', kind: 'boolean', default: true, label: 'Tell me when a transfer is done', hint: 'A desktop notification when a transfer finishes, stops or waits for Drive while Carrowen is in the background.' },
  { section: 'general', key: 'networkPatienceMinutes', kind: 'number', default: 0, min: 0, max: 10080, label: 'Stop a transfer after waiting this long for the network', unit: 'minutes', hint: '0 waits as long as it takes. Every file keeps what it has either way.' },
  { section: 'general', key: 'limitSchedule', kind: 'choice', default: 'always', choices: LIMIT_SCHEDULES, label: 'When the upload and download limits hold' },
  { section: 'general', key: 'limitFromHour', kind: 'number', default: 8, min: 0, max: 23, label: 'Limits start at', unit: 'o\'clock', hint: 'Unless the limits hold at all times.' },
  { section: 'general', key: 'limitUntilHour', kind: 'number', default: 18, min: 0, max: 24, label: 'Limits end at', unit: 'o\'clock', hint: 'An end before the start runs past midnight, as from 22 to 6.' },
];

export const fieldId = (f: Pick<Field, 'section' | 'key'>): string => `${f.section}.${f.key}`;

/** What a form control holds: checkbox state, or the text of an input or select. */
export type FormValues = Record<string, boolean | string>;

function asRecord(value: unknown): Record<string, unknown> {
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

/** Form values for a settings record; missing or mistyped values show the default. */
export function settingsToForm(settings: unknown): FormValues {
  const all = asRecord(settings);
  const values: FormValues = {};
  for (const f of FIELDS) {
    const raw = asRecord(all[f.section])[f.key];
    if (f.kind === 'boolean') {
      values[fieldId(f)] = typeof raw === 'boolean' ? raw : f.default;
    } else if (f.kind === 'number') {
      // The program keeps whatever was saved; a whole number saved as text still counts.
      if (typeof raw === 'number' && Number.isFinite(raw)) values[fieldId(f)] = String(raw);
      else if (typeof raw === 'string' && /^\s*-?\d+\s*$/.test(raw)) values[fieldId(f)] = raw.trim();
      else values[fieldId(f)] = String(f.default);
    } else {
      values[fieldId(f)] = typeof raw === 'string' && f.choices.some((c) => c.value === raw) ? raw : f.default;
    }
  }
  return values;
}

export type FormResult =
  | { ok: true; settings: SettingsPatch }
  | { ok: false; errors: Record<string, string> };

/** Checks the form values and builds the record for save_settings. */
export function formToSettings(values: FormValues): FormResult {
  const sections: Record<string, Record<string, unknown>> = { download: {}, upload: {}, general: {} };
  const errors: Record<string, string> = {};
  for (const f of FIELDS) {
    const id = fieldId(f);
    const raw = values[id];
    if (f.kind === 'boolean') {
      sections[f.section]![f.key] = raw === true;
    } else if (f.kind === 'number') {
      const text = typeof raw === 'string' ? raw.trim() : '';
      if (!/^-?\d+$/.test(text)) {
        errors[id] = 'Enter a whole number.';
        continue;
      }
      const n = Number(text);
      if (n < f.min || n > f.max) {
        errors[id] = `Enter a number from ${f.min} to ${f.max}.`;
        continue;
      }
      sections[f.section]![f.key] = n;
    } else {
      const choice = f.choices.find((c) => c.value === raw);
      if (!choice) {
        errors[id] = 'Choose one of the options.';
        continue;
      }
      sections[f.section]![f.key] = choice.value;
    }
  }
  if (Object.keys(errors).length > 0) return { ok: false, errors };
  return { ok: true, settings: sections as SettingsPatch };
}

/** Theme preference held by a settings record, "system" when absent or unknown. */
export function themeOf(settings: unknown): ThemePreference {
  const t = asRecord(asRecord(settings).general).theme;
  return t === 'light' || t === 'dark' ? t : 'system';
}
