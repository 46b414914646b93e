// The Google account shown in the page, as a small state machine without the DOM.
// The program's answers and its onAuthStatusChanged event both feed it; the event
// is the truth whenever it disagrees with an answer that was asked for earlier.

export type AccountStatus = 'unknown' | 'signedOut' | 'connected';
export type AccountBusy = null | 'signingIn' | 'signingOut';

/** The sign-in that waits for the browser (present exactly while `busy` is 'signingIn'). */
export interface SignInWait {
  /** Started by the page's own button, or by the program (a transfer started while signed out). */
  by: 'page' | 'program';
  /** The consent page's address once the program asked the browser to open it, to copy by hand. */
  url: string | null;
  /** The person pressed Cancel: the answer that the sign-in was cancelled is no news then. */
  cancelling: boolean;
}

export interface AccountState {
  status: AccountStatus;
  email: string | null;
  busy: AccountBusy;
  /** A sentence for the person about the last action, or null. */
  error: string | null;
  signIn: SignInWait | null;
}

export type AccountView = 'checking' | 'signedOut' | 'waiting' | 'connected' | 'signingOut';

export interface AuthStatus {
  connected: boolean;
  email: string | null;
}

export type AccountEvent =
  /** Answer of get_auth_status; null when it failed or made no sense. */
  | { type: 'checked'; status: AuthStatus | null }
  /** onAuthStatusChanged from the program. */
  | { type: 'changed'; status: AuthStatus }
  | { type: 'signInStarted' }
  /** onSignInWaiting from the program: the address, or null once the wait is over. */
  | { type: 'waiting'; url: string | null }
  | { type: 'signInCancelRequested' }
  | { type: 'signInAnswered'; result: unknown }
  | { type: 'signInRejected' }
  | { type: 'signOutStarted' }
  | { type: 'signOutAnswered'; result: unknown }
  | { type: 'signOutRejected' };

export const INITIAL_ACCOUNT: AccountState = { status: 'unknown', email: null, busy: null, error: null, signIn: null };

export const MESSAGES = {
  checkFailed: 'Carrowen couldn\'t check your Google account. You can still sign in.',
  signInRejected: 'Something went wrong while signing in. Please try again.',
  signInUnclear: 'Sign-in didn\'t finish. Please try again.',
  signOutRejected: 'Something went wrong while signing out. Please try again.',
  signOutUnclear: 'Signing out didn\'t work. Please try again.',
} as const;

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const textOrNull = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v : null);

/**
 * Reads `{connected, email?}` as the program sends it. A JSON text is accepted too,
 * because page events may reach the page as text. Anything else gives null.
 */
export function parseAuthStatus(value: unknown): AuthStatus | null {
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  if (!isRecord(value) || typeof value.connected !== 'boolean') return null;
  return { connected: value.connected, email: value.connected ? textOrNull(value.email) : null };
}

/** `{success: true, ...}` / `{success: false, error}`; anything else counts as an unclear failure. */
function readOutcome(result: unknown): { ok: true; email: string | null; warning: string | null } | { ok: false; error: string | null } {
  if (isRecord(result) && result.success === true) return { ok: true, email: textOrNull(result.email), warning: textOrNull(result.warning) };
  return { ok: false, error: isRecord(result) ? textOrNull(result.error) : null };
}

function withStatus(state: AccountState, status: AuthStatus): AccountState {
  if (!status.connected) return { ...state, status: 'signedOut', email: null };
  // The program answers "Connected" in place of an address it could not read; keep a known one then.
  const email = status.email ?? (state.status === 'connected' ? state.email : null);
  return { ...state, status: 'connected', email };
}

/** The next state; the same object when nothing changed, so views are not redrawn. */
export function accountReducer(state: AccountState, event: AccountEvent): AccountState {
  const next = step(state, event);
  const same = next.status === state.status && next.email === state.email && next.busy === state.busy && next.error === state.error
    && next.signIn === state.signIn;
  return same ? state : next;
}

function step(state: AccountState, event: AccountEvent): AccountState {
  switch (event.type) {
    case 'checked':
      // An event that arrived meanwhile is newer than this answer.
      if (state.status !== 'unknown') return state;
      if (!event.status) return { ...state, status: 'signedOut', email: null, error: state.busy ? state.error : MESSAGES.checkFailed };
      return withStatus(state, event.status);

    case 'changed': {
      const next = withStatus(state, event.status);
      // The event ends the action it reports: a sign-in (also one started elsewhere) or a sign-out.
      const ends = (event.status.connected && state.busy === 'signingIn') || (!event.status.connected && state.busy === 'signingOut');
      const moved = next.status !== state.status;
      return {
        ...next, busy: ends ? null : state.busy, error: ends || moved ? null : state.error, signIn: ends ? null : state.signIn,
      };
    }

    case 'signInStarted':
      if (state.busy) return state;
      return { ...state, busy: 'signingIn', error: null, signIn: { by: 'page', url: null, cancelling: false } };

    case 'waiting': {
      if (event.url !== null) {
        if (state.busy === 'signingIn' && state.signIn) return { ...state, signIn: { ...state.signIn, url: event.url } };
        // A sign-in the program started itself (a transfer while signed out) shows the same wait.
        if (state.busy) return state;
        return { ...state, busy: 'signingIn', error: null, signIn: { by: 'program', url: event.url, cancelling: false } };
      }
      if (state.busy !== 'signingIn' || !state.signIn) return state;
      // The page's own sign-in ends with its answer; the program's has none for the page.
      if (state.signIn.by === 'page') return state.signIn.url === null ? state : { ...state, signIn: { ...state.signIn, url: null } };
      return { ...state, busy: null, signIn: null };
    }

    case 'signInCancelRequested':
      if (state.busy !== 'signingIn' || !state.signIn || state.signIn.cancelling) return state;
      return { ...state, signIn: { ...state.signIn, cancelling: true } };

    case 'signInAnswered': {
      const outcome = readOutcome(event.result);
      // A sign-in that holds for this run only says so until the next action.
      if (outcome.ok) {
        return { ...withStatus(state, { connected: true, email: outcome.email }), busy: null, error: outcome.warning, signIn: null };
      }
      // A failure that comes after the event already reported a sign-in says nothing new.
      if (state.busy !== 'signingIn') return state;
      // The person's own cancel needs no sentence.
      const error = state.signIn?.cancelling ? null : outcome.error ?? MESSAGES.signInUnclear;
      return { ...state, busy: null, error, signIn: null };
    }

    case 'signInRejected':
      if (state.busy !== 'signingIn') return state;
      return { ...state, busy: null, error: state.signIn?.cancelling ? null : MESSAGES.signInRejected, signIn: null };

    case 'signOutStarted':
      if (state.busy || state.status !== 'connected') return state;
      return { ...state, busy: 'signingOut', error: null };

    case 'signOutAnswered': {
      const outcome = readOutcome(event.result);
      if (outcome.ok) return { ...state, status: 'signedOut', email: null, busy: null, error: null };
      if (state.busy !== 'signingOut') return state;
      return { ...state, busy: null, error: outcome.error ?? MESSAGES.signOutUnclear };
    }

    case 'signOutRejected':
      if (state.busy !== 'signingOut') return state;
      return { ...state, busy: null, error: MESSAGES.signOutRejected };
  }
}

/** What the account area shows. */
export function accountView(state: AccountState): AccountView {
  if (state.busy === 'signingIn') return 'waiting';
  if (state.busy === 'signingOut') return 'signingOut';
  if (state.status === 'unknown') return 'checking';
  return state.status;
}

/** The account's name as shown; the program may know the account without its address. */
export function accountLabel(state: AccountState): string {
  if (state.status !== 'connected') return 'Not connected';
  return state.email && state.email !== 'Connected' ? state.email : 'Google account';
}
