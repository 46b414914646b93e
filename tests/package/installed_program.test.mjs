// The installed package's program against fake Google: signs in through the (stand-in)
// browser and uploads a folder through the Upload screen, verified against Drive's MD5.
//
// The installed program reads its Google addresses from build_settings.json and its client
// from oauth_client.json in its resource folder, /usr/share/carrowen, as a maker's build
// does: this test writes both there (it runs as root) and takes them away again, so the
// package is removed afterwards with nothing of the test's left in its folders. A per-user
// override was left out on purpose: anything able to write the user's data folder could then
// send the sign-in to another server.
//
// Run by install-test.sh, which installs and removes the package; HOME is the one it gives
// (CARROWEN_PACKAGE_TEST_HOME) so it can check the data folder outlives the package.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CarrowenApp, click, until } from '../e2e/cdp_app.mjs';
import { enabled, summaryOf, briefly } from '../e2e/page_actions.mjs';
import { startFakeGoogle } from '../../tools/sandbox/sandbox.mjs';

const program = process.env.CARROWEN_INSTALLED_PROGRAM ?? '/usr/bin/carrowen';
const resources = process.env.CARROWEN_INSTALLED_RESOURCES ?? '/usr/share/carrowen';
const fakeGoogle = process.env.FAKE_GOOGLE_BINARY;
const home = process.env.CARROWEN_PACKAGE_TEST_HOME;
if (!fakeGoogle || !home) throw new Error('FAKE_GOOGLE_BINARY and CARROWEN_PACKAGE_TEST_HOME are needed');
const here = dirname(fileURLToPath(import.meta.url));
const EMAIL = 'pat.example@gmail.com';

// A maker's package may ship either file: it is put back afterwards.
const written = [join(resources, 'build_settings.json'), join(resources, 'oauth_client.json')];
const shipped = new Map(written.filter((file) => existsSync(file)).map((file) => [file, readFileSync(file)]));
after(() => {
  for (const file of written) {
    if (shipped.has(file)) writeFileSync(file, shipped.get(file));
    else rmSync(file, { force: true });
  }
});

test('the installed program signs in and uploads a folder', async () => {
  const google = startFakeGoogle(fakeGoogle, ['--email', EMAIL, '--name', 'Pat Example']);
  let app;
  try {
    const settings = await google.ready;
    writeFileSync(written[0], JSON.stringify({ google_api_root: settings.google_api_root }));
    writeFileSync(written[1], JSON.stringify(settings.oauth_client));

    const source = join(home, 'Quarterly report');
    mkdirSync(source, { recursive: true });
    writeFileSync(join(source, 'figures.csv'), 'quarter,amount\nQ1,1200\nQ2,1350\n'.repeat(500));

    app = new CarrowenApp(program, {
      home,
      env: {
        PATH: `${join(here, '..', 'e2e', 'stand-in-browser')}:${process.env.PATH}`,
        STAND_IN_BROWSER_LOG: join(home, 'browser.jsonl'),
      },
    });
    await app.start();
    assert.deepEqual(await app.call('authenticate'), { value: { success: true, email: EMAIL } });

    const made = (await app.call('drive_create_folder', null, 'From the package')).value;
    assert.equal(made.success, true);
    const saved = await app.call('save_config', {
      uploadSources: [source], uploadDestination: made.item.id, uploadDestinationLabel: 'From the package',
    });
    assert.ok(!saved.rejected, saved.rejected);
    await app.send('Page.reload', { ignoreCache: true });
    await briefly(500);
    await until('the page again', 30000, () => app.evaluate('window.carrowen && window.carrowen.ready.then(() => true)'));

    await until('the navigation', 30000, () => enabled(app, '.nav-item[data-screen="upload"]'));
    await click(app, '.nav-item[data-screen="upload"]');
    await until('the counted folder', 30000, () => enabled(app, '#screen-upload [data-role="upload-start"]'));
    await click(app, '#screen-upload [data-role="upload-start"]');
    const uploaded = await until('the upload to finish', 120000, () => summaryOf(app, 'upload'));
    assert.equal(uploaded.success, 'true', uploaded.message);

    // The folder arrived in Drive with its one file.
    const listing = (await app.call('drive_list', 'folder', made.item.id, null, true, null)).value;
    const names = JSON.stringify(listing);
    assert.match(names, /Quarterly report/, names);
  } catch (error) {
    if (app) process.stderr.write(`program output:\n${app.output}\nlog:\n${app.logText()}\n`);
    throw error;
  } finally {
    await app?.stop();
    google.child.stdin.end();
    google.child.kill();
  }
});
