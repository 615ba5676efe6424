// The crop rectangle on the preview: mapping between preview and stage
// pixels, mouse drags, the overlay and the fields.
import assert from 'node:assert/strict';
import { useBrowser, pageTest, makeJob, settle } from '../support/harness.mjs';

const shared = useBrowser();

// Shows a frame of w x h for a movie whose stage is sw x sh.
async function showFrame(page, [w, h], [sw, sh], viewport) {
  if (viewport) await page.setViewportSize(viewport);
  const job = makeJob();
  await page.evaluate(({ j, w, h, sw, sh }) => {
    const f = window.__fake;
    const rgba = Array.from({ length: w * h * 4 }, (_, i) => (i % 4 === 3 ? 255 : 200));
    f.table.get_jobs = { value: [j] };
    f.handlers.get_job_detail = () => ({ swf_info: { file_path: '/m/stage.swf' } });
    f.handlers.load_preview = () => ({ width: sw, height: sh, fps: 12, total_frames: 50, duration_secs: 4 });
    f.handlers.get_preview_audio_path = () => null;
    f.handlers.get_preview_frame = () => ({ width: w, height: h, frame: 0, rgba });
    f.handlers.advance_preview_frame = () => ({ width: w, height: h, frame: 1, rgba });
  }, { j: job, w, h, sw, sh });
  await page.evaluate(() => app.refreshJobs());
  await settle(page);
  await page.evaluate((id) => app.selectJob(id), job.job_id);
  await settle(page);
  await page.evaluate(() => app.setSettingsTab('advanced'));
}

// A whole-pixel screen point that lands on the preview pixel (x, y), found
// from the canvas's rectangle on screen (points past the far edges are left
// as asked, outside the picture).
async function screenPoint(page, x, y) {
  return page.evaluate(([px, py]) => {
    const c = document.getElementById('preview-canvas');
    const r = c.getBoundingClientRect();
    const pick = (p, start, size, pixels) => {
      const ideal = start + (p * size) / pixels;
      if (p > pixels) return Math.round(ideal);
      for (const d of [0, 1, -1, 2, -2]) {
        const candidate = Math.round(ideal) + d;
        if (Math.floor((candidate - start) * pixels / size + 0.5) === p) return candidate;
      }
      throw new Error(`pixel ${p} cannot be reached at this display size`);
    };
    return { x: pick(px, r.left, r.width, c.width), y: pick(py, r.top, r.height, c.height) };
  }, [x, y]);
}

// Shows the preview column wide enough for a 1280-pixel picture at its own size.
async function widePreview(page) {
  await page.setViewportSize({ width: 2800, height: 1500 });
  await page.evaluate(() => {
    const panel = document.querySelector('.panel-preview');
    panel.style.maxWidth = 'none';
    panel.style.flex = '0 0 1400px';
  });
}

async function drag(page, from, to) {
  const a = await screenPoint(page, ...from);
  const b = await screenPoint(page, ...to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2);
  await page.mouse.move(b.x, b.y);
  await page.mouse.up();
}

const fields = (page) => page.evaluate(() => ['inp-crop-x', 'inp-crop-y', 'inp-crop-w', 'inp-crop-h'].map((id) => document.getElementById(id).value));
const overlayRect = (page) => page.evaluate(() => {
  const f = app.lastPreviewFrame;
  return app.getActiveCropRect(f.width, f.height);
});

pageTest(shared, 'a drag on a 1280x720 picture of a 1920x1080 stage writes stage pixels and draws back', async ({ page }) => {
  await widePreview(page);
  await showFrame(page, [1280, 720], [1920, 1080]);
  assert.equal(await page.$eval('#preview-canvas', (c) => c.getBoundingClientRect().width), 1280);
  await page.check('#chk-crop');
  assert.deepEqual(await fields(page), ['0', '0', '1920', '1080'], 'ticking with untouched fields gives the whole stage');
  assert.equal(await page.evaluate(() => document.getElementById('preview-canvas').classList.contains('crop-mode')), true);
  assert.equal(await page.isVisible('#preview-crop-hint'), true);
  assert.equal(await page.textContent('#preview-crop-hint'), 'Drag on preview to set crop');
  await drag(page, [100, 50], [740, 410]);
  assert.deepEqual(await fields(page), ['150', '75', '960', '540']);
  assert.deepEqual(await overlayRect(page), { x: 100, y: 50, width: 640, height: 360 });
  // The reverse drag gives the same rectangle.
  await drag(page, [740, 410], [100, 50]);
  assert.deepEqual(await fields(page), ['150', '75', '960', '540']);
  // A click changes nothing.
  await drag(page, [300, 300], [300, 300]);
  await drag(page, [300, 300], [301, 301]);
  assert.deepEqual(await fields(page), ['150', '75', '960', '540']);
  // A drag that ends outside the picture reaches its last column and row.
  const outside = await screenPoint(page, 1500, 900);
  const start = await screenPoint(page, 640, 360);
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(outside.x + 300, outside.y + 300);
  await page.mouse.up();
  assert.deepEqual(await fields(page), ['960', '540', '960', '540']);
  const sent = await page.evaluate(() => app.readCropFromUi());
  assert.deepEqual(sent, { x: 960, y: 540, width: 960, height: 540 });
});

pageTest(shared, 'a drag stops playback and ticks the box; the overlay dims the outside', async ({ page }) => {
  await showFrame(page, [200, 150], [200, 150]);
  await page.evaluate(() => { app.startPreviewPlayback(); });
  assert.equal(await page.evaluate(() => app.previewPlaying), true);
  // Without the box ticked a drag does nothing.
  await drag(page, [10, 10], [50, 50]);
  assert.equal(await page.isChecked('#chk-crop'), false);
  await page.evaluate(() => { document.getElementById('chk-crop').checked = true; app.updateCropModeUi(); });
  await drag(page, [20, 30], [120, 100]);
  assert.equal(await page.evaluate(() => app.previewPlaying), false);
  assert.equal(await page.isVisible('#crop-options'), true);
  assert.deepEqual(await fields(page), ['20', '30', '100', '70']);
  const pixels = await page.evaluate(() => {
    const ctx = document.getElementById('preview-canvas').getContext('2d');
    const at = (x, y) => Array.from(ctx.getImageData(x, y, 1, 1).data);
    return { outside: at(5, 5), inside: at(60, 60), right: at(180, 60) };
  });
  assert.deepEqual(pixels.inside, [200, 200, 200, 255]);
  assert.deepEqual(pixels.outside, [110, 110, 110, 255]);
  assert.deepEqual(pixels.right, [110, 110, 110, 255]);
});

pageTest(shared, 'untouched fields give the whole stage; ticking without a picture keeps them', async ({ page }) => {
  await page.evaluate(() => app.setSettingsTab('advanced'));
  await page.check('#chk-crop');
  assert.deepEqual(await fields(page), ['0', '0', '100', '100']);
  assert.deepEqual(await page.evaluate(() => app.readCropFromUi()), { x: 0, y: 0, width: 100, height: 100 });
  await page.uncheck('#chk-crop');
  assert.equal(await page.isVisible('#crop-options'), false);
  assert.equal(await page.evaluate(() => app.readCropFromUi()), null);
});

pageTest(shared, 'overlay line widths follow the frame size', async ({ page }) => {
  const widths = await page.evaluate(() => [[1280, 720], [550, 400], [200, 150], [360, 300], [1280, 1280]].map(([w, h]) => {
    let width = null;
    const ctx = {
      save() {}, restore() {}, fillRect() {}, setLineDash() {}, strokeRect() { width = this.lineWidth; },
    };
    app.cropDrag = { x0: 1, y0: 1, x1: 10, y1: 10 };
    app.drawCropOverlay(ctx, w, h);
    app.cropDrag = null;
    return width;
  }));
  assert.deepEqual(widths, [3, 2, 1, 1, 5]);
});

pageTest(shared, 'typed fields move the overlay; values are read as typed within the unsigned range', async ({ page }) => {
  await showFrame(page, [550, 400], [550, 400]);
  await page.check('#chk-crop');
  await page.fill('#inp-crop-x', '600');
  assert.deepEqual(await overlayRect(page), { x: 549, y: 0, width: 1, height: 400 });
  assert.equal((await page.evaluate(() => app.readCropFromUi())).x, 600);
  await page.fill('#inp-crop-x', '50');
  await page.focus('#inp-crop-w');
  await page.keyboard.press('ArrowUp');
  const rect = await overlayRect(page);
  assert.equal(rect.x, 50);
  const cases = [
    [['-5', '-1', '0', 'abc'], { x: 0, y: 0, width: 1, height: 1 }],
    [['12.7', '3', '99999999999', '-40'], { x: 12, y: 3, width: 4294967295, height: 1 }],
    [['', ' 7', '20px', '1'], { x: 0, y: 7, width: 20, height: 1 }],
  ];
  for (const [values, expected] of cases) {
    await page.evaluate((v) => ['inp-crop-x', 'inp-crop-y', 'inp-crop-w', 'inp-crop-h'].forEach((id, i) => {
      const el = document.getElementById(id);
      el.type = 'text';
      el.value = v[i];
    }), values);
    assert.deepEqual(await page.evaluate(() => app.readCropFromUi()), expected, values.join());
  }
});

pageTest(shared, 'mapping between preview and stage pixels', async ({ page }) => {
  const got = await page.evaluate(() => {
    app.previewInfo = { width: 1920, height: 1080 };
    const out = {
      toStage: app.previewRectToSource({ x: 100, y: 50, width: 640, height: 360 }, 1280, 720),
      edge: app.previewRectToSource({ x: 1279, y: 719, width: 5, height: 5 }, 1280, 720),
      toPreview: app.sourceRectToPreview({ x: 150, y: 75, width: 960, height: 540 }, 1280, 720),
      beyond: app.sourceRectToPreview({ x: 5000, y: -3, width: 10, height: 10 }, 1280, 720),
    };
    app.previewInfo = { width: 0, height: 0 };
    out.noStage = app.previewRectToSource({ x: 1, y: 2, width: 3, height: 4 }, 10, 10);
    app.previewInfo = null;
    return out;
  });
  assert.deepEqual(got.toStage, { x: 150, y: 75, width: 960, height: 540 });
  assert.deepEqual(got.edge, { x: 1919, y: 1079, width: 1, height: 1 });
  assert.deepEqual(got.toPreview, { x: 100, y: 50, width: 640, height: 360 });
  assert.deepEqual(got.beyond, { x: 1279, y: 0, width: 1, height: 5 });
  assert.deepEqual(got.noStage, { x: 1, y: 2, width: 3, height: 4 });
});

// Stage shapes: 4:3, the common 550x400, 16:9, 1:1, 2:1, a tall one, and one
// smaller than every screen.
const SHAPES = [[640, 480], [550, 400], [1280, 720], [480, 480], [1000, 500], [360, 640], [120, 90]];
const WINDOWS = [[1100, 700], [1280, 820], [1600, 900], [1920, 1080]];

// The painted picture's and the screen's rectangles, and whether the
// picture's corner pixels are where the pointer reaches the canvas.
const pictureInScreen = (page, [w, h]) => page.evaluate(([fw, fh]) => {
  app.updatePreviewFrameDisplay({ width: fw, height: fh, frame: 0, rgba: new Uint8ClampedArray(fw * fh * 4) });
  const canvas = document.getElementById('preview-canvas');
  const box = (el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  };
  const c = box(canvas);
  const hit = (x, y) => document.elementFromPoint(x, y) === canvas;
  return {
    canvas: c,
    screen: box(document.querySelector('.preview-screen')),
    corners: [hit(c.left + 1, c.top + 1), hit(c.right - 1, c.top + 1), hit(c.left + 1, c.bottom - 1), hit(c.right - 1, c.bottom - 1)],
  };
}, [w, h]);

pageTest(shared, 'the whole picture fits the screen at every window size, look and language; a drag reaches its edges', async ({ page }) => {
  await showFrame(page, [550, 400], [550, 400]);
  for (const [ww, wh] of WINDOWS) {
    await page.setViewportSize({ width: ww, height: wh });
    for (const theme of ['light', 'dark']) {
      for (const lang of ['en', 'zh']) {
        await page.evaluate(([t, l]) => { app.setTheme(t); app.setLanguage(l); }, [theme, lang]);
        for (const shape of SHAPES) {
          const m = await pictureInScreen(page, shape);
          const where = `${shape.join('x')} in ${ww}x${wh} ${theme} ${lang}: ${JSON.stringify(m)}`;
          // Scaled down to fit both sides, its aspect kept, never enlarged.
          const scale = Math.min(1, m.screen.width / shape[0], m.screen.height / shape[1]);
          assert.ok(Math.abs(m.canvas.width - shape[0] * scale) <= 1, where);
          assert.ok(Math.abs(m.canvas.height - shape[1] * scale) <= 1, where);
          assert.ok(m.canvas.left >= m.screen.left - 0.5 && m.canvas.right <= m.screen.right + 0.5, where);
          assert.ok(m.canvas.top >= m.screen.top - 0.5 && m.canvas.bottom <= m.screen.bottom + 0.5, where);
          assert.deepEqual(m.corners, [true, true, true, true], where);
        }
      }
    }
  }
  // The drag maps through the picture as fitted: the smallest window shows
  // the 550x400 picture scaled down, and a drag from near its top left corner
  // to past its bottom right one covers the stage to its far edges.
  await page.setViewportSize({ width: 1100, height: 700 });
  await page.evaluate(() => { app.setTheme('light'); app.setLanguage('en'); });
  await showFrame(page, [550, 400], [550, 400]);
  await page.check('#chk-crop');
  const fitted = await pictureInScreen(page, [550, 400]);
  assert.ok(fitted.canvas.height < 400, JSON.stringify(fitted));
  // A whole screen point near picture pixel (20, 20), and the pixel it is.
  const c = fitted.canvas;
  const start = { x: Math.round(c.left + (20 * c.width) / 550), y: Math.round(c.top + (20 * c.height) / 400) };
  const x = Math.round(((start.x - c.left) * 550) / c.width);
  const y = Math.round(((start.y - c.top) * 400) / c.height);
  assert.ok(Math.abs(x - 20) <= 2 && Math.abs(y - 20) <= 2, `${x},${y}`);
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(c.right + 40, c.bottom + 40);
  await page.mouse.up();
  assert.deepEqual(await fields(page), [x, y, 550 - x, 400 - y].map(String));
});
