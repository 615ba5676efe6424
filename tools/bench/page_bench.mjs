// Times the page in headless Chromium with the fake shell:
//   node tools/bench/page_bench.mjs
// the redraw of 1,000 job rows in several cases (page_redraw.js; layout
// included), painting one 1280x720 preview frame, and for scale a plain
// table of the same number of cells. Run after `npm ci` in tests/browser.
// Prints median and worst times. page_bench_window.mjs times the same
// redraws in the real window's web view.
import { launchBrowser, UI_ROOT } from '../../tests/browser/support/harness.mjs';
import { startStaticServer } from '../../tests/browser/support/static_server.mjs';
import { redrawExpression, printRedraw } from './redraw_report.mjs';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const FAKE = fs.readFileSync(path.join(here, '../../tests/browser/support/fake_shell.js'), 'utf8');
const ROWS = 1000;
const RUNS = 30;

function stats(samples) {
  const sorted = samples.slice().sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], worst: sorted[sorted.length - 1] };
}

const browser = await launchBrowser();
const server = await startStaticServer(UI_ROOT);
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 820 } });
  const options = { table: { get_jobs: { value: [] } } };
  await page.addInitScript({ content: `${FAKE}\ninstallFakeShell(${JSON.stringify(options)});` });
  await page.goto(server.url);
  await page.waitForFunction(() => window.__fake && window.__fake.callsOf('get_jobs').length > 0);
  const redraw = await page.evaluate(redrawExpression(ROWS, RUNS));
  printRedraw('headless Chromium', ROWS, redraw);

  const paint = await page.evaluate((runs) => {
    const w = 1280;
    const h = 720;
    const rgba = new Array(w * h * 4);
    for (let i = 0; i < rgba.length; i += 1) rgba[i] = i % 4 === 3 ? 255 : (i * 31) % 256;
    app.previewInfo = { width: w, height: h, fps: 24, total_frames: 10, duration_secs: 1 };
    const samples = [];
    for (let i = 0; i < runs; i += 1) {
      const frame = { width: w, height: h, frame: i % 10, rgba };
      const t0 = performance.now();
      app.updatePreviewFrameDisplay(frame);
      samples.push(performance.now() - t0);
    }
    return samples;
  }, RUNS);
  const p = stats(paint);
  console.log(`paint of one 1280x720 frame: median ${p.median.toFixed(2)} ms, worst ${p.worst.toFixed(2)} ms over ${RUNS} runs`);

  const plain = await page.evaluate((rows) => {
    const samples = [];
    for (let k = 0; k < 10; k += 1) {
      const t0 = performance.now();
      const table = document.createElement('table');
      for (let i = 0; i < rows; i += 1) {
        const tr = table.insertRow();
        for (let j = 0; j < 9; j += 1) tr.insertCell().textContent = 'cell ' + j;
      }
      document.body.appendChild(table);
      void document.body.offsetHeight;
      samples.push(performance.now() - t0);
      table.remove();
    }
    return samples;
  }, ROWS);
  const q = stats(plain);
  console.log(`for scale, a plain ${ROWS}x9 table built and laid out: median ${q.median.toFixed(2)} ms, worst ${q.worst.toFixed(2)} ms`);
} finally {
  await browser.close();
  await server.close();
}
