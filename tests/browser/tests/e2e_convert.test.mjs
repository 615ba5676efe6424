// End to end over the real back end and FFmpeg: a scaled MP4 of a frame
// range with a text mark, paused and resumed on the way; a crop dragged on
// the preview turned into a PNG sequence of the cropped size.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { useEndToEnd, backendTest, until, addByDialog, probeVideo, probeDuration } from '../support/backend.mjs';

const shared = useEndToEnd();

// The settings objects the page sends, in order.
function recordSettingsSent(page) {
  const sent = [];
  page.on('request', (request) => {
    if (!request.url().endsWith('/__call')) return;
    const body = request.postDataJSON();
    if (body && body.name === 'update_job_settings') sent.push(body.args);
  });
  return sent;
}

const firstRowText = (page, selector) => page.textContent(`#file-list tr:nth-child(1) ${selector}`);

backendTest(shared, 'MP4 at 320x240 of frames 5-60 with a text mark: paused, resumed, then 56 frames of that size', async ({ page, backend }) => {
  const sent = recordSettingsSent(page);
  await addByDialog(page, backend, [shared.movie('dense.swf')]);
  await page.selectOption('#sel-format', 'mp4');
  await page.selectOption('#sel-resolution', 'custom');
  await page.fill('#inp-width', '320');
  await page.fill('#inp-height', '240');
  await page.click('#tab-settings-advanced');
  await page.fill('#inp-start-frame', '5');
  await page.fill('#inp-end-frame', '60');
  await page.fill('#inp-text-watermark', 'Mirel 测试 $1');
  await page.selectOption('#sel-text-watermark-position', 'top_left');
  await page.click('#btn-start-convert');

  await until(page, () => document.querySelector('#file-list tr:nth-child(1) .status-badge').textContent === 'Running');
  await page.evaluate(() => app.pauseSelected());
  await until(page, () => /^Paused \d+%$/.test(document.querySelector('#file-list tr:nth-child(1) .mini-progress-text').textContent));
  const paused = await firstRowText(page, '.mini-progress-text');
  // Two more polls later a paused job is still where it stopped.
  await page.waitForTimeout(2200);
  assert.equal(await firstRowText(page, '.mini-progress-text'), paused);
  assert.equal(await firstRowText(page, '.status-badge'), 'Paused');

  await page.evaluate(() => app.resumeSelected());
  await until(page, () => document.querySelector('#file-list tr:nth-child(1)').classList.contains('status-completed'));
  assert.equal(await firstRowText(page, '.mini-progress-text'), 'dense.mp4');
  assert.equal(await page.textContent('#overall-status'), 'All 1 files converted successfully');

  const output = path.join(backend.outputDir, 'dense.mp4');
  assert.deepEqual(probeVideo(output), { width: 320, height: 240, frames: 56 });

  assert.equal(sent.length, 1);
  assert.deepEqual(sent[0].settings, {
    output_format: 'mp4', video_codec: null, width: 320, height: 240, fps: null, quality: 80,
    start_frame: 4, end_frame: 60, watermark: null, crop: null, alpha_channel: false, output_dir: null,
    background_color: null, export_audio_sidecar: false,
    text_watermark: { text: 'Mirel 测试 $1', position: 'top_left', opacity: 0.9, font_size: 36, color: '#ff3333', outline_color: '#ffffff' },
  });
  const detail = await backend.call('get_job_detail', { jobId: sent[0].jobId });
  const held = Object.fromEntries(Object.entries(detail.settings).filter(([, v]) => v !== null));
  const given = Object.fromEntries(Object.entries(sent[0].settings).filter(([, v]) => v !== null));
  assert.deepEqual(held, given);
});

// The PNG's width and height from its header.
function pngSize(file) {
  const bytes = fs.readFileSync(file);
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

// One pixel of an image file as [r, g, b], read by FFmpeg.
function pixelAt(file, x, y) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-vf', `crop=1:1:${x}:${y}`,
    '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
  return Array.from(raw.subarray(0, 3));
}

// The crop is held in stage pixels, and the cropped part is stretched to the
// output size ("scaled to fill"): a crop never changes the frame size.
backendTest(shared, 'a crop dragged on the preview: PNG frames of the output size filled by the cropped part', async ({ page, backend }) => {
  await addByDialog(page, backend, [shared.movie('stage1080.swf')]);
  await page.selectOption('#sel-format', 'png_seq');
  await page.click('#tab-settings-advanced');
  await page.check('#chk-crop');
  // From a quarter to three quarters of the canvas on screen.
  const box = await page.locator('#preview-canvas').boundingBox();
  await page.mouse.move(box.x + box.width * 0.25, box.y + box.height * 0.25);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.5, { steps: 4 });
  await page.mouse.move(box.x + box.width * 0.75, box.y + box.height * 0.75, { steps: 4 });
  await page.mouse.up();
  const crop = await page.evaluate(() => ['x', 'y', 'w', 'h'].map((k) => Number(document.getElementById('inp-crop-' + k).value)));
  // About the middle half of the 1920x1080 stage.
  crop.forEach((value, i) => assert.ok(Math.abs(value - [480, 270, 960, 540][i]) <= 8, `crop ${crop} near 480,270,960,540`));
  await page.click('#btn-start-convert');
  await until(page, () => document.querySelector('#file-list tr:nth-child(1)').classList.contains('status-completed'));
  const job = (await backend.call('get_jobs'))[0];
  const files = fs.readdirSync(job.output_path).filter((f) => f.endsWith('.png')).sort();
  assert.equal(files.length, 48);
  assert.deepEqual(pngSize(path.join(job.output_path, files[0])), { width: 1920, height: 1080 });
  // Frame 24: the white square spans stage x 480-750, y 405-675. Doubled
  // from the crop's corner it covers the output's left part; uncropped,
  // (100, 540) would be green stage.
  const frame24 = path.join(job.output_path, files[24]);
  assert.deepEqual(pixelAt(frame24, 100, 540), [255, 255, 255]);
  assert.deepEqual(pixelAt(frame24, 1800, 540), [0x20, 0xa0, 0x40]);
  assert.deepEqual(pixelAt(frame24, 100, 100), [0x20, 0xa0, 0x40]);
});

backendTest(shared, 'WAV of two movies with sound: each file lasts its own sound, 2 s and 3.5 s', async ({ page, backend }) => {
  await addByDialog(page, backend, [shared.movie('tone2s.swf'), shared.movie('tone35.swf')]);
  await page.selectOption('#sel-format', 'wav');
  await page.click('#btn-start-convert');
  await until(page, () => document.querySelectorAll('#file-list tr.status-completed').length === 2);
  assert.equal(await page.textContent('#overall-status'), 'All 2 files converted successfully');
  const seconds = ['tone2s.wav', 'tone35.wav'].map((name) => probeDuration(path.join(backend.outputDir, name)));
  assert.ok(Math.abs(seconds[0] - 2) < 0.05 && Math.abs(seconds[1] - 3.5) < 0.05, `durations ${seconds}`);
});
