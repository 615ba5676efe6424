// The job list redrawn in place: rows are kept from poll to poll by job id,
// yet after any run of polls the list shows exactly what a fresh page shows
// for the same answer, selection, ticks and language. And the table fits
// its panel at the window's usual and smallest sizes.
import assert from 'node:assert/strict';
import { useBrowser, pageTest, openPage, makeJob, settle } from '../support/harness.mjs';

const shared = useBrowser();

// Everything a row shows, read from the page.
function readRows(page) {
  return page.$$eval('#file-list tr', (rows) => rows.map((row) => {
    const box = row.querySelector('.col-check input');
    const text = row.querySelector('.mini-progress-text');
    const fill = row.querySelector('.mini-progress-fill');
    const badge = (sel) => {
      const el = row.querySelector(sel);
      return el ? [el.className, el.textContent, el.getAttribute('title')] : null;
    };
    return {
      cls: row.className,
      box: [box.checked, box.disabled],
      cells: Array.from(row.cells).slice(1, 6).map((c) => c.textContent),
      nameTitle: row.cells[1].getAttribute('title'),
      compat: badge('.compat-badge'),
      status: badge('.status-badge'),
      progress: [text.textContent, text.getAttribute('title'), text.style.color, fill ? fill.style.width : null,
        row.cells[8].children.length],
    };
  }));
}

async function poll(page, jobs) {
  await page.evaluate((list) => { window.__fake.table.get_jobs = { value: list }; }, jobs);
  await page.evaluate(() => app.refreshJobs());
  await settle(page);
}

// What a fresh page draws for the same list and state.
async function freshRows(jobs, state) {
  const fresh = await openPage(shared, { table: { get_jobs: { value: jobs } }, storage: { locale: state.locale } });
  try {
    await fresh.page.evaluate((s) => {
      app.selectedJobId = s.selected;
      app.checkedJobs = new Set(s.checked);
      app.renderJobList();
    }, state);
    return await readRows(fresh.page);
  } finally {
    await fresh.context.close();
  }
}

const a = makeJob({ file_name: 'a.swf' });
const b = makeJob({ file_name: 'b.swf', status: 'Running', progress: 10 });
const c = makeJob({ file_name: 'c.swf', status: 'Paused', progress: 30 });
const d = makeJob({ file_name: 'd.swf', status: 'Failed', error: 'boom <b>' });
const e = makeJob({ file_name: 'e.swf', status: 'Completed', output_path: '/out/e.mp4' });
const hostile = { ...makeJob({ file_name: 'bad.swf' }), job_id: 'not-an-id' };
const next = (job, overrides) => ({ ...job, ...overrides });

// Each step: the poll's answer and the page's state before it is drawn.
const STEPS = [
  { jobs: [a, b, c, d, e] },
  { jobs: [a, next(b, { progress: 11 }), c, d, e], selected: b.job_id, checked: [a.job_id] },
  // Every status moves on: bars become texts and texts bars.
  { jobs: [next(a, { status: 'Running', progress: 5 }), next(b, { status: 'Completed', output_path: null }),
    next(c, { status: 'Cancelled' }), next(d, { status: 'Paused', progress: 70 }), next(e, { status: 'Failed', error: null })],
  checked: [a.job_id, e.job_id] },
  // New order, one gone, one new, a record listed twice, a hostile id, a damaged record.
  { jobs: [e, hostile, c, makeJob({ file_name: 'new.swf', file_size: 0, fps: 12.25 }), c, null, a],
    selected: c.job_id },
  { jobs: [next(hostile, { file_name: 'bad2.swf' }), { job_id: 'also-bad', status: 'Running', progress: 40 }, e, a],
    locale: 'zh' },
  { jobs: [a, next(e, { file_name: 'renamed.swf', compat_score: 10, content_type: '' })], locale: 'en', checked: [] },
  { jobs: [] },
  { jobs: [b, a] },
];

pageTest(shared, 'after every poll the list shows what a fresh drawing of the same answer shows', async ({ page }) => {
  const state = { locale: 'en', selected: null, checked: [] };
  for (const [i, step] of STEPS.entries()) {
    if (step.locale && step.locale !== state.locale) {
      state.locale = step.locale;
      await page.evaluate((l) => app.setLanguage(l), step.locale);
    }
    if ('selected' in step) state.selected = step.selected;
    if ('checked' in step) state.checked = step.checked;
    await page.evaluate((s) => {
      app.selectedJobId = s.selected;
      app.checkedJobs = new Set(s.checked);
    }, state);
    await poll(page, step.jobs);
    assert.deepEqual(await readRows(page), await freshRows(step.jobs, state), `step ${i}`);
  }
});

pageTest(shared, 'a poll keeps the rows of listed jobs, their focus and the scroll position', async ({ page }) => {
  const jobs = Array.from({ length: 80 }, (_, i) => makeJob({ file_name: `clip-${i}.swf`, status: 'Running', progress: i }));
  await poll(page, jobs);
  await page.focus('#file-list tr:nth-child(30) .col-check input');
  await page.evaluate(() => {
    document.querySelectorAll('#file-list tr').forEach((row, i) => { row.__drawn = i; });
    document.getElementById('file-list-container').scrollTop = 600;
  });
  const moved = jobs.map((job) => next(job, { progress: job.progress + 1 }));
  await poll(page, [moved[1], moved[0], ...moved.slice(2)]);
  const kept = await page.evaluate(() => ({
    marks: Array.from(document.querySelectorAll('#file-list tr')).slice(0, 3).map((row) => row.__drawn),
    focused: document.activeElement.closest('tr') === document.querySelectorAll('#file-list tr')[29],
    scrollTop: document.getElementById('file-list-container').scrollTop,
    text: document.querySelectorAll('#file-list tr')[29].querySelector('.mini-progress-text').textContent,
  }));
  assert.deepEqual(kept, { marks: [1, 0, 2], focused: true, scrollTop: 600, text: '30%' });
});

const LONG = 'a-rather-long-movie-name-'.repeat(4);
const crowded = () => ['Pending', 'Running', 'Paused', 'Completed', 'Failed', 'Cancelled'].flatMap((status) => [
  makeJob({ status, file_name: LONG + '.swf', file_size: 1023 * 1024 * 1024, width: 1920, height: 1080, fps: 29.97,
    total_frames: 123456, progress: 100, output_path: `/out/${LONG}.mp4`, is_convertible: false }),
  makeJob({ status, is_convertible: true, compat_score: 10 }),
]);

for (const [width, height] of [[1280, 820], [1100, 700]]) {
  for (const locale of ['en', 'zh']) {
    pageTest(shared, `the job table fits its panel at ${width}x${height} (${locale})`, {
      viewport: { width, height },
      storage: { locale },
      table: { get_jobs: { value: crowded() } },
    }, async ({ page }) => {
      const m = await page.evaluate(() => {
        const box = document.getElementById('file-list-container');
        const panel = document.querySelector('.panel-files').getBoundingClientRect();
        const right = Math.max(...Array.from(document.querySelectorAll('#file-table tr'))
          .map((r) => r.getBoundingClientRect().right));
        return { listScroll: box.scrollWidth - box.clientWidth, past: right - panel.right };
      });
      assert.ok(m.listScroll <= 0, JSON.stringify(m));
      assert.ok(m.past <= 0.5, JSON.stringify(m));
    });
  }
}
