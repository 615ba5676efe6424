// The polled job list: rows, badges, counts, the overall bar, ticking and
// selecting, failed polls, damaged records and hostile texts.
import assert from 'node:assert/strict';
import { useBrowser, pageTest, makeJob, settle, waitForLog } from '../support/harness.mjs';

const shared = useBrowser();

function rowTexts(page) {
  return page.$$eval('#file-list tr', (rows) => rows.map((row) => ({
    cls: row.className,
    cells: Array.from(row.cells).slice(1).map((c) => c.textContent),
  })));
}

async function setJobs(page, jobs) {
  await page.evaluate((list) => {
    window.__fake.table.get_jobs = { value: list };
  }, jobs);
  await page.evaluate(() => app.refreshJobs());
  await settle(page);
}

pageTest(shared, 'an empty list shows the empty state, 0 files, Ready and an empty bar', async ({ page }) => {
  assert.equal(await page.textContent('#file-count'), '0 files');
  assert.equal(await page.$eval('#empty-state', (e) => e.style.display), 'flex');
  assert.equal(await page.textContent('#overall-status'), 'Ready');
  assert.equal(await page.textContent('#overall-percent'), '');
  assert.equal(await page.$eval('#overall-progress-fill', (e) => e.style.width), '0%');
  const check = await page.$eval('#check-all', (e) => [e.checked, e.indeterminate]);
  assert.deepEqual(check, [false, false]);
  assert.equal(await page.$$eval('#file-list tr', (r) => r.length), 0);
});

pageTest(shared, 'cells: sizes, dimensions, frames and frame rates', async ({ page }) => {
  const cases = [
    { job: { file_size: 512 }, size: '512 B' },
    { job: { file_size: 1024 }, size: '1.0 KB' },
    { job: { file_size: 1280 }, size: '1.3 KB' },
    { job: { file_size: 1048576 }, size: '1.0 MB' },
    { job: { file_size: 5 * 1024 * 1024 * 1024 * 1024 }, size: '5120.0 GB' },
    { job: { file_size: 0 }, size: '-' },
    { job: { fps: 12.25 }, fps: '12.3' },
    { job: { fps: 24 }, fps: '24.0' },
    { job: { fps: 0 }, fps: '-' },
    { job: { width: 0 }, dims: '-' },
    { job: { width: 640, height: 480 }, dims: '640x480' },
    { job: { total_frames: 0 }, frames: '-' },
  ];
  await setJobs(page, cases.map((c) => makeJob(c.job)));
  const rows = await rowTexts(page);
  cases.forEach((c, i) => {
    const [, size, dims, frames, fps] = rows[i].cells;
    if (c.size) assert.equal(size, c.size, JSON.stringify(c.job));
    if (c.fps) assert.equal(fps, c.fps, JSON.stringify(c.job));
    if (c.dims) assert.equal(dims, c.dims, JSON.stringify(c.job));
    if (c.frames) assert.equal(frames, c.frames, JSON.stringify(c.job));
  });
  assert.equal(await page.evaluate(() => app.formatFileSize(0)), '0 B');
});

pageTest(shared, 'compatibility badges by verdict and score', async ({ page }) => {
  const cases = [
    { job: { is_convertible: true, compat_score: 70 }, text: 'Recommended', cls: 'compat-recommend' },
    { job: { is_convertible: true, compat_score: 69 }, text: 'Try anyway', cls: 'compat-maybe' },
    { job: { is_convertible: false, compat_score: 100 }, text: 'Not recommended', cls: 'compat-bad' },
    { job: { is_convertible: true, compat_score: undefined }, text: 'Try anyway', cls: 'compat-maybe' },
    { job: { content_type: 'Something New', compat_summary: 's' }, tip: 'Something New | s' },
    { job: { content_type: '', compat_summary: undefined }, tip: 'Unknown | ' },
    { job: { content_type: 'Video-based SWF', compat_summary: 'v' }, tip: 'Video-based SWF | v' },
  ];
  await setJobs(page, cases.map((c) => makeJob(c.job)));
  const badges = await page.$$eval('#file-list .compat-badge', (els) => els.map((e) => ({
    text: e.textContent, cls: e.className, tip: e.title,
  })));
  cases.forEach((c, i) => {
    if (c.text) assert.equal(badges[i].text, c.text);
    if (c.cls) assert.equal(badges[i].cls, 'compat-badge ' + c.cls);
    if (c.tip) assert.equal(badges[i].tip, c.tip);
  });
});

pageTest(shared, 'each status: row class, badge and progress cell', async ({ page }) => {
  const cases = [
    { job: { status: 'Pending' }, cls: 'status-pending', badge: 'Pending', progress: '-' },
    { job: { status: 'Running', progress: 42 }, cls: 'status-running', badge: 'Running', progress: '42%', bar: '42%' },
    { job: { status: 'Paused', progress: 45 }, cls: 'status-paused', badge: 'Paused', progress: 'Paused 45%', bar: '45%' },
    { job: { status: 'Completed', progress: 100, output_path: '/out/dir/movie.mp4' }, cls: 'status-completed', badge: 'Completed', progress: 'movie.mp4', tip: '/out/dir/movie.mp4', color: 'var(--success)' },
    { job: { status: 'Completed', output_path: 'C:\\out\\win.avi' }, progress: 'win.avi' },
    { job: { status: 'Completed', output_path: null }, progress: 'Done' },
    { job: { status: 'Failed', error: 'Encoder error: "x" <y>' }, cls: 'status-failed', badge: 'Failed', progress: 'Error', tip: 'Encoder error: "x" <y>', color: 'var(--error)' },
    { job: { status: 'Cancelled' }, cls: 'status-cancelled', badge: 'Cancelled', progress: 'Cancelled', color: 'var(--warning)' },
    { job: { status: undefined }, cls: 'status-pending', badge: 'Pending', progress: '-' },
  ];
  await setJobs(page, cases.map((c) => makeJob(c.job)));
  const rows = await page.$$eval('#file-list tr', (trs) => trs.map((tr) => {
    const text = tr.querySelector('.col-progress .mini-progress-text');
    const fill = tr.querySelector('.mini-progress-fill');
    return {
      cls: tr.className,
      badge: tr.querySelector('.status-badge').textContent,
      progress: text.textContent,
      tip: text.title,
      color: text.style.color,
      bar: fill ? fill.style.width : null,
    };
  }));
  cases.forEach((c, i) => {
    const row = rows[i];
    if (c.cls) assert.equal(row.cls, c.cls);
    if (c.badge) assert.equal(row.badge, c.badge);
    assert.equal(row.progress, c.progress);
    if (c.tip) assert.equal(row.tip, c.tip);
    if (c.color) assert.equal(row.color, c.color);
    assert.equal(row.bar, c.bar || null);
  });
});

pageTest(shared, 'the overall bar for each mix of statuses', async ({ page }) => {
  const cases = [
    { statuses: [['Pending'], ['Pending'], ['Pending']], text: '0/3 completed', percent: '', width: '0%' },
    { statuses: [['Running', 50], ['Pending']], text: 'Converting... 0/2 completed', percent: '25%', width: '25%' },
    { statuses: [['Running', 50], ['Completed', 100]], text: 'Converting... 1/2 completed', percent: '75%', width: '75%' },
    { statuses: [['Running', 33], ['Pending'], ['Pending']], text: 'Converting... 0/3 completed', percent: '11%', width: '11%' },
    { statuses: [['Running', 1], ['Pending']], text: 'Converting... 0/2 completed', percent: '1%', width: '1%' },
    { statuses: [['Completed', 100], ['Completed', 100], ['Failed', 12]], text: '2 completed, 1 failed', percent: '100%', width: '100%' },
    { statuses: [['Completed', 100], ['Completed', 100]], text: 'All 2 files converted successfully', percent: '100%', width: '100%' },
    { statuses: [['Completed', 100], ['Cancelled', 40]], text: '1/2 completed', percent: '50%', width: '50%' },
  ];
  for (const c of cases) {
    await setJobs(page, c.statuses.map(([status, progress]) => makeJob({ status, progress: progress || 0 })));
    const got = await page.evaluate(() => [
      document.getElementById('overall-status').textContent,
      document.getElementById('overall-percent').textContent,
      document.getElementById('overall-progress-fill').style.width,
    ]);
    assert.deepEqual(got, [c.text, c.percent, c.width], JSON.stringify(c.statuses));
  }
});

pageTest(shared, 'file counts and the header checkbox follow the ticks', async ({ page }) => {
  const jobs = [makeJob(), makeJob(), makeJob()];
  await setJobs(page, jobs.slice(0, 1));
  assert.equal(await page.textContent('#file-count'), '1 file');
  await setJobs(page, jobs);
  assert.equal(await page.textContent('#file-count'), '3 files');
  const header = () => page.$eval('#check-all', (e) => [e.checked, e.indeterminate]);
  const boxes = page.locator('#file-list tr .col-check input');
  await boxes.nth(0).click();
  assert.deepEqual(await header(), [false, true]);
  await boxes.nth(1).click();
  await boxes.nth(2).click();
  assert.deepEqual(await header(), [true, false]);
  await boxes.nth(1).click();
  assert.deepEqual(await header(), [false, true]);
  assert.deepEqual(await page.evaluate(() => Array.from(app.checkedJobs)), [jobs[0].job_id, jobs[2].job_id]);
  await page.click('#check-all');
  assert.deepEqual(await page.evaluate(() => Array.from(app.checkedJobs)), jobs.map((j) => j.job_id));
  assert.deepEqual(await page.$$eval('#file-list .col-check input', (els) => els.map((e) => e.checked)), [true, true, true]);
  await page.click('#check-all');
  assert.equal(await page.evaluate(() => app.checkedJobs.size), 0);
  // A poll keeps the ticks and the selection.
  await boxes.nth(0).click();
  await setJobs(page, jobs);
  assert.equal(await boxes.nth(0).isChecked(), true);
});

pageTest(shared, 'a row checkbox ticks without selecting or loading; a row click selects and loads', async ({ page }) => {
  const jobs = [makeJob(), makeJob()];
  await page.evaluate(() => {
    window.__loads = [];
    app.loadPreview = async (id) => { window.__loads.push(id); };
  });
  await setJobs(page, jobs);
  await page.locator('#file-list tr').nth(1).locator('.col-check input').click();
  assert.equal(await page.evaluate(() => app.selectedJobId), null);
  assert.deepEqual(await page.evaluate(() => window.__loads), []);
  assert.equal(await page.$$eval('#file-list tr.selected', (r) => r.length), 0);
  await page.locator('#file-list tr').nth(1).locator('.col-name').click();
  assert.equal(await page.evaluate(() => app.selectedJobId), jobs[1].job_id);
  assert.deepEqual(await page.evaluate(() => window.__loads), [jobs[1].job_id]);
  assert.equal(await page.locator('#file-list tr').nth(1).getAttribute('class'), 'status-pending selected');
  // Selecting never ticks or unticks.
  assert.deepEqual(await page.evaluate(() => Array.from(app.checkedJobs)), [jobs[1].job_id]);
  await page.locator('#file-list tr').nth(0).locator('.col-name').dblclick();
  assert.deepEqual((await page.evaluate(() => window.__loads)).slice(-1), [jobs[0].job_id]);
});

pageTest(shared, 'a failed poll and a poll answer that is not a list keep the list', async ({ page, log }) => {
  const jobs = [makeJob({ status: 'Running', progress: 20 })];
  await setJobs(page, jobs);
  const before = await page.innerHTML('#file-list');
  const beforeBar = await page.textContent('#overall-status');
  for (const answer of [{ error: 'IPC broken' }, { value: { not: 'a list' } }, { value: null }]) {
    await page.evaluate((a) => { window.__fake.table.get_jobs = a; }, answer);
    await page.evaluate(() => app.refreshJobs());
    await settle(page);
    assert.equal(await page.innerHTML('#file-list'), before);
    assert.equal(await page.textContent('#overall-status'), beforeBar);
    assert.equal(await page.evaluate(() => app.jobs.length), 1);
  }
  assert.equal(await waitForLog(log, /^\[error\] Failed to refresh jobs:/, 3), 3);
  assert.ok(log.some((l) => l.includes('Failed to refresh jobs: IPC broken')));
});

pageTest(shared, 'damaged records still draw their rows', async ({ page, log }) => {
  const records = [
    { job_id: '0000aaaa-bbbb-4ccc-8ddd-000000000901' },
    { job_id: '0000aaaa-bbbb-4ccc-8ddd-000000000902', file_name: 7, file_size: 'big', width: '10', height: null, fps: 'x', status: 'Exploded', progress: 'half', total_frames: {}, compat_score: '99', is_convertible: 'yes' },
    { job_id: '0000aaaa-bbbb-4ccc-8ddd-000000000903', status: 'Weird status!', compat_summary: 12 },
    null,
    'text',
    { job_id: '0000aaaa-bbbb-4ccc-8ddd-000000000904', status: 5 },
  ];
  await setJobs(page, records);
  const rows = await rowTexts(page);
  assert.equal(rows.length, records.length);
  assert.deepEqual(rows[0].cells, ['0000aaaa...', '-', '-', '-', '-', 'Not recommended', 'Pending', '-']);
  assert.deepEqual(rows[1].cells, ['0000aaaa...', '-', '-', '-', '-', 'Not recommended', 'Exploded', '-']);
  assert.equal(rows[1].cls, 'status-exploded');
  assert.equal(rows[2].cells[6], 'Weird status!');
  assert.equal(rows[2].cls, 'status-weird-status-');
  assert.deepEqual(rows[3].cells, ['...', '-', '-', '-', '-', 'Not recommended', 'Pending', '-']);
  assert.equal(rows[5].cells[6], 'Pending');
  assert.equal(await page.textContent('#file-count'), '6 files');
  assert.ok(!log.some((l) => l.startsWith('[pageerror]')), log.join('\n'));
});

const HOSTILE_NAME = `<img src=x onerror="window.__pwned=1">&"'.swf`;
const HOSTILE_ERROR = `<script>window.__pwned=2</script>" onmouseover="window.__pwned=3`;
const HOSTILE_PATH = `/out/<b onclick="window.__pwned=4">&'x".mp4`;

pageTest(shared, 'outside texts are shown as text, exactly, in cells and tooltips', async ({ page }) => {
  const jobs = [
    makeJob({ file_name: HOSTILE_NAME, content_type: '<i>type</i>', compat_summary: `a"b'<c>` }),
    makeJob({ status: 'Failed', error: HOSTILE_ERROR }),
    makeJob({ status: 'Completed', output_path: HOSTILE_PATH }),
  ];
  await setJobs(page, jobs);
  const name = page.locator('#file-list tr').nth(0).locator('.col-name');
  assert.equal(await name.textContent(), HOSTILE_NAME);
  assert.equal(await name.getAttribute('title'), HOSTILE_NAME);
  assert.equal(await page.locator('#file-list tr').nth(0).locator('.compat-badge').getAttribute('title'), `<i>type</i> | a"b'<c>`);
  assert.equal(await page.locator('#file-list tr').nth(1).locator('.mini-progress-text').getAttribute('title'), HOSTILE_ERROR);
  const done = page.locator('#file-list tr').nth(2).locator('.mini-progress-text');
  assert.equal(await done.textContent(), `<b onclick="window.__pwned=4">&'x".mp4`.split('/').pop());
  assert.equal(await done.getAttribute('title'), HOSTILE_PATH);
  await page.hover('#file-list tr:nth-child(2) .mini-progress-text');
  await page.click('#file-list tr:nth-child(3) .mini-progress-text');
  assert.equal(await page.$$eval('#file-list img, #file-list script, #file-list b, #file-list i', (e) => e.length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

pageTest(shared, 'rows with ids not in the back end\'s form are drawn but cannot be selected or ticked', async ({ page }) => {
  const hostileIds = [
    `x'); window.__pwned=5; ('`,
    '"] , body, [x="',
    '0000AAAA-BBBB-4CCC-8DDD-000000000001',
    '0000aaaa-bbbb-4ccc-8ddd-00000000000',
    42,
  ];
  const good = makeJob();
  const jobs = hostileIds.map((id) => makeJob({ job_id: id, file_name: 'bad.swf' })).concat([good]);
  await page.evaluate(() => {
    window.__loads = [];
    app.loadPreview = async (id) => { window.__loads.push(id); };
  });
  await setJobs(page, jobs);
  const rows = page.locator('#file-list tr');
  for (let i = 0; i < hostileIds.length; i += 1) {
    await rows.nth(i).locator('.col-name').click();
    assert.equal(await rows.nth(i).locator('.col-check input').isDisabled(), true);
    assert.equal(await rows.nth(i).locator('.col-name').textContent(), 'bad.swf');
  }
  assert.equal(await page.evaluate(() => app.selectedJobId), null);
  assert.deepEqual(await page.evaluate(() => window.__loads), []);
  await page.click('#check-all');
  assert.deepEqual(await page.evaluate(() => Array.from(app.checkedJobs)), [good.job_id]);
  assert.deepEqual(await page.$eval('#check-all', (e) => [e.checked, e.indeterminate]), [true, false]);
  await page.evaluate((id) => app.selectJob(id), hostileIds[0]);
  assert.equal(await page.evaluate(() => app.selectedJobId), null);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

pageTest(shared, 'the poll runs once a second on the clock', { clock: true }, async ({ page }) => {
  const before = await page.evaluate(() => window.__fake.callsOf('get_jobs').length);
  await page.clock.runFor(3000);
  await settle(page);
  const after = await page.evaluate(() => window.__fake.callsOf('get_jobs').length);
  assert.equal(after - before, 3);
  // Polls are not serialised: an unanswered one does not hold back the next.
  await page.evaluate(() => { window.__fake.table.get_jobs = { deferred: true }; });
  await page.clock.runFor(2000);
  await settle(page);
  assert.equal(await page.evaluate(() => window.__fake.pendingCount('get_jobs')), 2);
});
