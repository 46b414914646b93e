// The account area at the foot of the sidebar.
import type { AccountStore } from './account';
import { accountLabel, accountView, type AccountState, type AccountView } from './account-model';
import { h, icon, ICONS } from './dom';
import { askConfirm } from './screens/confirm';

const ANNOUNCE: Record<AccountView, (s: AccountState) => string> = {
  checking: () => '',
  signedOut: () => 'Not connected to Google Drive.',
  waiting: () => 'Waiting for your browser. Complete the sign-in in the browser window that opened.',
  connected: (s) => `Signed in as ${accountLabel(s)}.`,
  signingOut: () => 'Signing out…',
};

export function createAccountArea(account: AccountStore): HTMLElement {
  const body = h('div', { class: 'account-body', tabindex: -1 });
  const message = h('p', { id: 'account-message', class: 'account-message', role: 'alert', hidden: true });
  // Screen readers hear each change once, not the whole rebuilt area.
  const announcer = h('p', { class: 'visually-hidden', role: 'status', 'aria-live': 'polite' });
  const root = h('section', { class: 'account', 'aria-label': 'Google account' }, body, message, announcer);

  const signInButton = () => {
    const b = h('button', { type: 'button', class: 'button primary account-action' }, icon(ICONS.signIn), 'Sign in with Google');
    b.addEventListener('click', () => void account.signIn());
    return b;
  };

  const signOutButton = (busy: boolean) => {
    const b = h('button', { type: 'button', class: 'button small account-action', disabled: busy },
      icon(ICONS.signOut), busy ? 'Signing out…' : 'Sign out');
    b.addEventListener('click', async () => {
      const who = accountLabel(account.get());
      const yes = await askConfirm('Sign out of Google Drive?',
        `Carrowen will forget ${who} on this computer. You can sign in again at any time.`, 'Sign out');
      // Back on the area, so the next view takes the focus over.
      b.focus();
      if (yes) await account.signOut();
    });
    return b;
  };

  const views: Record<AccountView, (s: AccountState) => HTMLElement[]> = {
    checking: () => [h('p', { class: 'account-note' }, 'Checking your Google account…')],
    signedOut: () => [
      h('p', { class: 'account-caption' }, 'Google Drive'),
      h('p', { class: 'account-note' }, 'Not connected'),
      signInButton(),
    ],
    waiting: (s) => [
      h('p', { class: 'account-waiting' }, h('span', { class: 'spinner', 'aria-hidden': 'true' }), 'Waiting for your browser…'),
      h('p', { class: 'account-hint' }, 'Complete the sign-in in the browser window that opened.'),
      ...(s.signIn?.url ? addressToCopy(s.signIn.url) : []),
      cancelButton(s.signIn?.cancelling ?? false),
    ],
    connected: (s) => [who(s), signOutButton(false)],
    signingOut: (s) => [who(s), signOutButton(true)],
  };

  const cancelButton = (cancelling: boolean) => {
    const b = h('button', { type: 'button', class: 'button small account-action', 'data-role': 'sign-in-cancel', disabled: cancelling },
      cancelling ? 'Cancelling…' : 'Cancel');
    b.addEventListener('click', () => void account.cancelSignIn());
    return b;
  };

  // For when no browser window appeared: the consent page's address, to open by hand.
  function addressToCopy(url: string): HTMLElement[] {
    const field = h('input', {
      type: 'text', class: 'account-address', readonly: true, value: url, 'data-role': 'sign-in-address',
      'aria-label': 'Sign-in address', spellcheck: 'false',
    }) as HTMLInputElement;
    field.addEventListener('focus', () => field.select());
    const copy = h('button', { type: 'button', class: 'button small account-action', 'data-role': 'sign-in-copy' }, 'Copy address');
    copy.addEventListener('click', async () => {
      field.select();
      try {
        await navigator.clipboard.writeText(url);
        copy.textContent = 'Copied';
      } catch {
        // Selected, so the person can copy it with the keyboard.
        field.focus();
      }
    });
    return [h('p', { class: 'account-hint' }, 'No browser window? Open this address in a browser:'), field, copy];
  }

  function who(s: AccountState): HTMLElement {
    const label = accountLabel(s);
    return h('div', { class: 'account-who' },
      h('span', { class: 'avatar', 'aria-hidden': 'true' }, label.charAt(0)),
      h('div', { class: 'account-names' },
        h('p', { class: 'account-caption' }, 'Signed in as'),
        h('p', { class: 'account-email', title: label }, label)));
  }

  let shown: AccountView | null = null;
  let shownEmail: string | null = null;
  let shownWait: AccountState['signIn'] = null;
  account.subscribe((s) => {
    const view = accountView(s);
    if (view !== shown || s.email !== shownEmail || s.signIn !== shownWait) {
      const hadFocus = root.contains(document.activeElement);
      body.replaceChildren(...views[view](s));
      root.dataset.view = view;
      if (view !== shown) announcer.textContent = ANNOUNCE[view](s);
      shown = view;
      shownEmail = s.email;
      shownWait = s.signIn;
      // The button that had the focus may be gone; keep the focus in the area.
      if (hadFocus) (body.querySelector<HTMLElement>('button:not(:disabled)') ?? body).focus();
    }
    message.textContent = s.error ?? '';
    message.hidden = !s.error;
  });

  return root;
}
