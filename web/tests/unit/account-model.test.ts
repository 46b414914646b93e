import { describe, expect, it, vi } from 'vitest';
import { createAccountStore } from '../../src/account';
import {
  accountLabel, accountReducer, accountView, INITIAL_ACCOUNT, MESSAGES, parseAuthStatus,
  type AccountEvent, type AccountState, type AccountView,
} from '../../src/account-model';

const run = (events: AccountEvent[], from: AccountState = INITIAL_ACCOUNT) => events.reduce(accountReducer, from);

const on = (email = 'ada@example.com'): AccountEvent => ({ type: 'changed', status: { connected: true, email } });
const off: AccountEvent = { type: 'changed', status: { connected: false, email: null } };
const checkedOn = (email = 'ada@example.com'): AccountEvent => ({ type: 'checked', status: { connected: true, email } });
const checkedOff: AccountEvent = { type: 'checked', status: { connected: false, email: null } };
const signIn: AccountEvent = { type: 'signInStarted' };
const signOut: AccountEvent = { type: 'signOutStarted' };
const signedIn = (email = 'ada@example.com'): AccountEvent => ({ type: 'signInAnswered', result: { success: true, email } });
const signInRefused = (error: string): AccountEvent => ({ type: 'signInAnswered', result: { success: false, error } });

const URL_ = 'https://accounts.google.com/o/oauth2/auth?client_id=c&state=s';
const waiting = (url: string | null = URL_): AccountEvent => ({ type: 'waiting', url });
const cancelAsked: AccountEvent = { type: 'signInCancelRequested' };
const CANCELLED = 'Sign-in was cancelled.';
const NOT_KEPT = 'You are signed in until Carrowen closes, but the sign-in could not be kept safely on this computer (no keyring), so you will need to sign in again next time.';
const signedInForNow: AccountEvent = { type: 'signInAnswered', result: { success: true, email: 'ada@example.com', warning: NOT_KEPT } };
const SCOPE = 'Carrowen needs both Google Drive permissions. Please sign in again and leave both ticked.';
const RUNNING = 'Stop the running transfers before signing out';

describe('account state', () => {
  it.each<[string, AccountEvent[], AccountView, string | null, string | null]>([
    // name, events, view, email, error
    ['starts unknown', [], 'checking', null, null],
    ['check says signed out', [checkedOff], 'signedOut', null, null],
    ['check says connected', [checkedOn()], 'connected', 'ada@example.com', null],
    ['failed check offers sign-in with a note', [{ type: 'checked', status: null }], 'signedOut', null, MESSAGES.checkFailed],
    ['sign-in waits for the browser', [checkedOff, signIn], 'waiting', null, null],
    ['sign-in before the check answered waits too', [signIn], 'waiting', null, null],
    ['check answering during a sign-in keeps waiting', [signIn, checkedOff], 'waiting', null, null],
    ['sign-in succeeds (event, then answer)', [checkedOff, signIn, on('bob@example.com'), signedIn('bob@example.com')], 'connected', 'bob@example.com', null],
    ['sign-in succeeds without an event', [checkedOff, signIn, signedIn()], 'connected', 'ada@example.com', null],
    ['event during sign-in ends the wait at once', [checkedOff, signIn, on()], 'connected', 'ada@example.com', null],
    ['signed-out event during sign-in keeps waiting', [checkedOn(), off, signIn, off], 'waiting', null, null],
    ['a sign-in kept for this run only says so', [checkedOff, signIn, on(), signedInForNow], 'connected', 'ada@example.com', NOT_KEPT],
    ['the warning stays when the event comes after the answer', [checkedOff, signIn, signedInForNow, on()], 'connected', 'ada@example.com', NOT_KEPT],
    ['cancelled sign-in shows its sentence', [checkedOff, signIn, signInRefused(CANCELLED)], 'signedOut', null, CANCELLED],
    ['missing permission shows its sentence', [checkedOff, signIn, signInRefused(SCOPE)], 'signedOut', null, SCOPE],
    ['rejected sign-in shows the generic message', [checkedOff, signIn, { type: 'signInRejected' }], 'signedOut', null, MESSAGES.signInRejected],
    ['senseless sign-in answer counts as unfinished', [checkedOff, signIn, { type: 'signInAnswered', result: null }], 'signedOut', null, MESSAGES.signInUnclear],
    ['failure with an empty error counts as unfinished', [checkedOff, signIn, signInRefused('')], 'signedOut', null, MESSAGES.signInUnclear],
    ['late failure after a sign-in made elsewhere is dropped', [checkedOff, signIn, on(), signInRefused(CANCELLED)], 'connected', 'ada@example.com', null],
    ['a new sign-in clears the last error', [checkedOff, signIn, signInRefused(CANCELLED), signIn], 'waiting', null, null],
    ['outside sign-in clears an old error', [checkedOff, signIn, signInRefused(CANCELLED), on()], 'connected', 'ada@example.com', null],
    ['outside sign-in while signed out', [checkedOff, on('eve@example.com')], 'connected', 'eve@example.com', null],
    ['outside sign-out while connected', [checkedOn(), off], 'signedOut', null, null],
    ['event before the check answered wins over the answer', [on(), checkedOff], 'connected', 'ada@example.com', null],
    ['sign-out runs', [checkedOn(), signOut], 'signingOut', 'ada@example.com', null],
    ['sign-out succeeds (event, then answer)', [checkedOn(), signOut, off, { type: 'signOutAnswered', result: { success: true } }], 'signedOut', null, null],
    ['sign-out refused while transfers run', [checkedOn(), signOut, { type: 'signOutAnswered', result: { success: false, error: RUNNING } }], 'connected', 'ada@example.com', RUNNING],
    ['sign-out rejected shows the generic message', [checkedOn(), signOut, { type: 'signOutRejected' }], 'connected', 'ada@example.com', MESSAGES.signOutRejected],
    ['sign-out while signed out does nothing', [checkedOff, signOut], 'signedOut', null, null],
    ['sign-in while signing out does nothing', [checkedOn(), signOut, signIn], 'signingOut', 'ada@example.com', null],
    ['a second sign-in while one waits does nothing', [checkedOff, signIn, signIn, on()], 'connected', 'ada@example.com', null],
    ['a refused sign-out error goes with the next sign-out', [checkedOn(), signOut, { type: 'signOutAnswered', result: { success: false, error: RUNNING } }, signOut], 'signingOut', 'ada@example.com', null],
    ['the person\'s own cancel ends the wait without a sentence', [checkedOff, signIn, waiting(), cancelAsked, signInRefused(CANCELLED)], 'signedOut', null, null],
    ['a cancel that came too late leaves the sign-in made', [checkedOff, signIn, cancelAsked, on(), signedIn()], 'connected', 'ada@example.com', null],
    ['the page\'s sign-in waits for its answer after the wait ended', [checkedOff, signIn, waiting(), waiting(null)], 'waiting', null, null],
    ['and its answer still shows', [checkedOff, signIn, waiting(), waiting(null), signInRefused(SCOPE)], 'signedOut', null, SCOPE],
    ['a sign-in the program started (a transfer) shows the wait', [checkedOff, waiting()], 'waiting', null, null],
    ['which ends with the program\'s wait when nothing came of it', [checkedOff, waiting(), waiting(null)], 'signedOut', null, null],
    ['or with the sign-in event', [checkedOff, waiting(), on(), waiting(null)], 'connected', 'ada@example.com', null],
    ['a wait ending that belongs to nothing changes nothing', [checkedOn(), waiting(null)], 'connected', 'ada@example.com', null],
    ['connected without an address keeps a known one', [checkedOn('ada@example.com'), { type: 'changed', status: { connected: true, email: null } }], 'connected', 'ada@example.com', null],
  ])('%s', (_name, events, view, email, error) => {
    const state = run(events);
    expect(accountView(state)).toBe(view);
    expect(state.email).toBe(email);
    expect(state.error).toBe(error);
  });

  it('keeps the address to copy and the cancel while the sign-in waits', () => {
    expect(run([checkedOff, signIn]).signIn).toEqual({ by: 'page', url: null, cancelling: false });
    expect(run([checkedOff, signIn, waiting()]).signIn).toEqual({ by: 'page', url: URL_, cancelling: false });
    expect(run([checkedOff, signIn, waiting(), cancelAsked]).signIn).toEqual({ by: 'page', url: URL_, cancelling: true });
    expect(run([checkedOff, waiting()]).signIn).toEqual({ by: 'program', url: URL_, cancelling: false });
    expect(run([checkedOff, signIn, waiting(), on()]).signIn).toBeNull();
    expect(run([checkedOff, cancelAsked]).signIn).toBeNull();
    // A sign-out that runs is not turned into a sign-in.
    expect(accountView(run([checkedOn(), signOut, waiting()]))).toBe('signingOut');
  });

  it('gives back the same object when nothing changes, so views are not redrawn', () => {
    const waiting = run([checkedOff, signIn]);
    expect(accountReducer(waiting, signIn)).toBe(waiting);
    expect(accountReducer(waiting, checkedOn())).toBe(waiting);
    const connected = run([checkedOff, signIn, on()]);
    expect(accountReducer(connected, signedIn())).toBe(connected);
  });
});

describe('parseAuthStatus', () => {
  it.each<[unknown, ReturnType<typeof parseAuthStatus>]>([
    [{ connected: true, email: 'ada@example.com' }, { connected: true, email: 'ada@example.com' }],
    [{ connected: false }, { connected: false, email: null }],
    [{ connected: false, email: 'stale@example.com' }, { connected: false, email: null }],
    [{ connected: true }, { connected: true, email: null }],
    [{ connected: true, email: '  ' }, { connected: true, email: null }],
    [{ connected: true, email: 5 }, { connected: true, email: null }],
    ['{"connected":true,"email":"ada@example.com"}', { connected: true, email: 'ada@example.com' }],
    ['not json', null],
    [{ connected: 'yes' }, null],
    [null, null],
    [[true], null],
    [undefined, null],
  ])('%j', (value, expected) => {
    expect(parseAuthStatus(value)).toEqual(expected);
  });
});

it.each<[AccountState, string]>([
  [{ ...INITIAL_ACCOUNT, status: 'connected', email: 'ada@example.com' }, 'ada@example.com'],
  [{ ...INITIAL_ACCOUNT, status: 'connected', email: 'Connected' }, 'Google account'],
  [{ ...INITIAL_ACCOUNT, status: 'connected', email: null }, 'Google account'],
  [{ ...INITIAL_ACCOUNT, status: 'signedOut' }, 'Not connected'],
])('accountLabel %j is %s', (state, label) => {
  expect(accountLabel(state)).toBe(label);
});

describe('account store', () => {
  function setup(answers: { status?: () => Promise<unknown>; authenticate?: () => Promise<unknown>; signOut?: () => Promise<unknown> } = {}) {
    const api = {
      getAuthStatus: vi.fn(answers.status ?? (async () => ({ connected: false }))),
      authenticate: vi.fn(answers.authenticate ?? (async () => ({ success: true, email: 'ada@example.com' }))),
      cancelSignIn: vi.fn(async () => true),
      signOut: vi.fn(answers.signOut ?? (async () => ({ success: true }))),
    };
    const log = { push: vi.fn() };
    const store = createAccountStore(api as never, log);
    const seen: AccountView[] = [];
    store.subscribe((s) => seen.push(accountView(s)));
    return { api, log, store, seen };
  }

  it('shows the waiting state while authenticate runs and the event ends it', async () => {
    let answer: (v: unknown) => void = () => {};
    const { store, seen, api } = setup({ authenticate: () => new Promise((r) => (answer = r)) });
    await store.check();
    const pending = store.signIn();
    expect(accountView(store.get())).toBe('waiting');
    // A second click while waiting does not open a second browser sign-in.
    await store.signIn();
    expect(api.authenticate).toHaveBeenCalledTimes(1);
    store.receive({ connected: true, email: 'ada@example.com' });
    answer({ success: true, email: 'ada@example.com' });
    await pending;
    expect(seen).toEqual(['checking', 'signedOut', 'waiting', 'connected']);
  });

  it('cancels the waiting sign-in once, through cancel_sign_in', async () => {
    let answer: (v: unknown) => void = () => {};
    const { store, api } = setup({ authenticate: () => new Promise((r) => (answer = r)) });
    await store.check();
    await store.cancelSignIn();
    expect(api.cancelSignIn).not.toHaveBeenCalled();  // nothing waits
    const pending = store.signIn();
    store.waiting(URL_);
    store.waiting(42);  // unreadable: as if the wait ended
    store.waiting(URL_);
    expect(store.get().signIn?.url).toBe(URL_);
    await store.cancelSignIn();
    await store.cancelSignIn();
    expect(api.cancelSignIn).toHaveBeenCalledTimes(1);
    store.waiting(null);
    answer({ success: false, error: CANCELLED });
    await pending;
    expect(store.get()).toMatchObject({ status: 'signedOut', busy: null, error: null, signIn: null });
  });

  it('cancels again when the sign-in begins after a Cancel that came too early', async () => {
    let answer: (v: unknown) => void = () => {};
    const { store, api } = setup({ authenticate: () => new Promise((r) => (answer = r)) });
    await store.check();
    const pending = store.signIn();
    await store.cancelSignIn();  // the program's sign-in had not begun: nothing to end yet
    store.waiting(URL_);
    expect(api.cancelSignIn).toHaveBeenCalledTimes(2);
    answer({ success: false, error: CANCELLED });
    await pending;
    expect(store.get().error).toBeNull();
  });

  it('logs a rejected authenticate and shows the generic message', async () => {
    const { store, log } = setup({ authenticate: async () => { throw new Error('bridge gone'); } });
    await store.check();
    await store.signIn();
    expect(store.get().error).toBe(MESSAGES.signInRejected);
    expect(log.push).toHaveBeenCalledWith('warning', 'authenticate failed: bridge gone');
  });

  it.each<[string, () => Promise<unknown>]>([
    ['rejects', async () => { throw new Error('no bridge'); }],
    ['answers nonsense', async () => 'yes'],
  ])('treats a check that %s as signed out and logs it', async (_name, status) => {
    const { store, log } = setup({ status });
    await store.check();
    expect(accountView(store.get())).toBe('signedOut');
    expect(store.get().error).toBe(MESSAGES.checkFailed);
    expect(log.push).toHaveBeenCalledTimes(1);
  });

  it('refuses to sign out when signed out, and logs an unreadable event without changing', async () => {
    const { store, api, log, seen } = setup();
    await store.check();
    await store.signOut();
    expect(api.signOut).not.toHaveBeenCalled();
    store.receive({ connected: 'maybe' });
    expect(log.push).toHaveBeenCalledWith('warning', expect.stringContaining('onAuthStatusChanged'));
    expect(seen).toEqual(['checking', 'signedOut']);
  });

  it('keeps the refusal sentence of sign_out and stays connected', async () => {
    const { store } = setup({
      status: async () => ({ connected: true, email: 'ada@example.com' }),
      signOut: async () => ({ success: false, error: RUNNING }),
    });
    await store.check();
    await store.signOut();
    expect(store.get()).toEqual({ status: 'connected', email: 'ada@example.com', busy: null, error: RUNNING, signIn: null });
  });

  it('stops telling a listener after it unsubscribed', async () => {
    const { store } = setup();
    const listener = vi.fn();
    const stop = store.subscribe(listener);
    stop();
    await store.check();
    expect(listener).toHaveBeenCalledTimes(1);
  });
});
