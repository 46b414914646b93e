// A tiny element builder; the page is small enough not to need a framework.

type Attrs = Record<string, string | number | boolean | null | undefined | EventListener>;
export type Child = Node | string | null | undefined | false;

export function h<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attrs: Attrs = {},
  ...children: Array<Child | Child[]>
): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs)) {
    if (value === null || value === undefined || value === false) continue;
    if (name.startsWith('on') && typeof value === 'function') {
      el.addEventListener(name.slice(2).toLowerCase(), value);
    } else if (value === true) {
      el.setAttribute(name, '');
    } else {
      el.setAttribute(name, String(value));
    }
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    el.append(child);
  }
  return el;
}

/** An inline icon from SVG path data (24-unit box, drawn with the current colour). */
export function icon(paths: string, className = 'icon'): SVGSVGElement {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('class', className);
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('focusable', 'false');
  for (const d of paths.split('|')) {
    const p = document.createElementNS(ns, 'path');
    p.setAttribute('d', d);
    svg.append(p);
  }
  return svg;
}

export const ICONS = {
  minimize: 'M5 12h14',
  fullscreen: 'M4 9V4h5|M20 9V4h-5|M4 15v5h5|M20 15v5h-5',
  close: 'M6 6l12 12|M18 6L6 18',
  settings: 'M4 6h10|M18 6h2|M4 12h4|M12 12h8|M4 18h12|M20 18h0|M16 4v4|M10 10v4|M18 16v4',
  history: 'M4 12a8 8 0 1 0 2.3-5.6|M4 4v4h4|M12 8v4l3 2',
  about: 'M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18z|M12 11v5|M12 7.5v.5',
  upload: 'M12 19V6|M6 11l6-6 6 6',
  download: 'M12 5v13|M6 13l6 6 6-6',
  folder: 'M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z',
  signIn: 'M10 17l5-5-5-5|M15 12H3|M14 4h4a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2h-4',
  signOut: 'M15 17l5-5-5-5|M20 12H9|M10 4H6a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h4',
  drive: 'M7 18a4 4 0 0 1-.6-7.96A5.5 5.5 0 0 1 17 8.6a4.5 4.5 0 0 1 .5 9.4z',
  up: 'M12 19V5|M5 12l7-7 7 7',
  refresh: 'M20 12a8 8 0 1 1-2.34-5.66|M20 4v5h-5',
  plus: 'M12 5v14|M5 12h14',
  link: 'M10 14a4 4 0 0 0 5.66 0l3-3a4 4 0 0 0-5.66-5.66l-1 1|M14 10a4 4 0 0 0-5.66 0l-3 3a4 4 0 0 0 5.66 5.66l1-1',
  search: 'M11 18a7 7 0 1 0 0-14 7 7 0 0 0 0 14z|M20 20l-4-4',
  external: 'M14 4h6v6|M20 4l-9 9|M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5',
  chevron: 'M9 6l6 6-6 6',
} as const;

/** A polite live region that announces short status texts. */
export function statusLine(id: string): HTMLParagraphElement {
  return h('p', { id, class: 'status', role: 'status', 'aria-live': 'polite' });
}

export function setStatus(el: HTMLElement, text: string, kind: 'ok' | 'error' | 'info' = 'info'): void {
  el.textContent = text;
  el.dataset.kind = kind;
}
