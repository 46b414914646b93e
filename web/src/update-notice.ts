// The program's update events on the page: the question for an optional update, the
// countdown of a required one, the failure message, and the notice of a version this
// system installs by hand.
import { errorText, type Api } from './bridge';
import type { ClientLog } from './client-log';
import { h } from './dom';
import {
  countdownText, createUpdatePrompts, manualText, offerQuestion, readCountdown, readUpdateOffer,
  type UpdateOffer,
} from './update-model';

export interface UpdateNotices {
  el: HTMLElement;
  offer(version: unknown, details?: unknown): void;
  countdown(version: unknown, seconds: unknown): void;
  failed(message: unknown): void;
}

export function createUpdateNotices(api: Pick<Api, 'handleOptionalUpdate'>, log: Pick<ClientLog, 'push'>): UpdateNotices {
  const prompts = createUpdatePrompts();
  const banner = (role: string, alert: boolean) =>
    h('p', { class: alert ? 'transfer-banner warn' : 'transfer-banner', role: alert ? 'alert' : 'status', 'data-role': role, hidden: true });
  const countdown = banner('update-countdown', false);
  const failure = banner('update-failed', true);
  const manual = banner('update-manual', false);
  const el = h('div', { class: 'update-notices' }, countdown, failure, manual);

  const ask = (offer: UpdateOffer) => {
    prompts.asking(offer.version);
    const install = h('button', { type: 'button', class: 'button primary', 'data-role': 'update-install' }, 'Install now');
    const later = h('button', { type: 'button', class: 'button', 'data-role': 'update-later' }, 'Later');
    const dialog = h('dialog', { class: 'confirm', 'data-role': 'update-offer', 'aria-labelledby': 'update-title', 'aria-describedby': 'update-message' },
      h('h2', { id: 'update-title' }, `Update to ${offer.version}`),
      h('p', { id: 'update-message' }, offerQuestion(offer.version)),
      h('div', { class: 'actions' }, later, install));
    let installNow = false;
    install.addEventListener('click', () => { installNow = true; dialog.close(); });
    later.addEventListener('click', () => dialog.close());
    dialog.addEventListener('close', () => {
      dialog.remove();
      prompts.answered(offer.version, installNow);
      api.handleOptionalUpdate(installNow).catch((err) => log.push('warning', `handle_optional_update failed: ${errorText(err)}`));
    });
    document.body.append(dialog);
    dialog.showModal();
    later.focus();
  };

  return {
    el,
    offer(version, details) {
      const offer = readUpdateOffer(version, details);
      if (!offer) return;
      if (offer.manual) {
        manual.textContent = manualText(offer);
        manual.hidden = false;
        return;
      }
      if (prompts.shouldAsk(offer)) ask(offer);
    },
    countdown(version, seconds) {
      const c = readCountdown(version, seconds);
      if (!c) return;
      countdown.textContent = countdownText(c.version, c.seconds);
      countdown.hidden = false;
    },
    failed(message) {
      if (typeof message !== 'string' || !message) return;
      countdown.hidden = true;
      failure.textContent = message;
      failure.hidden = false;
    },
  };
}
