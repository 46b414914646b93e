import { h } from '../dom';

/**
 * The page's own yes/no question. window.confirm is left to the program,
 * which uses it for questions of its own while a transfer runs.
 */
export function askConfirm(title: string, message: string, confirmLabel: string): Promise<boolean> {
  return new Promise((resolve) => {
    const yes = h('button', { type: 'button', class: 'button danger', value: 'yes' }, confirmLabel);
    const no = h('button', { type: 'button', class: 'button', value: 'no' }, 'Cancel');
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
      if (dialog.open) dialog.close();
      dialog.remove();
      resolve(answer);
    };
    yes.addEventListener('click', () => settle(true));
    no.addEventListener('click', () => settle(false));
    dialog.addEventListener('close', () => settle(false));  // Escape
    document.body.append(dialog);
    dialog.showModal();
    // The safe answer has the focus, so Enter alone never deletes anything.
    no.focus();
  });
}
