// A Drive picker in a modal dialog, made on first use and kept (with its place in Drive)
// for the next time. The transfer forms open one to choose what or where.
import { h } from '../dom';
import { createDrivePicker, type DrivePickerOptions } from './view';

export interface PickerDialog {
  el: HTMLDialogElement;
  open(): void;
  /** Closes the dialog and gives the focus back to the button that opened it. */
  close(): void;
}

export function createPickerDialog(o: {
  label: string;
  role: string;
  /** Where the focus goes when a choice closes the dialog. */
  opener: HTMLElement;
  /** The picker's options; `close` ends the dialog from its onPick. */
  picker: (close: () => void) => DrivePickerOptions;
}): PickerDialog {
  const el = h('dialog', { class: 'picker-dialog', 'aria-label': o.label, 'data-role': o.role });
  let picker: ReturnType<typeof createDrivePicker> | null = null;
  const close = () => {
    el.close();
    o.opener.focus();
  };
  return {
    el,
    open() {
      if (!picker) {
        picker = createDrivePicker(o.picker(close));
        const closeButton = h('button', { type: 'button', class: 'button', 'data-role': 'picker-close' }, 'Close');
        closeButton.addEventListener('click', () => el.close());
        el.append(picker.el, h('div', { class: 'actions' }, closeButton));
      }
      el.showModal();
      picker.start();
    },
    close,
  };
}
