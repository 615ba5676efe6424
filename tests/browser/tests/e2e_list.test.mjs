// End to end over the real back end: the job list with real movies, a real
// conversion's progress, the language the system gives, and the back end's
// close in the middle of a conversion.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { useEndToEnd, backendTest, until, rowTexts, startBackend, skipReason } from '../support/backend.mjs';

const shared = useEndToEnd();

backendTest(shared, 'two movies added by command show their real size, stage, frames, fps and verdict', async ({ page, backend }) => {
  const blue = shared.movie('blue.swf');
  const orange = shared.movie('orange.swf');
  await backend.call('add_files', { paths: [blue, orange] });
  await until(page, () => document.querySelectorAll('#file-list tr').length === 2);
  const size = (file) => {
    const bytes = fs.statSync(file).size;
    assert.ok(bytes < 1024, 'the fixture is small enough to show in bytes');
    return `${bytes} B`;
  };
  assert.deepEqual(await rowTexts(page), [
    ['blue.swf', size(blue), '320x240', '30', '12.0', 'Recommended', 'Pending', '-'],
    ['orange.swf', size(orange), '640x480', '50', '25.0', 'Recommended', 'Pending', '-'],
  ]);
  assert.equal(await page.textContent('#file-count'), '2 files');
  assert.equal(await page.textContent('#overall-status'), '0/2 completed');
});

backendTest(shared, 'a started long movie runs with its progress, then completes with its output\'s name at 1/2', async ({ page, backend }) => {
  await backend.call('add_files', { paths: [shared.movie('heavy.swf'), shared.movie('blue.swf')] });
  await until(page, () => document.querySelectorAll('#file-list tr').length === 2);
  await page.click('#file-list tr:nth-child(1) input[type=checkbox]');
  await page.click('#btn-start-convert');
  await until(page, () => document.querySelector('#file-list tr:nth-child(1) .status-badge').textContent === 'Running');
  assert.equal(await page.textContent('#overall-status'), 'Converting... 0/2 completed');
  // The bar shows the job's progress, and it grows.
  const progressText = () => page.textContent('#file-list tr:nth-child(1) .mini-progress-text');
  assert.match(await progressText(), /^\d+%$/);
  await until(page, () => {
    const row = document.querySelector('#file-list tr:nth-child(1)');
    const text = row.querySelector('.mini-progress-text');
    return row.classList.contains('status-completed') || (text && parseInt(text.textContent, 10) > 0);
  });
  await until(page, () => document.querySelector('#file-list tr:nth-child(1)').classList.contains('status-completed'));
  const output = path.join(backend.outputDir, 'heavy.mp4');
  assert.ok(fs.existsSync(output), 'the output exists');
  const cell = page.locator('#file-list tr:nth-child(1) .col-progress .mini-progress-text');
  assert.equal(await cell.textContent(), 'heavy.mp4');
  assert.equal(await cell.getAttribute('title'), output);
  assert.equal(await page.textContent('#overall-status'), '1/2 completed');
  assert.equal(await page.textContent('#overall-percent'), '50%');
  assert.equal(await page.textContent('#file-list tr:nth-child(2) .status-badge'), 'Pending');
});

backendTest(shared, 'a build without an update site: About shows the program\'s version and a plain not-configured line', async ({ page }) => {
  await until(page, () => app.updateError !== null && !app.updateChecking);
  await page.evaluate(() => app.showAbout());
  await until(page, () => app.updateError !== null && !app.updateChecking);
  assert.deepEqual(await page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    return [el('about-current-version').textContent, el('update-current-version').textContent,
      el('update-error-msg').textContent, el('update-error-msg').className, el('update-error-msg').style.display];
  }), ['1.0.0', '1.0.0', 'Update checks are not configured in this build', 'notice-message', '']);
});

backendTest(shared, 'LANG=zh_CN with nothing stored: the page comes up in Chinese and stores "zh"', {
  backend: { env: { LANG: 'zh_CN.UTF-8', LC_ALL: '', LANGUAGE: '' } },
}, async ({ page }) => {
  await until(page, () => window.localStorage.getItem('locale') === 'zh');
  assert.equal(await page.evaluate(() => i18n.locale), 'zh');
  const expected = await page.evaluate(() => [I18N_STRINGS.zh['fileCount.zero'], I18N_STRINGS.zh['overall.ready']]);
  assert.deepEqual([await page.textContent('#file-count'), await page.textContent('#overall-status')], expected);
  assert.equal(await page.textContent('[data-i18n="menu.file"]'), await page.evaluate(() => I18N_STRINGS.zh['menu.file']));
});

// The processes whose command line names a path below `dir`.
function processesUnder(dir) {
  return fs.readdirSync('/proc').filter((pid) => /^\d+$/.test(pid)).filter((pid) => {
    try {
      return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(dir);
    } catch (_) {
      return false; // gone meanwhile
    }
  });
}

test('the back end closed mid-conversion ends its FFmpeg and leaves no partial output', { timeout: 600000, skip: skipReason || false }, async () => {
  const backend = await startBackend({ keepHome: true });
  let stopped = false;
  try {
    await backend.call('add_files', { paths: [shared.movie('heavy.swf')] });
    const [job] = await backend.call('get_jobs');
    await backend.call('start_jobs', { jobIds: [job.job_id] });
    const deadline = Date.now() + 240000;
    while ((await backend.call('get_jobs'))[0].progress < 5 && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal((await backend.call('get_jobs'))[0].status, 'Running');
    stopped = true;
    await backend.stop();
    assert.deepEqual(processesUnder(backend.home), []);
    assert.deepEqual(fs.readdirSync(backend.outputDir), []);
  } finally {
    if (!stopped) await backend.stop();
    fs.rmSync(backend.home, { recursive: true, force: true });
  }
});
