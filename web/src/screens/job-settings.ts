// The settings of one direction, within reach of the transfer screen. The engine reads them
// when a job starts, so each change is saved at once.
import { errorText, type Settings } from '../bridge';
import { h } from '../dom';
import { FIELDS, type BooleanField, type NumberField } from '../settings-model';
import type { ScreenContext } from './screen';

export interface JobSettings {
  el: HTMLElement;
  fill(settings: Settings): void;
}

export function createJobSettings(ctx: ScreenContext, section: 'upload' | 'download', onSaved: (s: Settings) => void): JobSettings {
  type Field = BooleanField | NumberField;
  const fields = FIELDS.filter((f): f is Field => f.section === section && f.kind !== 'choice');
  const controls = new Map<string, HTMLInputElement>();
  const status = h('p', { class: 'status', role: 'status', 'aria-live': 'polite' });

  const save = async (f: Field, input: HTMLInputElement) => {
    let value: boolean | number;
    if (f.kind === 'boolean') value = input.checked;
    else {
      const n = Number(input.value);
      if (!Number.isInteger(n) || n < f.min || n > f.max) {
        status.textContent = `${f.label}: a whole number from ${f.min} to ${f.max}.`;
        return;
      }
      value = n;
    }
    try {
      const saved = await ctx.api.saveSettings({ [section]: { [f.key]: value } });
      status.textContent = '';
      onSaved(saved);
    } catch (err) {
      ctx.log.push('warning', `save_settings failed: ${errorText(err)}`);
      status.textContent = 'The setting could not be saved.';
    }
  };

  const rows = fields.map((f) => {
    const id = `job-${section}-${f.key}`;
    const input = f.kind === 'boolean'
      ? h('input', { id, type: 'checkbox', role: 'switch', class: 'switch' })
      : h('input', { id, type: 'number', class: 'number', min: f.min, max: f.max, step: 1, inputmode: 'numeric' });
    controls.set(f.key, input);
    input.addEventListener('change', () => void save(f, input));
    return h('div', { class: `field field-${f.kind}` },
      h('div', { class: 'field-text' }, h('label', { for: id }, f.label)),
      f.kind === 'number' && f.unit ? h('div', { class: 'with-unit' }, input, h('span', { class: 'unit' }, f.unit)) : input);
  });

  const el = h('details', { class: 'card job-settings', 'data-role': `${section}-settings` },
    h('summary', {}, section === 'upload' ? 'Settings for uploads' : 'Settings for downloads'),
    h('div', { class: 'section' }, rows), status);

  return {
    el,
    fill(settings) {
      const values = (settings as unknown as Record<string, Record<string, unknown>>)[section] ?? {};
      for (const f of fields) {
        const input = controls.get(f.key)!;
        const v = values[f.key] ?? f.default;
        if (f.kind === 'boolean') input.checked = v === true;
        else input.value = String(v);
      }
    },
  };
}
