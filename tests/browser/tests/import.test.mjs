// Adding movies: file and folder dialogs, the URL dialog, drops, and which
// row ends up ticked and selected.
import assert from 'node:assert/strict';
import { useBrowser, pageTest, makeJob, settle } from '../support/harness.mjs';

const shared = useBrowser();

// A fake back end whose add commands append the given jobs to the list.
async function backEndAdding(page, jobsByCall) {
  await page.evaluate((batches) => {
    const f = window.__fake;
    f.jobList = f.jobList || [];
    f.addBatches = batches;
    const add = () => {
      const batch = f.addBatches.shift() || [];
      f.jobList.push(...batch);
      return batch.map((j) => ({ id: j.job_id, file_name: j.file_name }));
    };
    f.handlers.get_jobs = () => f.jobList.slice();
    f.handlers.add_files = add;
    f.handlers.add_folder = add;
    f.handlers.add_swf_from_url = () => add()[0] || null;
    f.handlers.get_job_detail = ({ jobId }) => ({ swf_info: { file_path: '/movies/' + jobId + '.swf' } });
    f.handlers.load_preview = () => ({ width: 550, height: 400, fps: 24, total_frames: 10, duration_secs: 0.4 });
    f.handlers.get_preview_audio_path = () => null;
    f.handlers.get_preview_frame = () => ({ width: 2, height: 1, frame: 0, rgba: [1, 2, 3, 255, 4, 5, 6, 255] });
  }, jobsByCall);
}

const names = (page, name) => page.evaluate((n) => window.__fake.callsOf(n).map((c) => c.args), name);

pageTest(shared, 'Add Files: the dialog, the command, then ticks and the first job selected and previewed', {
  dialogAnswers: [['/home/user/My Movies/a "b".swf', '/home/user/动画/$1 $&.SWF', '/tmp/it\'s.exe']],
}, async ({ page }) => {
  const added = [makeJob(), makeJob(), makeJob()];
  await backEndAdding(page, [added]);
  await page.click('#btn-add-files');
  await settle(page);
  const dialog = await page.evaluate(() => window.__fake.dialogCalls[0]);
  assert.deepEqual(dialog, { multiple: true, startFolder: '/home/user/Videos', filters: [{ name: 'SWF Files', extensions: ['swf', 'exe'] }] });
  assert.deepEqual(await names(page, 'add_files'), [{ paths: ['/home/user/My Movies/a "b".swf', '/home/user/动画/$1 $&.SWF', '/tmp/it\'s.exe'] }]);
  const order = await page.evaluate(() => window.__fake.calls.map((c) => c.name).filter((n) => n !== 'get_jobs' && n !== 'check_app_update_cmd'));
  const from = order.indexOf('add_files');
  assert.deepEqual(order.slice(from, from + 4), ['add_files', 'get_settings', 'get_swf_import_dir', 'get_job_detail']);
  assert.deepEqual(await page.evaluate(() => Array.from(app.checkedJobs)), added.map((j) => j.job_id));
  assert.equal(await page.evaluate(() => app.selectedJobId), added[0].job_id);
  assert.deepEqual(await names(page, 'load_preview'), [{ path: `/movies/${added[0].job_id}.swf` }]);
});

pageTest(shared, 'an import into a list with a selection keeps it and ticks only the new rows', {
  dialogAnswers: [['/m/one.swf'], ['/m/two.swf', '/m/three.swf'], null, []],
}, async ({ page }) => {
  const first = makeJob({ total_frames: 30 });
  const second = makeJob();
  const third = makeJob();
  await backEndAdding(page, [[first], [second, third]]);
  await page.evaluate(() => app.addFiles());
  await settle(page);
  await page.evaluate(() => { app.checkedJobs.clear(); });
  await page.click('#tab-settings-advanced');
  await page.fill('#inp-end-frame', '99');
  await page.evaluate(() => app.addFiles());
  await settle(page);
  assert.equal(await page.evaluate(() => app.selectedJobId), first.job_id);
  assert.deepEqual(await page.evaluate(() => Array.from(app.checkedJobs)), [second.job_id, third.job_id]);
  assert.equal((await names(page, 'load_preview')).length, 1, 'the preview stays');
  assert.equal(await page.inputValue('#inp-end-frame'), '30', 'the selected job\'s limits are applied again');
  // A cancelled dialog and an empty answer do nothing.
  const before = (await names(page, 'add_files')).length;
  await page.evaluate(() => app.addFiles());
  await page.evaluate(() => app.addFiles());
  await settle(page);
  assert.equal((await names(page, 'add_files')).length, before);
});

pageTest(shared, 'one job and nothing added: it is selected and previewed again; an empty list clears the selection', {
  dialogAnswers: [['/m/a.swf'], ['/m/unreadable.swf'], ['/m/unreadable.swf']],
}, async ({ page }) => {
  const only = makeJob();
  await backEndAdding(page, [[only], [], []]);
  await page.evaluate(() => app.addFiles());
  await settle(page);
  await page.evaluate(() => app.addFiles());
  await settle(page);
  assert.equal((await names(page, 'load_preview')).length, 2);
  await page.evaluate(() => { window.__fake.jobList.length = 0; });
  await page.click('#tab-settings-advanced');
  await page.fill('#inp-start-frame', '3');
  await page.evaluate(() => app.addFiles());
  await settle(page);
  assert.equal(await page.evaluate(() => app.selectedJobId), null);
  assert.equal(await page.inputValue('#inp-start-frame'), '');
  assert.equal(await page.textContent('#lbl-frame-range-hint'), 'Select a file to see max frames');
});

pageTest(shared, 'Add Folder: one folder in folder mode, then the same follow-up', {
  dialogAnswers: ['/home/user/flash stuff'],
}, async ({ page }) => {
  await backEndAdding(page, [[makeJob()]]);
  await page.evaluate(() => app.addFolder());
  await settle(page);
  assert.deepEqual(await page.evaluate(() => window.__fake.dialogCalls[0]), { multiple: false, folder: true, startFolder: '/home/user/Videos' });
  assert.deepEqual(await names(page, 'add_folder'), [{ path: '/home/user/flash stuff' }]);
  assert.equal((await names(page, 'get_swf_import_dir')).length, 2);
});

pageTest(shared, 'import failures go to the console only; an unknown import folder gives no start folder', {
  table: { get_swf_import_dir: { error: 'x' }, add_files: { error: 'IO error: gone' } },
  dialogAnswers: [['/m/a.swf']],
}, async ({ page, log }) => {
  await page.evaluate(() => app.addFiles());
  await settle(page);
  assert.deepEqual(await page.evaluate(() => window.__fake.dialogCalls[0]), { multiple: true, filters: [{ name: 'SWF Files', extensions: ['swf', 'exe'] }] });
  await page.waitForTimeout(100);
  assert.ok(log.some((l) => l === '[error] Failed to add files: IO error: gone'), log.join('\n'));
});

pageTest(shared, 'the URL dialog: reset on opening, focus after 50 ms, Enter does nothing', async ({ page }) => {
  await page.evaluate(() => app.showModal('modal-url'));
  await page.fill('#inp-swf-url', 'left over');
  await page.evaluate(() => { document.activeElement.blur(); app.closeModal('modal-url'); app.addFromUrl(); });
  assert.equal(await page.inputValue('#inp-swf-url'), '');
  assert.equal(await page.$eval('#url-status', (e) => getComputedStyle(e).display), 'none');
  assert.equal(await page.evaluate(() => document.activeElement.id), '');
  await page.clock.runFor(49);
  assert.notEqual(await page.evaluate(() => document.activeElement.id), 'inp-swf-url');
  await page.clock.runFor(1);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'inp-swf-url');
  await page.keyboard.type('https://host.test/a.swf');
  await page.keyboard.press('Enter');
  await settle(page);
  assert.equal((await names(page, 'add_swf_from_url')).length, 0);
  assert.equal(await page.$eval('#modal-url', (e) => e.style.display), 'flex');
  // Tab reaches Cancel and then Add; Enter there imports.
  await backEndAdding(page, [[makeJob()]]);
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-url-import');
  await page.keyboard.press('Enter');
  await settle(page);
  assert.deepEqual(await names(page, 'add_swf_from_url'), [{ url: 'https://host.test/a.swf' }]);
  assert.equal(await page.$eval('#modal-url', (e) => e.style.display), 'none');
  assert.equal((await names(page, 'get_swf_import_dir')).length, 1, 'a download does not change the import folder');
});

pageTest(shared, 'the URL dialog: blank field, a refusal as text, trimming and the button state', {
  table: { add_swf_from_url: { deferred: true } },
}, async ({ page }) => {
  await page.evaluate(() => app.addFromUrl());
  await page.fill('#inp-swf-url', '   ');
  await page.click('#btn-url-import');
  assert.equal(await page.textContent('#url-status'), 'Failed to add from URL');
  assert.equal(await page.isEnabled('#btn-url-import'), true);
  assert.equal((await names(page, 'add_swf_from_url')).length, 0);
  await page.fill('#inp-swf-url', '  ftp://host/<b>x</b>.swf  ');
  await page.click('#btn-url-import');
  assert.equal(await page.textContent('#url-status'), 'Downloading…');
  assert.equal(await page.isDisabled('#btn-url-import'), true);
  assert.deepEqual(await names(page, 'add_swf_from_url'), [{ url: 'ftp://host/<b>x</b>.swf' }]);
  const refusal = 'Job error: URL must start with http:// or https:// <img src=x onerror="window.__pwned=1">';
  await page.evaluate((text) => window.__fake.settle('add_swf_from_url', { error: text }), refusal);
  await settle(page);
  assert.equal(await page.textContent('#url-status'), 'Failed to add from URL: ' + refusal);
  assert.equal(await page.$$eval('#url-status *', (e) => e.length), 0);
  assert.equal(await page.isEnabled('#btn-url-import'), true);
  assert.equal(await page.$eval('#modal-url', (e) => e.style.display), 'flex');
  assert.equal(await page.inputValue('#inp-swf-url'), '  ftp://host/<b>x</b>.swf  ');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

pageTest(shared, 'drops: highlight, the extension filter, and the follow-up', async ({ page }) => {
  await backEndAdding(page, [[makeJob(), makeJob()]]);
  const highlighted = () => page.evaluate(() => document.getElementById('file-list-container').classList.contains('drag-over'));
  await page.evaluate(() => window.__fake.emit('drag-enter', {}));
  assert.equal(await highlighted(), true);
  await page.evaluate(() => window.__fake.emit('drag-leave', {}));
  assert.equal(await highlighted(), false);
  await page.evaluate(() => window.__fake.emit('drag-enter', {}));
  await page.evaluate(() => window.__fake.emit('drop', { paths: ['/d/notes.txt', '/d/folder'] }));
  await settle(page);
  assert.equal(await highlighted(), false);
  assert.equal((await names(page, 'add_files')).length, 0);
  await page.evaluate(() => window.__fake.emit('drop', {}));
  await page.evaluate(() => window.__fake.emit('drop', { paths: [] }));
  await page.evaluate(() => window.__fake.emit('drop', {
    paths: ['/d/A.SWF', 'C:\\win\\b.Exe', '/d/c.txt', '/d/swf', '/d.swf/inner', '/d/名字 $&.swf', '/d/x.swf.bak'],
  }));
  await settle(page);
  assert.deepEqual(await names(page, 'add_files'), [{ paths: ['/d/A.SWF', 'C:\\win\\b.Exe', '/d/swf', '/d/名字 $&.swf'] }]);
  assert.equal(await page.evaluate(() => app.checkedJobs.size), 2);
  assert.equal((await names(page, 'get_settings')).length, 2);
});
