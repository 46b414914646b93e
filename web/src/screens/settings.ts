import { errorText } from '../bridge';
import { h, setStatus, statusLine } from '../dom';
import { FIELDS, SECTIONS, fieldId, formToSettings, settingsToForm, themeOf, type Field, type FormValues } from '../settings-model';
import type { Screen, ScreenContext } from './screen';

export function createSettingsScreen(ctx: ScreenContext): Screen {
  const controls = new Map<string, HTMLInputElement | HTMLSelectElement>();
  const errors = new Map<string, HTMLElement>();
  const status = statusLine('settings-status');

  const fieldRow = (f: Field): HTMLElement => {
    const id = fieldId(f);
    const domId = `setting-${f.section}-${f.key}`;
    const hintId = f.hint ? `${domId}-hint` : undefined;
    const errorId = `${domId}-error`;
    const error = h('p', { id: errorId, class: 'field-error', hidden: true });
    errors.set(id, error);
    const describedBy = [hintId, errorId].filter(Boolean).join(' ');
    let control: HTMLInputElement | HTMLSelectElement;
    if (f.kind === 'boolean') {
      control = h('input', { id: domId, type: 'checkbox', role: 'switch', class: 'switch', 'aria-describedby': describedBy });
    } else if (f.kind === 'number') {
      control = h('input', {
        id: domId, type: 'number', inputmode: 'numeric', min: f.min, max: f.max, step: 1,
        class: 'number', 'aria-describedby': describedBy,
      });
    } else {
      control = h('select', { id: domId, 'aria-describedby': describedBy },
        f.choices.map((c) => h('option', { value: c.value }, c.label)));
    }
    controls.set(id, control);
    control.addEventListener('change', updateDependents);
    const text = h('div', { class: 'field-text' },
      h('label', { for: domId }, f.label),
      f.hint ? h('p', { id: hintId, class: 'hint' }, f.hint) : null,
      error);
    const end = f.kind === 'number' && f.unit ? h('div', { class: 'with-unit' }, control, h('span', { class: 'unit' }, f.unit)) : control;
    return h('div', { class: `field field-${f.kind}`, 'data-field': id }, text, end);
  };

  function updateDependents() {
    for (const f of FIELDS) {
      if (!f.dependsOn) continue;
      const parent = controls.get(f.dependsOn) as HTMLInputElement | undefined;
      const control = controls.get(fieldId(f))!;
      control.disabled = parent ? !parent.checked : false;
      control.closest('.field')?.classList.toggle('is-off', control.disabled);
    }
  }

  function fill(values: FormValues) {
    for (const [id, control] of controls) {
      const v = values[id];
      if (control instanceof HTMLInputElement && control.type === 'checkbox') control.checked = v === true;
      else control.value = String(v ?? '');
    }
    showErrors({});
    updateDependents();
  }

  function read(): FormValues {
    const values: FormValues = {};
    for (const [id, control] of controls) {
      values[id] = control instanceof HTMLInputElement && control.type === 'checkbox' ? control.checked : control.value;
    }
    return values;
  }

  function showErrors(found: Record<string, string>) {
    for (const [id, el] of errors) {
      const message = found[id];
      el.textContent = message ?? '';
      el.hidden = !message;
      const control = controls.get(id)!;
      if (message) control.setAttribute('aria-invalid', 'true');
      else control.removeAttribute('aria-invalid');
    }
  }

  const saveButton = h('button', { type: 'submit', class: 'button primary' }, 'Save settings');
  const undoButton = h('button', { type: 'button', class: 'button' }, 'Undo changes');
  let loaded: FormValues = settingsToForm({});

  const form = h('form', { class: 'settings-form', novalidate: true, 'aria-labelledby': 'settings-title' },
    SECTIONS.map((s) =>
      h('fieldset', { class: 'card section', 'data-section': s.name },
        h('legend', {}, s.title),
        FIELDS.filter((f) => f.section === s.name).map(fieldRow))),
    h('div', { class: 'actions' }, saveButton, undoButton, status));

  undoButton.addEventListener('click', () => {
    fill(loaded);
    setStatus(status, 'Changes undone.');
  });

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const result = formToSettings(read());
    if (!result.ok) {
      showErrors(result.errors);
      setStatus(status, 'Some values need fixing before they can be saved.', 'error');
      const firstBad = FIELDS.map(fieldId).find((id) => result.errors[id]);
      if (firstBad) controls.get(firstBad)?.focus();
      return;
    }
    showErrors({});
    saveButton.disabled = true;
    setStatus(status, 'Saving…');
    try {
      const saved = await ctx.api.saveSettings(result.settings);
      loaded = settingsToForm(saved);
      fill(loaded);
      ctx.setTheme(themeOf(saved));
      setStatus(status, 'Settings saved.', 'ok');
    } catch (err) {
      ctx.log.push('warning', `save_settings failed: ${errorText(err)}`);
      setStatus(status, `The settings could not be saved: ${errorText(err)}`, 'error');
    } finally {
      saveButton.disabled = false;
    }
  });

  const el = h('section', { class: 'screen', id: 'screen-settings', 'aria-labelledby': 'settings-title' },
    h('header', { class: 'screen-header' },
      h('h1', { id: 'settings-title', tabindex: -1 }, 'Settings'),
      h('p', { class: 'lead' }, 'How Carrowen uploads, downloads and looks.')),
    form);

  fill(loaded);

  return {
    id: 'settings',
    title: 'Settings',
    icon: 'settings',
    el,
    async load() {
      try {
        const settings = await ctx.api.getSettings();
        loaded = settingsToForm(settings);
        fill(loaded);
        ctx.setTheme(themeOf(settings));
        if (status.dataset.kind === 'error') setStatus(status, '');
      } catch (err) {
        ctx.log.push('warning', `get_settings failed: ${errorText(err)}`);
        setStatus(status, `The settings could not be loaded: ${errorText(err)}`, 'error');
      }
    },
  };
}
