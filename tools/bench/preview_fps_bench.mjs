// The preview's frame rate with the real back end, in headless Chromium:
//   VORLUX_BUILD_DIR=build/test node tools/bench/preview_fps_bench.mjs
// (default build folder: build/test). For a 640x360 and a 1280x720 movie:
//   - playback: frames the page's own loop shows in 5 s of Play (its tick
//     holds it at the movie's 24 fps at most);
//   - unpaced: back-to-back advance_preview_frame calls, each frame painted,
//     with the median time of the call and of the paint, and of a call's
//     reply (back end and transfer) and JSON parse.
// Run after `npm ci` in tests/browser. Not a test: it prints figures only.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
process.env.VORLUX_BUILD_DIR = path.resolve(process.env.VORLUX_BUILD_DIR || path.join(repo, 'build', 'test'));
const { startBackend, skipReason } = await import('../../tests/browser/support/backend.mjs');
const { launchBrowser } = await import('../../tests/browser/support/harness.mjs');
const { execFileSync } = await import('node:child_process');
const fs = await import('node:fs');
const os = await import('node:os');

if (skipReason) {
  console.error(skipReason);
  process.exit(2);
}

const PLAY_MS = 5000;
const UNPACED_FRAMES = 120;

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measure(browser, movie) {
  const backend = await startBackend();
  const page = await browser.newPage({ viewport: { width: 1280, height: 820 } });
  try {
    await page.goto(backend.url + 'index.html');
    await page.waitForFunction(() => typeof app === 'object' && app.settings !== null);
    await backend.dialogAnswers([[movie]]);
    await page.click('#btn-add-files');
    await page.waitForFunction(() => app.lastPreviewFrame !== null, null, { timeout: 120000 });
    const size = await page.evaluate(() => `${app.lastPreviewFrame.width}x${app.lastPreviewFrame.height}`);

    await page.evaluate(() => {
      window.__shownAt = [];
      const show = app.updatePreviewFrameDisplay.bind(app);
      app.updatePreviewFrameDisplay = (frame) => {
        window.__shownAt.push(performance.now());
        return show(frame);
      };
    });
    await page.click('#btn-play');
    await page.waitForTimeout(PLAY_MS);
    await page.click('#btn-play');
    const shown = await page.evaluate(() => window.__shownAt);
    const playFps = (shown.length - 1) / ((shown[shown.length - 1] - shown[0]) / 1000);

    const unpaced = await page.evaluate(async (frames) => {
      const calls = [];
      const paints = [];
      const t0 = performance.now();
      for (let i = 0; i < frames; i += 1) {
        const c0 = performance.now();
        const frame = await window.vorluxShell.call('advance_preview_frame', {});
        const c1 = performance.now();
        app.updatePreviewFrameDisplay(frame);
        paints.push(performance.now() - c1);
        calls.push(c1 - c0);
      }
      return { total: performance.now() - t0, calls, paints };
    }, UNPACED_FRAMES);
    // Where a frame's time goes: the reply's bytes, then its JSON parse
    // (the frame's pixels come as a JSON array of numbers).
    const split = await page.evaluate(async ({ base, frames }) => {
      const wait = [];
      const parse = [];
      let chars = 0;
      for (let i = 0; i < frames; i += 1) {
        const t0 = performance.now();
        const r = await fetch(base + '__call', { method: 'POST', headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ name: 'advance_preview_frame', args: {} }) });
        const text = await r.text();
        const t1 = performance.now();
        JSON.parse(text);
        parse.push(performance.now() - t1);
        wait.push(t1 - t0);
        chars = text.length;
      }
      return { wait, parse, chars };
    }, { base: backend.url, frames: 20 });
    return {
      replyMs: median(split.wait),
      parseMs: median(split.parse),
      replyMb: split.chars / 1e6,
      size,
      playFps,
      unpacedFps: UNPACED_FRAMES / (unpaced.total / 1000),
      callMs: median(unpaced.calls),
      paintMs: median(unpaced.paints),
    };
  } finally {
    await page.close();
    await backend.stop();
  }
}

const fixtures = fs.mkdtempSync(path.join(os.tmpdir(), 'vorlux-bench-movies-'));
const browser = await launchBrowser();
try {
  execFileSync(path.join(process.env.VORLUX_BUILD_DIR, 'tests', 'vorlux-page-fixtures'), [fixtures]);
  for (const name of ['square640.swf', 'square1280.swf']) {
    const r = await measure(browser, path.join(fixtures, name));
    console.log(`preview ${r.size} (${name}): playback ${r.playFps.toFixed(1)} fps over ${PLAY_MS / 1000} s; `
      + `unpaced ${r.unpacedFps.toFixed(1)} fps (advance_preview_frame median ${r.callMs.toFixed(1)} ms, `
      + `paint median ${r.paintMs.toFixed(2)} ms, ${UNPACED_FRAMES} frames); of a call: reply ${r.replyMb.toFixed(1)} MB `
      + `in ${r.replyMs.toFixed(1)} ms, JSON parse ${r.parseMs.toFixed(1)} ms (medians of 20)`);
  }
} finally {
  await browser.close();
  fs.rmSync(fixtures, { recursive: true, force: true });
}
