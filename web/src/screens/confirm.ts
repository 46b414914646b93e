import { h } from '../dom';

export interface ConfirmOptions {
  /** The safe answer's button; "Cancel" when absent. */
  keepLabel?: string;
  /** Ends the question as the safe answer, for a question that no longer applies. */
  signal?: AbortSignal;
}

/**
 * The page's own yes/no question. window.confirm is left to the program,
 * which uses it for questions of its own while a transfer runs.
 */
export function askConfirm(title: string, message: string, confirmLabel: string, options: ConfirmOptions = {}): Promise<boolean> {
  return new Promise((resolve) => {
    const yes = h('button', { type: 'button', class: 'button danger', value: 'yes', 'data-role': 'confirm-yes' }, confirmLabel);
    const no = h('button', { type: 'button', class: 'button', value: 'no', 'data-role': 'confirm-no' }, options.keepLabel ?? 'Cancel');
    const dialog = h('dialog', { class: 'confirm', 'aria-labelledby': 'confirm-title', 'aria-describedby': 'confirm-message' },
      h('h2', { id: 'confirm-title' }, title),
      h('p', { id: 'confirm-message' }, message),
      h('div', { class: 'actions' }, no, yes));
    // Settled at once on a button, not on the dialog's close event, which comes a task
    // later: a key pressed right after must find the page ready for it.
    let settled = false;
    const settle = (answer: boolean) => {
      if (settled) return;
      settled = true;
      options.signal?.removeEventListener('abort', withdraw);
      if (dialog.open) dialog.close();
      dialog.remove();
      resolve(answer);
    };
    const withdraw = () => settle(false);
    if (options.signal?.aborted) {
      resolve(false);
      return;
    }
    options.signal?.addEventListener('abort', withdraw);
    yes.addEventListener('click', () => settle(true));
    no.addEventListener('click', () => settle(false));
    dialog.addEventListener('close', () => settle(false));  // Escape
    document.body.append(dialog);
    dialog.showModal();
    // The safe answer has the focus, so Enter alone never deletes anything.
    no.focus();
  });
}
