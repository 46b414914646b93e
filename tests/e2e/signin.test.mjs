// Signing in through the real window: the program opens the (stand-in) browser at the
// fake Google consent page, receives the redirect on its loopback server, keeps the
// sign-in across a restart, and signs out. Nothing secret or personal reaches the log.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, existsSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CarrowenApp } from './cdp_app.mjs';
import { layOutProgram, startFakeGoogle } from '../../tools/sandbox/sandbox.mjs';

const binary = process.env.CARROWEN_BINARY;
const fakeGoogle = process.env.FAKE_GOOGLE_BINARY;
const sharedLibraryDir = process.env.CARROWEN_LIBRARY_DIR;
if (!binary || !fakeGoogle || !sharedLibraryDir) {
  throw new Error('CARROWEN_BINARY, FAKE_GOOGLE_BINARY and CARROWEN_LIBRARY_DIR are needed');
}
const here = dirname(fileURLToPath(import.meta.url));
const EMAIL = 'pat.example@gmail.com';

let google;
let settings;
let programDir;
let home;
let browserLog;

function newApp() {
  return new CarrowenApp(join(programDir, 'carrowen'), {
    home,
    env: {
      LD_LIBRARY_PATH: sharedLibraryDir,
      PATH: `${join(here, 'stand-in-browser')}:${process.env.PATH}`,
      STAND_IN_BROWSER_LOG: browserLog,
    },
  });
}

// The stand-in browser writes its visit after it has read the result page, which may be
// a moment after the program already answered the page's call.
async function lastBrowserVisit(count) {
  for (let waited = 0; waited < 15000; waited += 50) {
    const lines = existsSync(browserLog) ? readFileSync(browserLog, 'utf8').trim().split('\n').filter(Boolean) : [];
    if (lines.length >= count) return JSON.parse(lines[lines.length - 1]);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`the stand-in browser logged no visit number ${count}`);
}

before(async () => {
  const fake = startFakeGoogle(fakeGoogle, ['--email', EMAIL, '--name', 'Pat Example']);
  google = fake.child;
  settings = await fake.ready;
  programDir = mkdtempSync(join(tmpdir(), 'carrowen-program-'));
  layOutProgram(programDir, dirname(binary), settings);
  home = mkdtempSync(join(tmpdir(), 'carrowen-e2e-home-'));
  browserLog = join(home, 'browser.jsonl');
});

after(() => {
  google?.stdin.end();
  google?.kill();
  rmSync(programDir, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
});

test('sign in through the browser, stay signed in across a restart, sign out', async () => {
  let app = newApp();
  try {
    await app.start();
    assert.deepEqual(await app.call('get_auth_status'), { value: { connected: false } });
    await app.evaluate('(window.__auth = [], window.onAuthStatusChanged = (s) => window.__auth.push(s), true)');

    const signedIn = await app.call('authenticate');
    assert.deepEqual(signedIn, { value: { success: true, email: EMAIL } });
    assert.deepEqual(await app.evaluate('window.__auth'), [{ connected: true, email: EMAIL }]);

    const visit = await lastBrowserVisit(1);
    const consent = new URL(visit.opened);
    assert.equal(consent.searchParams.get('code_challenge_method'), 'S256');
    assert.equal(consent.searchParams.get('access_type'), 'offline');
    assert.match(consent.searchParams.get('redirect_uri'), /^http:\/\/localhost:\d+\/$/);
    const resultPage = visit.visits[visit.visits.length - 1];
    assert.equal(resultPage.status, 200);
    assert.match(resultPage.body, /<title>Signed in - Carrowen<\/title>/);

    const token = readFileSync(join(app.dataDir, 'token.json'), 'utf8');
    assert.ok(!token.includes('refresh_token'), 'token.json must not hold the sign-in in clear');

    await app.call('close_window').catch(() => {});
    await app.waitForExit();
    await app.stop();

    app = newApp();
    await app.start();
    assert.deepEqual(await app.call('get_auth_status'), { value: { connected: true, email: EMAIL } });
    assert.deepEqual(await app.call('sign_out'), { value: { success: true } });
    assert.deepEqual(await app.call('get_auth_status'), { value: { connected: false } });
    assert.equal(existsSync(join(app.dataDir, 'token.json')), false);

    const log = app.logText();
    assert.match(log, /Carrowen\.auth: Browser sign-in completed/);
    assert.match(log, /Carrowen\.auth: Signed in from saved token/);
    assert.ok(!log.includes(EMAIL), 'the account address must not reach the log');
    assert.ok(!/ya29\.[A-Za-z0-9]/.test(log), 'no access token in the log');
    assert.ok(!log.includes(settings.oauth_client.installed.client_secret), 'no client secret in the log');
  } finally {
    await app.stop();
  }
});

// The browser program stays open and nothing comes back from it: the page learns the address
// to copy while the sign-in waits, and the person's Cancel ends the wait at once.
test('a sign-in whose browser never answers shows its address and ends on Cancel', async () => {
  const stayingLog = join(home, 'staying-browser.txt');
  const release = join(home, 'staying-browser-closed');
  const app = new CarrowenApp(join(programDir, 'carrowen'), {
    home,
    env: {
      LD_LIBRARY_PATH: sharedLibraryDir,
      PATH: `${join(here, 'staying-browser')}:${process.env.PATH}`,
      STAYING_BROWSER_LOG: stayingLog,
      STAYING_BROWSER_RELEASE: release,
    },
  });
  try {
    await app.start();
    await app.evaluate('(window.__waits = [], window.onSignInWaiting = (url) => window.__waits.push(url), true)');
    assert.deepEqual(await app.call('cancel_sign_in'), { value: false });
    const signingIn = app.call('authenticate');
    let waits = [];
    for (let waited = 0; waited < 15000 && waits.length === 0; waited += 50) {
      await new Promise((resolve) => setTimeout(resolve, 50));
      waits = await app.evaluate('window.__waits');
    }
    assert.equal(waits.length, 1, 'onSignInWaiting came with the address while the browser program still runs');
    const consent = new URL(waits[0]);
    assert.equal(consent.searchParams.get('response_type'), 'code');
    assert.equal(readFileSync(stayingLog, 'utf8').trim(), waits[0]);

    assert.deepEqual(await app.call('cancel_sign_in'), { value: true });
    assert.deepEqual(await signingIn, { value: { success: false, error: 'Sign-in was cancelled.' } });
    assert.deepEqual(await app.evaluate('window.__waits'), [waits[0], null]);
    // The loopback port is released: a late answer from a browser finds nobody.
    const port = new URL(consent.searchParams.get('redirect_uri')).port;
    await assert.rejects(fetch(`http://127.0.0.1:${port}/?code=late`));
    assert.deepEqual(await app.call('get_auth_status'), { value: { connected: false } });
    assert.match(app.logText(), /Carrowen\.auth: Browser sign-in cancelled in Carrowen/);
  } finally {
    writeFileSync(release, '');  // the person closes the browser at last
    await app.stop();
  }
});
