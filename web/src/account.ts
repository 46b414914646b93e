// The account store: runs the account operations and keeps one state for every view of it.
import { errorText, type Api } from './bridge';
import type { ClientLog } from './client-log';
import { accountReducer, INITIAL_ACCOUNT, parseAuthStatus, type AccountEvent, type AccountState } from './account-model';
import { createListeners } from './listeners';

export interface AccountStore {
  get(): AccountState;
  /** Calls `listener` now and after every change; returns the unsubscribe function. */
  subscribe(listener: (state: AccountState) => void): () => void;
  check(): Promise<void>;
  signIn(): Promise<void>;
  /** Signs out without asking; the view asks first. */
  signOut(): Promise<void>;
  /** Ends the sign-in that waits for the browser. */
  cancelSignIn(): Promise<void>;
  /** The program's onAuthStatusChanged event. */
  receive(value: unknown): void;
  /** The program's onSignInWaiting event: the consent page's address, or null once the wait is over. */
  waiting(url: unknown): void;
}

type AccountApi = Pick<Api, 'getAuthStatus' | 'authenticate' | 'cancelSignIn' | 'signOut'>;

export function createAccountStore(api: AccountApi, log: Pick<ClientLog, 'push'>): AccountStore {
  let state = INITIAL_ACCOUNT;
  const listeners = createListeners<AccountState>();

  const dispatch = (event: AccountEvent) => {
    const next = accountReducer(state, event);
    if (next === state) return;
    state = next;
    listeners.notify(state);
  };

  return {
    get: () => state,
    subscribe: (listener) => listeners.subscribe(listener, state),
    async check() {
      try {
        const status = parseAuthStatus(await api.getAuthStatus());
        if (!status) log.push('warning', 'get_auth_status gave an answer the page cannot read');
        dispatch({ type: 'checked', status });
      } catch (err) {
        log.push('warning', `get_auth_status failed: ${errorText(err)}`);
        dispatch({ type: 'checked', status: null });
      }
    },
    async signIn() {
      if (state.busy) return;
      dispatch({ type: 'signInStarted' });
      try {
        dispatch({ type: 'signInAnswered', result: await api.authenticate() });
      } catch (err) {
        log.push('warning', `authenticate failed: ${errorText(err)}`);
        dispatch({ type: 'signInRejected' });
      }
    },
    async signOut() {
      if (state.busy || state.status !== 'connected') return;
      dispatch({ type: 'signOutStarted' });
      try {
        dispatch({ type: 'signOutAnswered', result: await api.signOut() });
      } catch (err) {
        log.push('warning', `sign_out failed: ${errorText(err)}`);
        dispatch({ type: 'signOutRejected' });
      }
    },
    async cancelSignIn() {
      if (state.busy !== 'signingIn' || state.signIn?.cancelling) return;
      dispatch({ type: 'signInCancelRequested' });
      try {
        await api.cancelSignIn();
      } catch (err) {
        log.push('warning', `cancel_sign_in failed: ${errorText(err)}`);
      }
    },
    waiting(url) {
      const address = typeof url === 'string' && url !== '' ? url : null;
      dispatch({ type: 'waiting', url: address });
      // A Cancel pressed before the program's sign-in had begun found nothing to end.
      if (address && state.signIn?.cancelling) {
        api.cancelSignIn().catch((err) => log.push('warning', `cancel_sign_in failed: ${errorText(err)}`));
      }
    },
    receive(value) {
      const status = parseAuthStatus(value);
      if (!status) {
        log.push('warning', 'onAuthStatusChanged came with a value the page cannot read');
        return;
      }
      dispatch({ type: 'changed', status });
    },
  };
}
