// What a person does on the page, for the end-to-end tests: type, press Enter, read
// whether a control can be used and what a finished transfer says, sign in.
import { click, until } from './cdp_app.mjs';

export const enabled = (app, selector) => app.evaluate(`(() => {
  const element = document.querySelector(${JSON.stringify(selector)});
  return !!element && !element.disabled && !element.closest('[hidden]');
})()`);

// The finished summary of one screen's running view: {success, message} once it shows.
export const summaryOf = (app, screen) => app.evaluate(`(() => {
  const s = document.querySelector('#screen-${screen} [data-role="transfer-summary"]');
  if (!s || s.hidden) return null;
  return { success: s.dataset.success, message: s.querySelector('[data-role="summary-message"]').textContent };
})()`);

export async function typeText(app, text) {
  await app.send('Input.insertText', { text });
}

export async function pressEnter(app) {
  for (const type of ['keyDown', 'keyUp']) {
    await app.send('Input.dispatchKeyEvent', {
      type, key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13,
      ...(type === 'keyDown' ? { text: '\r' } : {}),
    });
  }
}

export const briefly = (ms) => new Promise((r) => setTimeout(r, ms));

// A mouse press and release at the middle of the element, as the window receives them.
export async function mouseClick(app, selector) {
  const box = await app.evaluate(`(() => {
    const element = document.querySelector(${JSON.stringify(selector)});
    if (!element) return null;
    const r = element.getBoundingClientRect();
    return r.width > 0 && r.height > 0 ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;
  })()`);
  if (!box) throw new Error(`nothing to click at ${selector}`);
  for (const type of ['mousePressed', 'mouseReleased']) {
    await app.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
  }
}

// Signs in as a person does on first use: the Drive screen's own button, then the sandbox's
// consent page (answered by itself), until the program says it is connected.
export async function signInFromDriveScreen(app) {
  const button = '#screen-drive [data-role="drive-picker"] [data-role="drive-sign-in"]';
  await click(app, '.nav-item[data-screen="drive"]');
  await until('the sign-in prompt', 30000, () => app.evaluate(`!!document.querySelector('${button}')`));
  await click(app, button);
  await until('the sign-in', 60000, async () => (await app.call('get_auth_status')).value?.connected === true);
}
