// The banner on a transfer form that offers to pick up the last unfinished job.
import type { Direction } from './bridge';
import { h } from './dom';
import { baseName } from './transfer-answers';
import type { Unfinished } from './unfinished';

export interface ResumeOffer {
  el: HTMLElement;
  /** Shows the offer for `job`, or hides it for null. */
  show(job: Unfinished | null): void;
  /** Whether Resume may be pressed (not while the device is blocked). */
  setEnabled(enabled: boolean): void;
}

export function createResumeOffer(
  direction: Direction,
  nameOf: (job: Unfinished) => string,
  onResume: (job: Unfinished) => void,
  onDismiss: () => void,
): ResumeOffer {
  let current: Unfinished | null = null;
  const text = h('span', { 'data-role': 'resume-text' });
  const resume = h('button', { type: 'button', class: 'button small primary', 'data-role': 'resume-unfinished' }, 'Resume');
  const dismiss = h('button', { type: 'button', class: 'button small', 'data-role': 'resume-dismiss' }, 'Start over');
  const el = h('div', { class: 'transfer-banner', role: 'status', 'data-role': `${direction}-resume-offer`, hidden: true },
    text, ' ', resume, ' ', dismiss);
  resume.addEventListener('click', () => {
    if (current) onResume(current);
  });
  dismiss.addEventListener('click', () => onDismiss());
  return {
    el,
    setEnabled(enabled) {
      resume.disabled = !enabled;
    },
    show(job) {
      current = job;
      el.hidden = !job;
      if (!job) return;
      const noun = direction === 'upload' ? 'upload' : 'download';
      const more = job.queued.length ? ` (and ${job.queued.length} more waiting)` : '';
      text.textContent = `The ${noun} of “${nameOf(job)}” to ${direction === 'upload' ? job.targetLabel : baseName(job.targetLabel)}${more} did not finish. Resume it where it stopped?`;
    },
  };
}
