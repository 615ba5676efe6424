// End to end over the real back end: the preview plays, loops and seeks;
// its sound is each movie's own; Save writes the settings file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { useEndToEnd, backendTest, until, addByDialog } from '../support/backend.mjs';

const shared = useEndToEnd();

// Where the red square of blue.swf is in frame f: x from 8f to 8f + 60 of
// 320, y from 90 to 150 of 240. Answers the colour at its middle.
const squareColour = (page, f) => page.evaluate((frame) => {
  const canvas = document.getElementById('preview-canvas');
  const x = Math.floor(((8 * frame + 30) / 320) * canvas.width);
  const y = Math.floor((120 / 240) * canvas.height);
  return Array.from(canvas.getContext('2d').getImageData(x, y, 1, 1).data);
}, f);

backendTest(shared, 'the preview plays, loops to the first frame and seeks', async ({ page, backend }) => {
  await addByDialog(page, backend, [shared.movie('blue.swf')]);
  assert.equal(await page.textContent('#preview-time-total'), '00:02');
  // Every frame shown while playing, noted in the page.
  await page.evaluate(() => {
    window.__shown = [];
    const show = app.updatePreviewFrameDisplay.bind(app);
    app.updatePreviewFrameDisplay = (frame) => {
      window.__shown.push(frame.frame);
      return show(frame);
    };
  });
  await page.click('#btn-play');
  // Through the 30 frames and round again.
  await until(page, () => {
    const s = window.__shown;
    const wrapped = s.findIndex((f, i) => i > 0 && f === 0 && s[i - 1] === 29);
    return wrapped > 0 && s.length > wrapped + 3;
  });
  await page.click('#btn-play');
  assert.equal(await page.evaluate(() => app.previewPlaying), false);
  const shown = await page.evaluate(() => window.__shown);
  const wrap = shown.findIndex((f, i) => i > 0 && f === 0 && shown[i - 1] === 29);
  assert.deepEqual(shown.slice(0, 30), Array.from({ length: 30 }, (_, i) => (i + 1) % 30), 'one frame a tick, in order');
  assert.deepEqual(shown.slice(wrap, wrap + 3), [0, 1, 2]);

  await page.locator('#preview-seek').fill('20');
  await until(page, () => app.currentPreviewFrame === 20);
  assert.equal(await page.inputValue('#preview-seek'), '20');
  assert.deepEqual(await squareColour(page, 20), [0xe0, 0x20, 0x20, 255]);
  assert.deepEqual(await squareColour(page, 5), [0x20, 0x40, 0xc0, 255], 'the square has moved on');
  assert.equal(await page.textContent('#preview-time-current'), '00:01');
});

backendTest(shared, 'the preview sound is each movie\'s own: 2 s, then 3.5 s, never the first one cached', async ({ page, backend }) => {
  await addByDialog(page, backend, [shared.movie('tone2s.swf'), shared.movie('tone35.swf')]);
  const duration = () => page.evaluate(() => app.previewAudio.duration);
  await until(page, () => app.previewHasAudio && Math.abs(app.previewAudio.duration - 2) < 0.05);
  assert.equal(await page.isDisabled('#btn-preview-audio'), false);
  await page.click('#file-list tr:nth-child(2) td.col-name');
  await until(page, () => app.previewHasAudio && app.previewAudio.readyState >= 1 && !app.previewLoading);
  await until(page, () => Math.abs(app.previewAudio.duration - 3.5) < 0.05);
  await page.click('#file-list tr:nth-child(1) td.col-name');
  await until(page, () => app.previewHasAudio && app.previewAudio.readyState >= 1 && !app.previewLoading
    && Math.abs(app.previewAudio.duration - 2) < 0.05);
  assert.ok(Math.abs((await duration()) - 2) < 0.05);
});

backendTest(shared, 'Save writes the settings file; the dialog shows it again after a reload', async ({ page, backend }) => {
  await page.evaluate(() => app.openSettings());
  await until(page, () => !document.getElementById('btn-save-settings').disabled);
  await page.selectOption('#set-default-format', 'mkv');
  await page.fill('#set-default-quality', '55');
  await page.selectOption('#set-max-concurrent', '3');
  await page.click('#btn-save-settings');
  await until(page, () => getComputedStyle(document.getElementById('modal-settings')).display === 'none');
  const saved = JSON.parse(fs.readFileSync(backend.settingsFile, 'utf8'));
  assert.equal(saved.default_format, 'mkv');
  assert.equal(saved.default_quality, 55);
  assert.equal(saved.max_concurrent_jobs, 3);
  assert.equal(saved.output_dir, backend.outputDir);

  await page.reload();
  await until(page, () => typeof app === 'object' && app.settings !== null);
  await page.evaluate(() => app.openSettings());
  assert.deepEqual(await page.evaluate(() => ['set-default-format', 'set-default-quality', 'set-max-concurrent', 'set-output-dir']
    .map((id) => document.getElementById(id).value)), ['mkv', '55', '3', backend.outputDir]);
});
