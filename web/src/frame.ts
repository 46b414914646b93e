// The window frame: drag strip with window controls, sidebar navigation and the screen area.
import { errorText, type Api } from './bridge';
import type { ClientLog } from './client-log';
import { h, icon, ICONS } from './dom';
import type { Screen } from './screens/screen';

export interface Frame {
  root: HTMLElement;
  show(id: string, focus?: boolean): void;
  showError(message: string): void;
}

export interface FrameOptions {
  /** Asked before the window's close button closes the window; false keeps it open. */
  beforeClose?: () => Promise<boolean>;
}

export function createFrame(api: Api, log: ClientLog, screens: Screen[], sidebarFooter?: HTMLElement, options: FrameOptions = {}): Frame {
  // One question at a time: a second click while it is open does nothing.
  let asking = false;
  async function closeWindow(): Promise<unknown> {
    if (asking) return null;
    asking = true;
    try {
      if (options.beforeClose && !(await options.beforeClose())) return null;
    } finally {
      asking = false;
    }
    return api.closeWindow();
  }

  const control = (label: string, iconPath: string, op: string, run: () => Promise<unknown>, extra = '') => {
    const b = h('button', {
      type: 'button', class: `window-control ${extra}`, 'aria-label': label, title: label,
      'data-no-drag': true, 'data-op': op,
    }, icon(iconPath));
    b.addEventListener('click', () => {
      run().catch((err) => log.push('warning', `${op} failed: ${errorText(err)}`));
    });
    return b;
  };

  // The program drags the window natively from elements marked data-drag-region;
  // buttons inside it stay clickable.
  const titlebar = h('header', { class: 'titlebar', 'data-drag-region': true },
    h('div', { class: 'brand' },
      h('img', { src: './brand/carrowen-cloud.png', alt: '', width: 20, height: 20 }),
      h('span', { class: 'brand-name' }, 'Carrowen')),
    h('div', { class: 'window-controls', role: 'group', 'aria-label': 'Window' },
      control('Minimize', ICONS.minimize, 'minimize_window', api.minimizeWindow),
      control('Full screen', ICONS.fullscreen, 'maximize_window', api.maximizeWindow),
      control('Close', ICONS.close, 'close_window', closeWindow, 'close')));

  const banner = h('div', { class: 'banner', role: 'alert', hidden: true });
  const main = h('main', { id: 'main' }, banner, screens.map((s) => s.el));

  const navButtons = screens.map((s, i) => {
    const b = h('button', {
      type: 'button', class: 'nav-item', 'data-screen': s.id, 'aria-controls': s.el.id,
      title: `${s.title} (Ctrl+${i + 1})`,
    }, icon(ICONS[s.icon as keyof typeof ICONS] ?? ICONS.about), h('span', {}, s.title));
    b.addEventListener('click', () => show(s.id, false));
    return b;
  });

  const nav = h('nav', { class: 'sidebar-nav', 'aria-label': 'Sections' }, navButtons);
  nav.addEventListener('keydown', (event) => {
    const index = navButtons.indexOf(document.activeElement as HTMLButtonElement);
    if (index < 0) return;
    const step = { ArrowDown: 1, ArrowUp: -1 }[event.key];
    let next = step === undefined ? -1 : (index + step + navButtons.length) % navButtons.length;
    if (event.key === 'Home') next = 0;
    if (event.key === 'End') next = navButtons.length - 1;
    if (next < 0) return;
    event.preventDefault();
    navButtons[next]!.focus();
    show(screens[next]!.id, false);
  });

  document.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
    const n = Number(event.key);
    if (Number.isInteger(n) && n >= 1 && n <= screens.length) {
      event.preventDefault();
      show(screens[n - 1]!.id, true);
    }
  });

  let current = '';
  function show(id: string, focus = false) {
    const screen = screens.find((s) => s.id === id) ?? screens[0]!;
    for (const s of screens) s.el.hidden = s !== screen;
    navButtons.forEach((b) => {
      if (b.dataset.screen === screen.id) b.setAttribute('aria-current', 'page');
      else b.removeAttribute('aria-current');
    });
    if (current !== screen.id) {
      current = screen.id;
      if (location.hash !== `#${screen.id}`) history.replaceState(null, '', `#${screen.id}`);
      document.title = `${screen.title} – Carrowen`;
    }
    if (focus) screen.el.querySelector<HTMLElement>('h1')?.focus();
    void screen.load();
  }

  const root = h('div', { class: 'app' }, titlebar, h('div', { class: 'body' },
    h('div', { class: 'sidebar' }, nav, sidebarFooter), main));
  return {
    root,
    show,
    showError(message: string) {
      banner.textContent = message;
      banner.hidden = false;
    },
  };
}
