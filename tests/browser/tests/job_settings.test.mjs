// What Convert Now and Convert All send: each job's ConvertSettings, the
// command order, the targets of the other actions and their failures.
import assert from 'node:assert/strict';
import { useBrowser, pageTest, makeJob, settle } from '../support/harness.mjs';

const shared = useBrowser();

const BASE = {
  output_format: 'mp4', video_codec: null, width: null, height: null, fps: null, quality: 80,
  start_frame: null, end_frame: null, watermark: null, crop: null, alpha_channel: false,
  output_dir: null, background_color: null, export_audio_sidecar: false, text_watermark: null,
};

async function setField(page, id, value) {
  await page.evaluate(([i, v]) => {
    const el = document.getElementById(i);
    if (el.type === 'checkbox') el.checked = v;
    else el.value = v;
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }, [id, value]);
}

async function withJobs(page, jobs) {
  await page.evaluate((list) => { window.__fake.table.get_jobs = { value: list }; }, jobs);
  await page.evaluate(() => app.refreshJobs());
  await settle(page);
}

async function convertNow(page, ids) {
  await page.evaluate((list) => { app.checkedJobs = new Set(list); }, ids);
  await page.click('#btn-start-convert');
  await settle(page);
  return page.evaluate(() => window.__fake.callsOf('update_job_settings').map((c) => c.args));
}

pageTest(shared, 'untouched panel: the default settings, all fifteen keys, in order', async ({ page }) => {
  const job = makeJob();
  await withJobs(page, [job]);
  const sent = await convertNow(page, [job.job_id]);
  assert.deepEqual(sent, [{ jobId: job.job_id, settings: BASE }]);
  assert.deepEqual(Object.keys(sent[0].settings), Object.keys(BASE));
});

pageTest(shared, 'frame ranges are clamped to each job\'s own length', async ({ page }) => {
  const a = makeJob({ total_frames: 30 });
  const b = makeJob({ total_frames: 100 });
  const c = makeJob({ total_frames: 0 });
  await withJobs(page, [a, b, c]);
  const cases = [
    { start: '10', end: '20', expect: [[9, 20], [9, 20], [9, 20]] },
    { start: '50', end: '80', expect: [[29, 30], [49, 80], [49, 80]] },
    { start: '1', end: '', expect: [[0, null], [0, null], [0, null]] },
    { start: '', end: '', expect: [[null, null], [null, null], [null, null]] },
    { start: '0', end: '-7', expect: [[0, 1], [0, 1], [0, 1]] },
    { start: '99999999999', end: '99999999999', expect: [[29, 30], [99, 100], [4294967295, 4294967295]] },
  ];
  for (const cs of cases) {
    await page.evaluate(() => { window.__fake.calls.length = 0; app.selectedJobId = null; app.previewInfo = null; });
    await page.evaluate(([s, e]) => {
      document.getElementById('inp-start-frame').value = s;
      document.getElementById('inp-end-frame').value = e;
    }, [cs.start, cs.end]);
    const sent = await convertNow(page, [a.job_id, b.job_id, c.job_id]);
    assert.deepEqual(sent.map((x) => [x.settings.start_frame, x.settings.end_frame]), cs.expect, JSON.stringify(cs));
    const others = sent.map((x) => ({ ...x.settings, start_frame: null, end_frame: null }));
    assert.deepEqual(others[0], others[1]);
    assert.deepEqual(others[1], others[2]);
  }
});

pageTest(shared, 'sizes, marks, fill, sidecar and the output folder', {
  dialogAnswers: ['/home/u/logos/brand mark.png'],
}, async ({ page }) => {
  const job = makeJob();
  await withJobs(page, [job]);
  const cases = [
    { set: { 'sel-resolution': '1920x1080' }, expect: { width: 1920, height: 1080 } },
    { set: { 'sel-resolution': 'custom', 'inp-width': '', 'inp-height': '480' }, expect: { width: null, height: 480 } },
    { set: { 'sel-resolution': 'custom', 'inp-width': '0', 'inp-height': '-20' }, expect: { width: null, height: null } },
    { set: { 'sel-resolution': 'custom', 'inp-width': '640.9', 'inp-height': '99999999999' }, expect: { width: 640, height: 4294967295 } },
    { set: { 'sel-resolution': 'original', 'sel-fps': '25', 'rng-quality': '37' }, expect: { fps: 25, quality: 37 } },
    { set: { 'sel-format': 'mov', 'rng-quality': '12' }, expect: { output_format: 'mov', quality: 12 } },
    { set: { 'sel-format': 'mp4', 'inp-text-watermark': '   ' }, expect: { text_watermark: null } },
    {
      set: { 'inp-text-watermark': '  Hello $& world  ', 'rng-text-watermark-size': '12', 'rng-text-watermark-opacity': '20', 'sel-text-watermark-position': 'top_left' },
      expect: { text_watermark: { text: 'Hello $& world', position: 'top_left', opacity: 0.2, font_size: 12, color: '#ff3333', outline_color: '#ffffff' } },
    },
    { set: { 'chk-bg-color': true, 'inp-bg-color': '#12ab34' }, expect: { background_color: '#12ab34' } },
    { set: { 'sel-format': 'avi_alpha' }, expect: { output_format: 'avi_alpha', alpha_channel: true, background_color: '#12ab34' } },
    { set: { 'sel-format': 'mp4', 'chk-export-audio-sidecar': true }, expect: { export_audio_sidecar: true } },
    { set: { 'sel-format': 'gif' }, expect: { output_format: 'gif', export_audio_sidecar: false } },
  ];
  let settings = { ...BASE };
  for (const cs of cases) {
    for (const [id, value] of Object.entries(cs.set)) await setField(page, id, value);
    await page.evaluate(() => { window.__fake.calls.length = 0; });
    const [sent] = await convertNow(page, [job.job_id]);
    settings = { ...settings, ...cs.expect };
    for (const [key, value] of Object.entries(cs.expect)) assert.deepEqual(sent.settings[key], value, `${JSON.stringify(cs.set)} ${key}`);
  }
  // The text mark's options row shows with a text; the image watermark.
  assert.equal(await page.$eval('#text-watermark-options', (e) => e.style.display), 'flex');
  await page.evaluate(() => app.setSettingsTab('advanced'));
  await page.click('#btn-select-watermark');
  await settle(page);
  assert.deepEqual(await page.evaluate(() => window.__fake.dialogCalls[0]), { multiple: false, filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'gif'] }] });
  assert.equal(await page.textContent('#lbl-watermark'), 'brand mark.png');
  assert.equal(await page.isVisible('#btn-clear-watermark'), true);
  assert.equal(await page.isVisible('#watermark-scale-row'), true);
  await setField(page, 'rng-watermark-opacity', '10');
  await setField(page, 'rng-watermark-scale', '100');
  assert.equal(await page.textContent('#lbl-watermark-opacity'), '10%');
  await page.evaluate(() => { window.__fake.calls.length = 0; });
  let [sent] = await convertNow(page, [job.job_id]);
  assert.deepEqual(sent.settings.watermark, { image_path: '/home/u/logos/brand mark.png', position: 'bottom_right', opacity: 0.1, scale: 1 });
  await page.click('#btn-clear-watermark');
  assert.equal(await page.textContent('#lbl-watermark'), 'None');
  assert.equal(await page.isVisible('#watermark-options'), false);
  // A chosen output folder goes with every job.
  await page.evaluate(() => { app.jobOutputDir = '/srv/out dir'; window.__fake.calls.length = 0; });
  [sent] = await convertNow(page, [job.job_id]);
  assert.equal(sent.settings.watermark, null);
  assert.equal(sent.settings.output_dir, '/srv/out dir');
  // Audio-only formats still send what the disabled controls hold.
  await setField(page, 'sel-format', 'mp3');
  assert.equal(await page.isDisabled('#inp-text-watermark'), true);
  await page.evaluate(() => { window.__fake.calls.length = 0; });
  [sent] = await convertNow(page, [job.job_id]);
  assert.equal(sent.settings.output_format, 'mp3');
  assert.equal(sent.settings.text_watermark.text, 'Hello $& world');
});

pageTest(shared, 'Convert Now: settings for each ticked job in ticking order, then one start; failures go on', {
  table: { start_jobs: { deferred: true } },
}, async ({ page, log }) => {
  const [a, b, c] = [makeJob({ status: 'Running' }), makeJob(), makeJob()];
  await withJobs(page, [a, b, c]);
  await page.evaluate((id) => { window.__fake.handlers.update_job_settings = ({ jobId }) => {
    if (jobId === id) throw 'Job error: Cannot change settings while a job is running';
    return null;
  }; }, a.job_id);
  await page.evaluate(() => { app.selectedJobId = app.jobs[1].job_id; });
  await convertNow(page, []);
  assert.equal(await page.evaluate(() => window.__fake.callsOf('start_jobs').length), 0, 'the highlighted row alone is never converted');
  await convertNow(page, [c.job_id, a.job_id]);
  const calls = await page.evaluate(() => window.__fake.calls.filter((x) => x.name !== 'get_jobs').map((x) => [x.name, x.args && (x.args.jobId || x.args.jobIds)]));
  assert.deepEqual(calls.slice(-3), [['update_job_settings', c.job_id], ['update_job_settings', a.job_id], ['start_jobs', [c.job_id, a.job_id]]]);
  await page.waitForTimeout(50);
  assert.ok(log.includes(`[error] Failed to update settings for ${a.job_id}: Job error: Cannot change settings while a job is running`), log.join('\n'));
  const polls = await page.evaluate(() => window.__fake.callsOf('get_jobs').length);
  await page.evaluate(() => window.__fake.settle('start_jobs', { value: null }));
  await settle(page);
  assert.equal(await page.evaluate(() => window.__fake.callsOf('get_jobs').length), polls + 1);
});

pageTest(shared, 'Convert All ticks and sends every job not running, then start_all_jobs', async ({ page }) => {
  const jobs = [makeJob({ status: 'Running' }), makeJob({ status: 'Completed' }), makeJob({ status: 'Paused' }), makeJob({ status: 'Failed' })];
  await withJobs(page, jobs);
  await page.click('#btn-convert-all');
  await settle(page);
  const calls = await page.evaluate(() => window.__fake.calls.filter((x) => !['get_jobs', 'check_app_update_cmd'].includes(x.name)).map((x) => [x.name, x.args && x.args.jobId]));
  const from = calls.findIndex((c) => c[0] === 'update_job_settings');
  assert.deepEqual(calls.slice(from), [['update_job_settings', jobs[1].job_id], ['update_job_settings', jobs[3].job_id], ['start_all_jobs', undefined]]);
  assert.deepEqual(await page.evaluate(() => Array.from(app.checkedJobs)), [jobs[1].job_id, jobs[3].job_id]);
  await withJobs(page, []);
  await page.evaluate(() => { window.__fake.calls.length = 0; });
  await page.click('#btn-convert-all');
  await settle(page);
  assert.deepEqual(await page.evaluate(() => window.__fake.calls.map((x) => x.name).filter((n) => n !== 'get_jobs')), ['start_all_jobs']);
});

pageTest(shared, 'Pause, Resume and Cancel: targets by status, ticked rows before the highlighted one, first failure stops', async ({ page, log }) => {
  const [r1, r2, p1, d1] = [makeJob({ status: 'Running' }), makeJob({ status: 'Running' }), makeJob({ status: 'Paused' }), makeJob({ status: 'Completed' })];
  await withJobs(page, [r1, r2, p1, d1]);
  await page.evaluate(() => ['pause_job', 'resume_job', 'cancel_job'].forEach((c) => { window.__fake.table[c] = { value: null }; }));
  const sentBy = async (method, command) => {
    await page.evaluate(() => { window.__fake.calls.length = 0; });
    await page.evaluate((m) => app[m](), method);
    await settle(page);
    return page.evaluate((c) => window.__fake.callsOf(c).map((x) => x.args.jobId), command);
  };
  await page.evaluate(() => { app.checkedJobs = new Set(); app.selectedJobId = null; });
  assert.deepEqual(await sentBy('pauseSelected', 'pause_job'), []);
  await page.evaluate((id) => { app.selectedJobId = id; }, r2.job_id);
  assert.deepEqual(await sentBy('pauseSelected', 'pause_job'), [r2.job_id]);
  await page.evaluate((ids) => { app.checkedJobs = new Set(ids); }, [d1.job_id, p1.job_id, r1.job_id, 'missing-id']);
  assert.deepEqual(await sentBy('pauseSelected', 'pause_job'), [r1.job_id]);
  assert.deepEqual(await sentBy('resumeSelected', 'resume_job'), [p1.job_id]);
  assert.deepEqual(await sentBy('cancelSelected', 'cancel_job'), [p1.job_id, r1.job_id]);
  await page.evaluate(() => { window.__fake.table.cancel_job = { error: 'Job error: Job x not found' }; });
  assert.deepEqual(await sentBy('cancelSelected', 'cancel_job'), [p1.job_id]);
  await page.waitForTimeout(50);
  assert.ok(log.includes('[error] Failed to cancel: Job error: Job x not found'));
});

pageTest(shared, 'Remove: ticked jobs in order, stopping at a running one; then the selection', async ({ page, log }) => {
  const jobs = [makeJob(), makeJob({ status: 'Running' }), makeJob(), makeJob()];
  await page.evaluate((list) => {
    const f = window.__fake;
    f.jobList = list.slice();
    f.handlers.get_jobs = () => f.jobList.slice();
    f.handlers.remove_job = ({ jobId }) => {
      const job = f.jobList.find((j) => j.job_id === jobId);
      if (job && job.status === 'Running') throw 'Job error: Cannot remove a running job. Cancel it first.';
      f.jobList = f.jobList.filter((j) => j.job_id !== jobId);
      return null;
    };
    f.handlers.get_job_detail = ({ jobId }) => ({ swf_info: { file_path: '/m/' + jobId } });
    f.handlers.load_preview = () => ({ width: 10, height: 10, fps: 12, total_frames: 5, duration_secs: 1 });
    f.handlers.get_preview_audio_path = () => null;
    f.handlers.get_preview_frame = () => ({ width: 1, height: 1, frame: 0, rgba: [0, 0, 0, 255] });
  }, jobs);
  await page.evaluate(() => app.refreshJobs());
  await settle(page);
  await page.evaluate((ids) => { app.checkedJobs = new Set(ids); app.selectedJobId = ids[0]; }, [jobs[0].job_id, jobs[1].job_id, jobs[2].job_id]);
  await page.evaluate(() => app.removeSelected());
  await settle(page);
  assert.deepEqual(await page.evaluate(() => Array.from(app.checkedJobs)), [jobs[1].job_id, jobs[2].job_id]);
  assert.equal(await page.evaluate(() => app.selectedJobId), jobs[0].job_id, 'left as it was after a failure');
  await page.waitForTimeout(50);
  assert.ok(log.includes('[error] Failed to remove job: Job error: Cannot remove a running job. Cancel it first.'));
  // Removing the highlighted job selects the first one left.
  await page.evaluate(() => app.refreshJobs());
  await page.evaluate((id) => { app.checkedJobs = new Set(); app.selectedJobId = id; }, jobs[3].job_id);
  await page.evaluate(() => app.removeSelected());
  await settle(page);
  assert.equal(await page.evaluate(() => app.selectedJobId), jobs[1].job_id);
  assert.equal(await page.evaluate(() => window.__fake.callsOf('load_preview').length), 1);
});

pageTest(shared, 'Clear All empties ticks, highlight, frame range and preview', async ({ page }) => {
  const jobs = [makeJob(), makeJob()];
  await withJobs(page, jobs);
  await page.evaluate((ids) => {
    app.checkedJobs = new Set(ids);
    app.selectedJobId = ids[0];
    document.getElementById('inp-start-frame').value = '4';
    window.__fake.table.get_jobs = { value: [] };
    window.__fake.table.clear_all_jobs = { value: null };
  }, jobs.map((j) => j.job_id));
  await page.click('.tool-btn[data-i18n-title="toolbar.clearTitle"]');
  await settle(page);
  const state = await page.evaluate(() => [app.checkedJobs.size, app.selectedJobId, document.getElementById('inp-start-frame').value,
    document.getElementById('preview-placeholder-text').textContent, document.getElementById('file-count').textContent]);
  assert.deepEqual(state, [0, null, '', 'Select a file to preview', '0 files']);
});
