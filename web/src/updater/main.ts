// The updater's window: the program calls onUpdateStatus after every step; the buttons
// call the program's window controls.
import '../styles.css';
import './updater.css';
import { INITIAL_VIEW, toView, type UpdaterView } from './updater-model';

interface UpdaterApi {
  minimize_window(): void;
  maximize_window(): void;
  close_window(): void;
}

declare global {
  interface Window {
    updaterApi?: UpdaterApi;
    onUpdateStatus?: (status: unknown, detail: unknown, progress: unknown, state: unknown) => void;
  }
}

function element(id: string): HTMLElement {
  const found = document.getElementById(id);
  if (!found) throw new Error(`missing #${id}`);
  return found;
}

function render(view: UpdaterView): void {
  element('status').textContent = view.status;
  element('detail').textContent = view.detail;
  element('progress').style.width = `${view.progress}%`;
  const root = element('updater');
  root.dataset.state = view.state;
  root.querySelector('[role="progressbar"]')?.setAttribute('aria-valuenow', String(view.progress));
}

function followSystemTheme(): void {
  const query = window.matchMedia('(prefers-color-scheme: dark)');
  const paint = () => {
    document.documentElement.dataset.theme = query.matches ? 'dark' : 'light';
  };
  paint();
  query.addEventListener('change', paint);
}

followSystemTheme();
render(INITIAL_VIEW);
window.onUpdateStatus = (status, detail, progress, state) => render(toView(status, detail, progress, state));
document.querySelectorAll<HTMLButtonElement>('[data-action]').forEach((button) => {
  button.addEventListener('click', () => {
    const api = window.updaterApi;
    if (!api) return;
    if (button.dataset.action === 'minimize') api.minimize_window();
    else if (button.dataset.action === 'close') api.close_window();
  });
});
