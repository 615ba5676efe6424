// Times the job-list redraws of page_redraw.js in the real window's web view
// (the test-hooks build under a private Xvfb, its window at 1280x820):
//   VORLUX_BUILD_DIR=build/test node tools/bench/page_bench_window.mjs
// Build the test-hooks program first (target mirelvorlux_hooks).
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openWindow } from './window_driver.mjs';
import { redrawExpression, printRedraw } from './redraw_report.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.env.VORLUX_BUILD_DIR || path.join(here, '../../build/test'));
const ROWS = 1000;
const RUNS = 30;

const window = await openWindow({ buildDir });
try {
  const engine = await window.script('return navigator.userAgent;');
  const redraw = await window.script(`return await ${redrawExpression(ROWS, RUNS)};`, 600000);
  printRedraw(`the window's web view (${engine})`, ROWS, redraw);
} finally {
  await window.close();
}
