// Auto-upload: once the files and the folder are chosen, a banner counts down and then starts
// the upload by itself, unless the person says no first.
import type { Settings } from '../bridge';
import { h } from '../dom';
import { countdownLeft } from '../transfer-answers';
import { clockText } from '../transfer-model';
import type { ScreenContext } from './screen';

export interface AutoUpload {
  el: HTMLElement;
  /** The settings as last read or saved. */
  use(settings: Settings): void;
  /** Starts the countdown when the settings ask for it and the upload could start now. */
  consider(): Promise<void>;
  stop(): void;
}

export function createAutoUpload(ctx: ScreenContext, o: {
  canStart(): boolean;
  start(): void;
  /** The person said no. */
  declined(): void;
}): AutoUpload {
  let settings: Settings | null = null;
  let countdown: { startedAt: number; seconds: number; timer: number } | null = null;

  const text = h('span', { class: 'tabular', 'data-role': 'countdown-text' });
  const cancel = h('button', { type: 'button', class: 'button small', 'data-role': 'countdown-cancel' }, 'Don’t start');
  const el = h('div', { class: 'transfer-banner', role: 'status', 'data-role': 'upload-countdown', hidden: true }, text, ' ', cancel);
  cancel.addEventListener('click', () => {
    stop();
    o.declined();
  });

  function stop() {
    if (countdown) window.clearInterval(countdown.timer);
    countdown = null;
    el.hidden = true;
  }

  async function consider() {
    stop();
    if (!settings) {
      // A drop may come before the screen was ever shown.
      try {
        settings = await ctx.api.getSettings();
      } catch {
        return;
      }
    }
    if (!settings?.upload.autoUpload || !o.canStart() || countdown) return;
    const seconds = Math.max(1, Math.trunc(Number(settings.upload.autoUploadCountdown) || 60));
    const startedAt = Date.now();
    const tick = () => {
      if (!countdown) return;
      const left = countdownLeft(countdown.startedAt, countdown.seconds, Date.now());
      text.textContent = `The upload starts by itself in ${clockText(left)}.`;
      if (left <= 0) {
        stop();
        o.start();
      }
    };
    countdown = { startedAt, seconds, timer: window.setInterval(tick, 250) };
    el.hidden = false;
    tick();
  }

  return {
    el,
    use(s) {
      settings = s;
    },
    consider,
    stop,
  };
}
