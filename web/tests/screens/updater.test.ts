// The updater's window page: the program's status calls reach the screen, the buttons call
// the window controls, and a page opened before any status shows the starting text.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, serveDist } from './harness';

let browser: Browser;
let server: Awaited<ReturnType<typeof serveDist>>;

beforeAll(async () => {
  server = await serveDist();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function open(colorScheme: 'light' | 'dark' = 'light'): Promise<Page> {
  // Reduced motion: the bar is pictured where it ends, not part-way there.
  const context = await browser.newContext({ viewport: { width: 520, height: 330 }, colorScheme, reducedMotion: 'reduce' });
  const page = await context.newPage();
  // Stands in for the program's bridge object and records the window controls used.
  await page.addInitScript(() => {
    const used: string[] = [];
    (window as unknown as { usedControls: string[] }).usedControls = used;
    (window as unknown as { updaterApi: unknown }).updaterApi = {
      minimize_window: () => used.push('minimize_window'),
      maximize_window: () => used.push('maximize_window'),
      close_window: () => used.push('close_window'),
    };
  });
  await page.goto(`${server.url}updater.html`);
  return page;
}

function shown(page: Page) {
  return page.evaluate(() => ({
    status: document.getElementById('status')?.textContent,
    detail: document.getElementById('detail')?.textContent,
    width: (document.getElementById('progress') as HTMLElement).style.width,
    state: document.getElementById('updater')?.dataset.state,
    valuenow: document.querySelector('[role="progressbar"]')?.getAttribute('aria-valuenow'),
  }));
}

describe('updater page', () => {
  it('starts with the program\'s first status and follows every call', async () => {
    const page = await open();
    expect(await shown(page)).toEqual({
      status: 'Getting ready', detail: 'This only takes a moment', width: '0%', state: 'working', valuenow: '0',
    });
    const steps: [string, string, number, string][] = [
      ['Getting ready', 'Reading the update', 10, 'working'],
      ['Installing the new version', 'Swapping in the new version', 60, 'working'],
      ["Couldn't update Carrowen", 'The new version couldn\'t be installed. Your current version is still installed.', 60, 'error'],
      ['All done', 'Opening Carrowen', 100, 'done'],
    ];
    for (const [status, detail, progress, state] of steps) {
      await page.evaluate((args) => window.onUpdateStatus?.(...args), [status, detail, progress, state] as const);
      expect(await shown(page)).toEqual({ status, detail, width: `${progress}%`, state, valuenow: String(progress) });
    }
    await page.context().close();
  });

  it('calls the window controls', async () => {
    const page = await open();
    await page.getByRole('button', { name: 'Minimise' }).click();
    await page.getByRole('button', { name: 'Close' }).click();
    expect(await page.evaluate(() => (window as unknown as { usedControls: string[] }).usedControls))
      .toEqual(['minimize_window', 'close_window']);
    await page.context().close();
  });
});

describe.runIf(process.env.SCREENSHOT_DIR)('screenshots', () => {
  it.each(['light', 'dark'] as const)('updater states, %s', async (scheme) => {
    const dir = process.env.SCREENSHOT_DIR!;
    const page = await open(scheme);
    const states: [string, string, string, number, string][] = [
      ['working', 'Installing the new version', 'Swapping in the new version', 60, 'working'],
      ['done', 'All done', 'Opening Carrowen', 100, 'done'],
      ['error', "Couldn't update Carrowen", 'Carrowen is still open. Close it and try the update again.', 20, 'error'],
    ];
    for (const [name, status, detail, progress, state] of states) {
      await page.evaluate((args) => window.onUpdateStatus?.(...args), [status, detail, progress, state] as const);
      await page.screenshot({ path: join(dir, `updater-${name}-${scheme}.png`) });
    }
    await page.context().close();
  });
});
