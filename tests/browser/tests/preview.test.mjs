// The preview player against the fake back end: painting, time texts, the
// playback loop on the clock, seeking, sound and loads that overlap.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { useBrowser, pageTest, makeJob, settle, waitForLog } from '../support/harness.mjs';
import { writeWav } from '../support/wav.mjs';

const mediaDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorlux-preview-'));
const SOUND = path.join(mediaDir, 'preview_audio.wav');
const shared = useBrowser({ allowFile: (file) => file.startsWith(mediaDir) });

const frameOf = (w, h, n, seed = 0) => ({
  width: w, height: h, frame: n,
  rgba: Array.from({ length: w * h * 4 }, (_, i) => (i % 4 === 3 ? 255 : (i * 7 + seed) % 256)),
});

// A back end with movies by job id: each {info, frames, sound}.
async function movies(page, byId) {
  await page.evaluate((table) => {
    const f = window.__fake;
    f.movies = table;
    f.current = null;
    f.frameIndex = 0;
    f.handlers.get_job_detail = ({ jobId }) => ({ swf_info: { file_path: table[jobId] ? table[jobId].path : '' } });
    f.handlers.load_preview = ({ path: p }) => {
      const id = Object.keys(table).find((k) => table[k].path === p);
      f.current = table[id];
      f.frameIndex = 0;
      return f.current.info;
    };
    f.handlers.get_preview_audio_path = () => (f.current && f.current.sound) || null;
    f.handlers.get_preview_frame = () => f.current.frames[f.frameIndex];
    f.handlers.advance_preview_frame = () => {
      f.frameIndex = (f.frameIndex + 1) % f.current.frames.length;
      return f.current.frames[f.frameIndex];
    };
    f.handlers.seek_preview = ({ frame }) => { f.frameIndex = Math.min(frame, f.current.frames.length - 1); return null; };
  }, byId);
}

async function withJobs(page, jobs) {
  await page.evaluate((list) => { window.__fake.table.get_jobs = { value: list }; }, jobs);
  await page.evaluate(() => app.refreshJobs());
  await settle(page);
}

function movie(job, { fps = 12, total = 3, w = 4, h = 2, sound = null, stage = [w, h], duration } = {}) {
  return {
    [job.job_id]: {
      path: `/movies/${job.file_name}`,
      info: { width: stage[0], height: stage[1], fps, total_frames: total, duration_secs: duration === undefined ? total / (fps || 1) : duration },
      frames: Array.from({ length: Math.max(total, 1) }, (_, n) => frameOf(w, h, n, n * 13)),
      sound,
    },
  };
}

const canvasPixels = (page) => page.evaluate(() => {
  const c = document.getElementById('preview-canvas');
  return { w: c.width, h: c.height, data: Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data) };
});

const count = (page, name) => page.evaluate((n) => window.__fake.callsOf(n).length, name);

pageTest(shared, 'a frame\'s canvas pixels equal its rgba; a new size resizes the canvas', async ({ page }) => {
  const [a, b] = [makeJob(), makeJob()];
  await withJobs(page, [a, b]);
  await movies(page, { ...movie(a, { w: 4, h: 2 }), ...movie(b, { w: 3, h: 5 }) });
  await page.evaluate((id) => app.selectJob(id), a.job_id);
  await settle(page);
  let px = await canvasPixels(page);
  assert.deepEqual([px.w, px.h], [4, 2]);
  assert.deepEqual(px.data, frameOf(4, 2, 0, 0).rgba);
  assert.equal(await page.$eval('#preview-stage', (e) => e.style.display), 'inline-flex');
  assert.equal(await page.$eval('#preview-placeholder', (e) => e.style.display), 'none');
  const imageData = await page.evaluate(() => { window.__firstImageData = app.previewImageData; return true; });
  assert.ok(imageData);
  await page.evaluate(() => app.refreshPreviewFrame());
  assert.equal(await page.evaluate(() => window.__firstImageData === app.previewImageData), true, 'the buffer is reused');
  await page.evaluate((id) => app.selectJob(id), b.job_id);
  await settle(page);
  px = await canvasPixels(page);
  assert.deepEqual([px.w, px.h], [3, 5]);
  assert.deepEqual(px.data, frameOf(3, 5, 0, 0).rgba);
});

pageTest(shared, 'frames that do not match their size are not painted; the old picture stays', async ({ page, log }) => {
  const a = makeJob();
  await withJobs(page, [a]);
  await movies(page, movie(a));
  await page.evaluate((id) => app.selectJob(id), a.job_id);
  await settle(page);
  const before = await canvasPixels(page);
  const bad = [
    { width: 0, height: 2, frame: 1, rgba: [] },
    { width: 4, height: 2, frame: 1, rgba: [1, 2, 3] },
    { width: 2, height: 2, frame: 1 },
    null,
  ];
  for (const frame of bad) {
    await page.evaluate((f) => { window.__fake.handlers.get_preview_frame = () => f; }, frame);
    await page.evaluate(() => app.refreshPreviewFrame());
  }
  assert.deepEqual(await canvasPixels(page), before);
  assert.equal(await page.evaluate(() => app.currentPreviewFrame), 0);
  assert.equal(await waitForLog(log, '[error] Failed to render preview frame:', 4), 4);
});

pageTest(shared, 'formatPreviewTime', async ({ page }) => {
  const cases = [[0, '00:00'], [59.9, '00:59'], [61, '01:01'], [3599, '59:59'], [3600, '1:00:00'], [3725.5, '1:02:05'], [-5, '00:00'], ['x', '00:00'], [NaN, '00:00'], [Infinity, '00:00'], [36000, '10:00:00']];
  for (const [input, expected] of cases) {
    assert.equal(await page.evaluate((v) => app.formatPreviewTime(v === null ? NaN : v), input), expected, String(input));
  }
});

pageTest(shared, 'the time line: 240 frames at 24 fps over 10 s', async ({ page }) => {
  const a = makeJob();
  await withJobs(page, [a]);
  await movies(page, movie(a, { fps: 24, total: 240, w: 2, h: 2, duration: 10 }));
  await page.evaluate((id) => app.selectJob(id), a.job_id);
  await settle(page);
  assert.equal(await page.textContent('#preview-time-total'), '00:10');
  assert.equal(await page.getAttribute('#preview-seek', 'max'), '239');
  await page.evaluate(() => app.seekPreview(239));
  await settle(page);
  assert.equal(await page.textContent('#preview-time-current'), '00:09');
  assert.equal(await page.inputValue('#preview-seek'), '239');
});

for (const [fps, tick] of [[12, 83], [15, 67], [24, 42], [30, 42], [10, 100], [0, 83]]) {
  pageTest(shared, `playback at ${fps} fps asks for a frame every ${tick} ms`, async ({ page }) => {
    const a = makeJob();
    await withJobs(page, [a]);
    await movies(page, movie(a, { fps, total: 5, w: 2, h: 2 }));
    await page.evaluate((id) => app.selectJob(id), a.job_id);
    await settle(page);
    await page.click('#btn-play');
    assert.equal(await page.textContent('#btn-play'), '\u25AE\u25AE');
    assert.equal(await page.getAttribute('#btn-play', 'title'), 'Pause');
    await page.clock.runFor(tick - 1);
    await settle(page);
    assert.equal(await count(page, 'advance_preview_frame'), 0);
    await page.clock.runFor(1);
    await settle(page);
    assert.equal(await count(page, 'advance_preview_frame'), 1);
    await page.clock.runFor(tick);
    await settle(page);
    assert.equal(await count(page, 'advance_preview_frame'), 2);
    assert.equal(await page.evaluate(() => app.currentPreviewFrame), 2);
    await page.click('#btn-play');
    await page.clock.runFor(tick * 3);
    await settle(page);
    assert.equal(await count(page, 'advance_preview_frame'), 2);
    assert.equal(await page.textContent('#btn-play'), '\u25B6');
  });
}

pageTest(shared, 'a stop during a tick sends no advance; an answer already on its way is still drawn', async ({ page }) => {
  const a = makeJob();
  await withJobs(page, [a]);
  await movies(page, movie(a, { fps: 12, total: 5, w: 2, h: 2 }));
  await page.evaluate((id) => app.selectJob(id), a.job_id);
  await settle(page);
  await page.evaluate(() => { app.startPreviewPlayback(); });
  await page.clock.runFor(40);
  await page.evaluate(() => app.stopPreviewPlayback());
  await page.clock.runFor(500);
  await settle(page);
  assert.equal(await count(page, 'advance_preview_frame'), 0);
  // An advance in flight when playback stops.
  await page.evaluate(() => {
    const f = window.__fake;
    f.handlers.advance_preview_frame = () => new Promise((resolve) => { f.releaseAdvance = () => resolve(f.current.frames[3]); });
  });
  await page.evaluate(() => { app.startPreviewPlayback(); });
  await page.clock.runFor(83);
  await settle(page);
  assert.equal(await count(page, 'advance_preview_frame'), 1);
  await page.evaluate(() => app.stopPreviewPlayback());
  await page.evaluate(() => window.__fake.releaseAdvance());
  await settle(page);
  assert.equal(await page.evaluate(() => app.currentPreviewFrame), 3);
  await page.clock.runFor(1000);
  await settle(page);
  assert.equal(await count(page, 'advance_preview_frame'), 1);
});

pageTest(shared, 'the loop back to frame 0 restarts the sound; mute is kept for the next movie', async ({ page }) => {
  writeWav(SOUND, 1.5);
  const [a, b] = [makeJob(), makeJob()];
  await withJobs(page, [a, b]);
  await movies(page, { ...movie(a, { total: 2, w: 2, h: 2, sound: SOUND }), ...movie(b, { total: 2, w: 2, h: 2, sound: SOUND }) });
  await page.evaluate((id) => app.selectJob(id), a.job_id);
  await settle(page);
  assert.match(await page.evaluate(() => app.previewAudio.src), /\/__file\?path=.*preview_audio\.wav&load=1$/);
  assert.equal(await page.isEnabled('#btn-preview-audio'), true);
  await page.evaluate(() => {
    window.__plays = 0;
    const audio = app.previewAudio;
    const realPlay = audio.play.bind(audio);
    audio.play = () => { window.__plays += 1; return realPlay(); };
  });
  await page.evaluate(() => { app.startPreviewPlayback(); });
  assert.equal(await page.evaluate(() => window.__plays), 1);
  await page.clock.runFor(83);
  await settle(page);
  assert.equal(await page.evaluate(() => app.currentPreviewFrame), 1);
  await page.evaluate(() => { app.previewAudio.currentTime = 0.7; });
  await page.clock.runFor(83);
  await settle(page);
  assert.equal(await page.evaluate(() => app.currentPreviewFrame), 0);
  assert.equal(await page.evaluate(() => window.__plays), 2);
  assert.ok(await page.evaluate(() => app.previewAudio.currentTime) < 0.3);
  await page.evaluate(() => app.stopPreviewPlayback());
  await page.click('#btn-preview-audio');
  assert.deepEqual(await page.evaluate(() => [app.previewAudio.muted, document.getElementById('btn-preview-audio').classList.contains('is-muted'),
    document.getElementById('btn-preview-audio').title]), [true, true, 'Enable preview audio']);
  await page.evaluate((id) => app.selectJob(id), b.job_id);
  await settle(page);
  assert.deepEqual(await page.evaluate(() => [app.previewAudio.muted, app.previewAudioEnabled]), [true, false]);
  assert.match(await page.evaluate(() => app.previewAudio.src), /&load=2$/);
});

pageTest(shared, 'the seek slider: dragging requests nothing, the release seeks once; keys seek too', async ({ page }) => {
  const a = makeJob();
  await withJobs(page, [a]);
  await movies(page, movie(a, { fps: 10, total: 100, w: 2, h: 2 }));
  await page.evaluate((id) => app.selectJob(id), a.job_id);
  await settle(page);
  await page.evaluate(() => { app.startPreviewPlayback(); });
  const before = await count(page, 'get_preview_frame');
  await page.evaluate(() => {
    const s = document.getElementById('preview-seek');
    for (const v of ['10', '25', '40']) {
      s.value = v;
      s.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });
  await settle(page);
  assert.equal(await page.evaluate(() => app.previewPlaying), false, 'dragging stops playback');
  assert.equal(await count(page, 'seek_preview'), 0);
  assert.equal(await count(page, 'get_preview_frame'), before);
  assert.equal(await page.textContent('#preview-time-current'), '00:04');
  await page.evaluate(() => document.getElementById('preview-seek').dispatchEvent(new Event('change', { bubbles: true })));
  await settle(page);
  assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('seek_preview').map((c) => c.args)), [{ frame: 40 }]);
  assert.equal(await count(page, 'get_preview_frame'), before + 1);
  assert.equal(await page.evaluate(() => app.currentPreviewFrame), 40);
  await page.focus('#preview-seek');
  await page.keyboard.press('ArrowRight');
  await settle(page);
  assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('seek_preview').map((c) => c.args)), [{ frame: 40 }, { frame: 41 }]);
});

pageTest(shared, 'failures: load, sound, frame, advance and seek', async ({ page, log }) => {
  const [a, b] = [makeJob(), makeJob()];
  await withJobs(page, [a, b]);
  await movies(page, { ...movie(a, { w: 2, h: 2 }), [b.job_id]: { path: '', info: {}, frames: [] } });
  assert.equal(await page.isDisabled('#btn-play'), true);
  await page.evaluate((id) => app.selectJob(id), b.job_id);
  await settle(page);
  assert.equal(await waitForLog(log, '[error] Failed to load preview: Error: Missing SWF path for preview'), 1, log.join('\n'));
  assert.equal(await page.textContent('#preview-placeholder-text'), 'Select a file to preview');
  await page.evaluate(() => { window.__fake.handlers.get_preview_audio_path = () => { throw 'System error: Preview audio path failed: x'; }; });
  await page.evaluate((id) => app.selectJob(id), a.job_id);
  await settle(page);
  assert.equal(await waitForLog(log, '[warning] Preview audio unavailable: System error: Preview audio path failed: x'), 1);
  assert.equal(await page.isDisabled('#btn-preview-audio'), true);
  assert.equal(await page.isEnabled('#btn-play'), true);
  await page.evaluate(() => { window.__fake.handlers.advance_preview_frame = () => { throw 'SWF runtime error: No SWF loaded'; }; });
  await page.evaluate(() => { app.startPreviewPlayback(); });
  await page.clock.runFor(100);
  await settle(page);
  assert.equal(await waitForLog(log, '[error] Failed to advance preview: SWF runtime error: No SWF loaded'), 1);
  assert.equal(await page.evaluate(() => app.previewPlaying), false);
  await page.evaluate(() => { window.__fake.handlers.seek_preview = () => { throw 'SWF runtime error: No SWF loaded'; }; });
  const frames = await count(page, 'get_preview_frame');
  await page.evaluate(() => app.seekPreview(1));
  assert.equal(await waitForLog(log, '[error] Failed to seek: SWF runtime error: No SWF loaded'), 1);
  assert.equal(await count(page, 'get_preview_frame'), frames);
  await page.evaluate(() => { window.__fake.handlers.load_preview = () => { throw 'SWF parse error: bad signature'; }; });
  await page.evaluate((id) => app.loadPreview(id), a.job_id);
  await settle(page);
  assert.equal(await waitForLog(log, '[error] Failed to load preview: SWF parse error: bad signature'), 1);
  assert.equal(await page.evaluate(() => [app.previewInfo, app.previewLoading]).then(JSON.stringify), '[null,false]');
  assert.equal(await page.isDisabled('#btn-play'), true);
});

pageTest(shared, 'overlapping loads: the last selected row wins and loads go to the back end one at a time', async ({ page }) => {
  const [a, b, c] = [makeJob(), makeJob(), makeJob()];
  await withJobs(page, [a, b, c]);
  await movies(page, { ...movie(a, { w: 2, h: 2, stage: [100, 50] }), ...movie(b, { w: 3, h: 3, stage: [300, 300] }), ...movie(c, { w: 1, h: 1, stage: [10, 10] }) });
  await page.evaluate(() => {
    const f = window.__fake;
    const realLoad = f.handlers.load_preview;
    f.loadGates = [];
    f.handlers.load_preview = (args) => new Promise((resolve) => f.loadGates.push(() => resolve(realLoad(args))));
    const realDetail = f.handlers.get_job_detail;
    f.detailGates = [];
    f.handlers.get_job_detail = (args) => new Promise((resolve) => f.detailGates.push(() => resolve(realDetail(args))));
  });
  await page.evaluate((id) => { app.selectJob(id); }, a.job_id);
  await page.evaluate(() => window.__fake.detailGates.shift()());
  await settle(page);
  assert.equal(await count(page, 'load_preview'), 1);
  await page.evaluate((id) => { app.selectJob(id); }, b.job_id);
  await page.evaluate((id) => { app.selectJob(id); }, c.job_id);
  // c's detail answers before b's; b's load waits behind a's in any case.
  await page.evaluate(() => window.__fake.detailGates.pop()());
  await settle(page);
  assert.equal(await count(page, 'load_preview'), 1, 'no second load while the first is unanswered');
  await page.evaluate(() => window.__fake.detailGates.shift()());
  await page.evaluate(() => window.__fake.loadGates.shift()());
  await settle(page);
  assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('load_preview').map((x) => x.args.path)), [`/movies/${a.file_name}`, `/movies/${c.file_name}`]);
  assert.equal(await page.evaluate(() => app.previewInfo), null, 'the superseded load changed nothing');
  await page.evaluate(() => window.__fake.loadGates.shift()());
  await settle(page);
  assert.deepEqual(await page.evaluate(() => [app.previewInfo.width, app.selectedJobId, app.previewLoading]), [10, c.job_id, false]);
  const px = await canvasPixels(page);
  assert.deepEqual([px.w, px.h], [1, 1]);
  assert.equal(await page.getAttribute('#inp-crop-w', 'max'), '10');
});
