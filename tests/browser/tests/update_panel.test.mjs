// The About box's update panel: its states, the install confirmation, and
// outside texts shown as text.
import assert from 'node:assert/strict';
import { useBrowser, pageTest, settle } from '../support/harness.mjs';

const shared = useBrowser();

const NEWER = {
  currentVersion: '1.0.0',
  latestVersion: '2.1.0',
  updateAvailable: true,
  downloadUrl: 'https://update.invalid/products/MirelVorluxConverter_Setup_2.1.0.exe',
  installerName: 'MirelVorluxConverter_Setup_2.1.0.exe',
};
const SAME = { ...NEWER, latestVersion: '1.0.0', updateAvailable: false };

// Everything the panel shows, as one record.
function panel(page) {
  return page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const shown = (id) => el(id).style.display !== 'none';
    return {
      about: el('about-current-version').textContent,
      installed: el('update-current-version').textContent,
      latest: el('update-latest-version').textContent,
      available: shown('update-available-msg'),
      upToDate: shown('update-uptodate-msg'),
      error: shown('update-error-msg') ? el('update-error-msg').textContent : null,
      errorClass: el('update-error-msg').className,
      check: { text: el('btn-check-update').textContent, disabled: el('btn-check-update').disabled },
      install: shown('btn-install-update')
        ? { text: el('btn-install-update').textContent, disabled: el('btn-install-update').disabled }
        : null,
    };
  });
}

const checkCalls = (page) => page.evaluate(() => window.__fake.callsOf('check_app_update_cmd').length);
const settleCheck = async (page, outcome) => {
  await page.evaluate((o) => window.__fake.settle('check_app_update_cmd', o), outcome);
  await settle(page);
};
const openAbout = async (page) => {
  await page.evaluate(() => app.showAbout());
  await settle(page);
};

const ENABLED_CHECK = { text: 'Check for updates', disabled: false };
const BUSY_CHECK = { text: 'Checking...', disabled: true };

pageTest(shared, 'the panel walks through its states: first check, up to date, newer version, checks after an answer', {
  table: { check_app_update_cmd: { deferred: true } },
}, async ({ page }) => {
  assert.equal(await checkCalls(page), 1, 'start-up checks once');
  await openAbout(page);
  assert.equal(await checkCalls(page), 1, 'the About box opened during the start-up check starts no second one');
  assert.deepEqual(await panel(page), {
    about: '1.0.0', installed: '1.0.0', latest: 'Checking...', available: false, upToDate: false,
    error: null, errorClass: 'notice-message', check: BUSY_CHECK, install: null,
  });

  await settleCheck(page, { value: SAME });
  assert.deepEqual(await panel(page), {
    about: '1.0.0', installed: '1.0.0', latest: '1.0.0', available: false, upToDate: true,
    error: null, errorClass: 'notice-message', check: ENABLED_CHECK, install: null,
  });

  await page.click('#btn-check-update');
  assert.equal(await checkCalls(page), 2);
  const during = await panel(page);
  assert.equal(during.latest, 'Checking...');
  assert.equal(during.upToDate, false, 'no up-to-date notice while checking');
  assert.deepEqual(during.check, BUSY_CHECK);
  await settleCheck(page, { value: NEWER });
  assert.deepEqual(await panel(page), {
    about: '1.0.0', installed: '1.0.0', latest: '2.1.0', available: true, upToDate: false,
    error: null, errorClass: 'notice-message', check: ENABLED_CHECK,
    install: { text: 'Update now', disabled: false },
  });

  // Opened later, the About box checks again; a failure keeps the answer.
  await openAbout(page);
  assert.equal(await checkCalls(page), 3);
  const again = await panel(page);
  assert.equal(again.available, true, 'the earlier answer\'s notice stays during a check');
  assert.deepEqual(again.install, { text: 'Update now', disabled: true });
  await settleCheck(page, { error: 'Failed to fetch version info: error sending request for url (x)' });
  assert.deepEqual(await panel(page), {
    about: '1.0.0', installed: '1.0.0', latest: '2.1.0', available: true, upToDate: false,
    error: 'Failed to fetch version info: error sending request for url (x)', errorClass: 'notice-message error',
    check: ENABLED_CHECK, install: { text: 'Update now', disabled: false },
  });
});

pageTest(shared, 'with no network the start-up check shows its error and the program\'s own version', {
  table: { check_app_update_cmd: { error: 'Failed to fetch version info: error sending request for url (https://update.example/products/version.json)' } },
}, async ({ page }) => {
  await openAbout(page);
  await page.evaluate(() => window.__fake.persist('check_app_update_cmd', { deferred: true }));
  const p = await panel(page);
  assert.equal(p.about, '1.0.0');
  assert.equal(p.installed, '1.0.0');
  assert.equal(p.latest, '—');
  assert.equal(p.upToDate, false);
  assert.equal(p.error, 'Failed to fetch version info: error sending request for url (https://update.example/products/version.json)');
  assert.equal(p.errorClass, 'notice-message error');
});

pageTest(shared, 'a build without an update site: the version from the first drawing, the answer as a plain message', {
  table: { check_app_update_cmd: { error: 'Update checks are not configured in this build' } },
  beforeLoad: (page) => page.addInitScript(() => {
    // What the About box holds when the page's modules have run, before any
    // command has answered.
    document.addEventListener('DOMContentLoaded', () => {
      window.__firstDrawn = ['about-current-version', 'update-current-version'].map((id) => document.getElementById(id).textContent);
    });
  }),
}, async ({ page, log }) => {
  assert.deepEqual(await page.evaluate(() => window.__firstDrawn), ['1.0.0', '1.0.0']);
  await openAbout(page);
  await page.evaluate(() => window.__fake.persist('check_app_update_cmd', { deferred: true }));
  assert.deepEqual(await panel(page), {
    about: '1.0.0', installed: '1.0.0', latest: '—', available: false, upToDate: false,
    error: 'Update checks are not configured in this build', errorClass: 'notice-message',
    check: ENABLED_CHECK, install: null,
  });
  assert.equal(log.filter((line) => line.includes('Update check failed')).length, 0, log.join('\n'));
});

pageTest(shared, 'installing asks first: dismissed changes nothing, accepted calls the back end with the address', {
  table: { check_app_update_cmd: { value: NEWER }, install_app_update: { deferred: true } },
}, async ({ page }) => {
  const questions = [];
  let answer = false;
  page.on('dialog', (d) => {
    questions.push({ type: d.type(), message: d.message() });
    if (answer) d.accept();
    else d.dismiss();
  });
  await openAbout(page);
  await page.click('#btn-install-update');
  await settle(page);
  assert.deepEqual(questions, [{
    type: 'confirm',
    message: 'Download and install Mirel SWF to Video Converter 2.1.0 now? The app will close during installation.',
  }]);
  assert.equal(await page.evaluate(() => window.__fake.callsOf('install_app_update').length), 0);
  assert.deepEqual((await panel(page)).install, { text: 'Update now', disabled: false });

  answer = true;
  await page.click('#btn-install-update');
  await settle(page);
  assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('install_app_update').map((c) => c.args)),
    [{ downloadUrl: NEWER.downloadUrl }]);
  const installing = await panel(page);
  assert.deepEqual(installing.install, { text: 'Downloading and installing...', disabled: true });
  assert.deepEqual(installing.check, { text: 'Check for updates', disabled: true });
  assert.equal(installing.available, true);
  await openAbout(page);
  assert.equal(await checkCalls(page), 2, 'no check starts while installing');
  await page.evaluate(() => app.installUpdate());
  assert.equal(await page.evaluate(() => window.__fake.callsOf('install_app_update').length), 1);

  await page.evaluate(() => window.__fake.settle('install_app_update',
    { error: 'Failed to verify update package: the signature does not match the update signing key' }));
  await settle(page);
  const failed = await panel(page);
  assert.equal(failed.error, 'Failed to verify update package: the signature does not match the update signing key');
  assert.equal(failed.available, true);
  assert.deepEqual(failed.install, { text: 'Update now', disabled: false });
  assert.deepEqual(failed.check, ENABLED_CHECK);
});

pageTest(shared, 'no install without an offered update', {
  table: { check_app_update_cmd: { value: SAME }, install_app_update: { value: null } },
}, async ({ page }) => {
  let asked = 0;
  page.on('dialog', (d) => {
    asked += 1;
    d.accept();
  });
  await page.evaluate(() => app.installUpdate());
  await settle(page);
  assert.equal(asked, 0);
  assert.equal(await page.evaluate(() => window.__fake.callsOf('install_app_update').length), 0);
});

pageTest(shared, 'versions and errors from the back end are shown as text', {
  table: {
    check_app_update_cmd: {
      sequence: [
        { value: { ...NEWER, currentVersion: '<b>1</b>', latestVersion: '<img src=x onerror="window.__hit=1">' } },
        { error: '<i>bad</i>' },
      ],
    },
  },
}, async ({ page }) => {
  page.on('dialog', (d) => d.dismiss());
  await openAbout(page);
  let p = await panel(page);
  assert.equal(p.latest, '<img src=x onerror="window.__hit=1">');
  assert.equal(p.installed, '<b>1</b>');
  assert.equal(p.about, '<b>1</b>');
  assert.equal(p.error, '<i>bad</i>');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#modal-about img, #modal-about b, #modal-about i').length), 0);
  assert.equal(await page.evaluate(() => window.__hit), undefined);
});

pageTest(shared, 'the Chinese confirmation names the version; a language switch during a check keeps "Checking..."', {
  table: { check_app_update_cmd: { value: NEWER } },
}, async ({ page }) => {
  const questions = [];
  page.on('dialog', (d) => {
    questions.push(d.message());
    d.dismiss();
  });
  await page.evaluate(() => window.__fake.persist('check_app_update_cmd', { deferred: true }));
  await page.evaluate(() => app.setLanguage('zh'));
  await settle(page);
  await openAbout(page);
  await settleCheck(page, { value: NEWER });
  await page.click('#btn-install-update');
  await settle(page);
  assert.deepEqual(questions, ['确定下载并安装 Mirel SWF to Video Converter 2.1.0 吗？安装过程中应用将自动关闭。']);
  await page.click('#btn-check-update');
  await page.evaluate(() => app.setLanguage('en'));
  await settle(page);
  const p = await panel(page);
  assert.equal(p.latest, 'Checking...');
  assert.deepEqual(p.check, BUSY_CHECK);
});
