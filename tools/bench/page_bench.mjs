// Times the page in headless Chromium with the fake shell:
//   node tools/bench/page_bench.mjs            redraw of 1,000 job rows
// Run after `npm ci` in tests/browser. Prints median and worst times.
import { launchBrowser, UI_ROOT } from '../../tests/browser/support/harness.mjs';
import { startStaticServer } from '../../tests/browser/support/static_server.mjs';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const FAKE = fs.readFileSync(path.join(here, '../../tests/browser/support/fake_shell.js'), 'utf8');
const ROWS = 1000;
const RUNS = 30;

function jobs(count) {
  const statuses = ['Pending', 'Running', 'Paused', 'Completed', 'Failed', 'Cancelled'];
  return Array.from({ length: count }, (_, i) => ({
    job_id: `0000aaaa-bbbb-4ccc-8ddd-${i.toString(16).padStart(12, '0')}`,
    file_name: `movie-${i}.swf`, file_size: 1000 + i * 37, width: 550, height: 400, fps: 24,
    status: statuses[i % statuses.length], progress: i % 100, current_frame: 0, total_frames: 100 + i,
    error: i % 6 === 4 ? 'Encoder error: broken pipe' : null,
    output_path: i % 6 === 3 ? `/out/movie-${i}.mp4` : null,
    compat_score: i % 101, is_convertible: i % 7 !== 0, content_type: 'Timeline Animation', compat_summary: 'ok',
  }));
}

function stats(samples) {
  const sorted = samples.slice().sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], worst: sorted[sorted.length - 1] };
}

const browser = await launchBrowser();
const server = await startStaticServer(UI_ROOT);
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 820 } });
  const options = { table: { get_jobs: { value: jobs(ROWS) } } };
  await page.addInitScript({ content: `${FAKE}\ninstallFakeShell(${JSON.stringify(options)});` });
  await page.goto(server.url);
  await page.waitForFunction((n) => app.jobs.length === n, ROWS);
  const result = await page.evaluate((runs) => {
    const box = document.getElementById('file-list-container');
    box.scrollTop = 8000;
    const before = box.scrollTop;
    const samples = [];
    for (let i = 0; i < runs; i += 1) {
      const t0 = performance.now();
      app.renderJobList();
      void document.body.offsetHeight; // layout included
      samples.push(performance.now() - t0);
    }
    return { samples, scrollKept: box.scrollTop === before, scrollTop: box.scrollTop };
  }, RUNS);
  const s = stats(result.samples);
  console.log(`redraw of ${ROWS} rows (with layout): median ${s.median.toFixed(2)} ms, worst ${s.worst.toFixed(2)} ms over ${RUNS} runs; scroll position kept: ${result.scrollKept} (${result.scrollTop}px)`);
} finally {
  await browser.close();
  await server.close();
}
