// The Basic tab: format rules, presets, size caps and the quality label.
import assert from 'node:assert/strict';
import { useBrowser, pageTest } from '../support/harness.mjs';

const shared = useBrowser();

async function chooseFormat(page, format) {
  await page.evaluate(() => app.setSettingsTab('basic'));
  await page.selectOption('#sel-format', format);
}

function panelState(page) {
  return page.evaluate(() => {
    const d = (id) => document.getElementById(id).disabled;
    const res = document.getElementById('sel-resolution');
    return {
      fps: d('sel-fps'),
      quality: d('rng-quality'),
      resolution: d('sel-resolution'),
      width: d('inp-width'),
      frames: d('inp-start-frame') && d('inp-end-frame'),
      bgBox: d('chk-bg-color'),
      bgColor: d('inp-bg-color'),
      crop: d('chk-crop'),
      textMark: d('inp-text-watermark'),
      watermark: d('btn-select-watermark'),
      sidecarShown: getComputedStyle(document.getElementById('row-export-audio-sidecar')).display !== 'none',
      disabledSizes: Array.from(res.options).filter((o) => o.disabled).map((o) => o.value),
      preset: document.getElementById('sel-preset').value,
      widthMax: document.getElementById('inp-width').max,
      heightMax: document.getElementById('inp-height').max,
    };
  });
}

const BIG = ['7680x4320', '3840x2160', '2560x1440'];
const VIDEO = { fps: false, resolution: false, width: false, frames: false, bgBox: false, bgColor: true, crop: false, textMark: false, watermark: false };
const FORMAT_RULES = {
  mp4: { ...VIDEO, quality: false, sidecarShown: true, disabledSizes: [], widthMax: '7680', heightMax: '4320' },
  avi: { ...VIDEO, quality: false, sidecarShown: true, disabledSizes: BIG, widthMax: '1920', heightMax: '1080' },
  avi_alpha: { ...VIDEO, quality: true, bgBox: true, sidecarShown: true, disabledSizes: ['7680x4320'], widthMax: '3840', heightMax: '2160' },
  mov: { ...VIDEO, quality: true, sidecarShown: true, disabledSizes: [] },
  flv: { ...VIDEO, quality: false, sidecarShown: true, disabledSizes: BIG },
  wmv: { ...VIDEO, quality: false, sidecarShown: true, disabledSizes: BIG },
  mkv: { ...VIDEO, quality: false, sidecarShown: true, disabledSizes: [] },
  gif: { ...VIDEO, quality: true, sidecarShown: false, disabledSizes: BIG },
  png_seq: { ...VIDEO, fps: true, quality: true, sidecarShown: false, disabledSizes: [] },
  bmp_seq: { ...VIDEO, fps: true, quality: true, sidecarShown: false },
  jpg_seq: { ...VIDEO, fps: true, quality: false, sidecarShown: false },
  tiff_seq: { ...VIDEO, fps: true, quality: true, sidecarShown: false },
  mpeg: { ...VIDEO, quality: false, sidecarShown: true, disabledSizes: BIG },
  '3gp': { ...VIDEO, quality: false, sidecarShown: true, disabledSizes: [...BIG, '1920x1080'], widthMax: '1280', heightMax: '720' },
  mp3: { fps: true, quality: true, resolution: true, width: true, frames: true, bgBox: true, bgColor: true, crop: true, textMark: true, watermark: true, sidecarShown: false, disabledSizes: [] },
  wav: { fps: true, quality: true, resolution: true, width: true, frames: true, bgBox: true, bgColor: true, crop: true, textMark: true, watermark: true, sidecarShown: false },
};

pageTest(shared, 'each format\'s rules for the controls of both tabs', async ({ page }) => {
  const order = await page.$$eval('#sel-format option', (o) => o.map((x) => x.value));
  assert.deepEqual(order, ['mp4', 'avi', 'avi_alpha', 'mov', 'flv', 'wmv', 'mkv', 'gif', 'png_seq', 'bmp_seq', 'jpg_seq', 'tiff_seq', 'mpeg', '3gp', 'mp3', 'wav']);
  for (const [format, rules] of Object.entries(FORMAT_RULES)) {
    await page.selectOption('#sel-preset', 'psp');
    await chooseFormat(page, format);
    const state = await panelState(page);
    for (const [key, value] of Object.entries(rules)) assert.deepEqual(state[key], value, `${format}: ${key}`);
    assert.equal(state.preset, 'custom', `${format}: a format change sets the preset to custom`);
  }
});

pageTest(shared, 'the sidecar box is unticked when its row hides and stays unticked when it shows', async ({ page }) => {
  await page.click('#tab-settings-advanced');
  await page.check('#chk-export-audio-sidecar');
  await chooseFormat(page, 'gif');
  await chooseFormat(page, 'mp4');
  await page.click('#tab-settings-advanced');
  assert.equal(await page.isVisible('#row-export-audio-sidecar'), true);
  assert.equal(await page.isChecked('#chk-export-audio-sidecar'), false);
});

pageTest(shared, 'presets write format, size and frame rate and stay shown', async ({ page }) => {
  await page.selectOption('#sel-preset', '3gp');
  const read = () => page.evaluate(() => ({
    format: document.getElementById('sel-format').value,
    res: document.getElementById('sel-resolution').value,
    w: document.getElementById('inp-width').value,
    h: document.getElementById('inp-height').value,
    fps: document.getElementById('sel-fps').value,
    preset: document.getElementById('sel-preset').value,
    custom: getComputedStyle(document.getElementById('custom-res')).display,
  }));
  assert.deepEqual(await read(), { format: '3gp', res: 'custom', w: '320', h: '240', fps: '15', preset: '3gp', custom: 'flex' });
  assert.deepEqual((await panelState(page)).disabledSizes, [...BIG, '1920x1080']);
  await page.selectOption('#sel-preset', 'psp');
  await page.selectOption('#sel-preset', 'iphone');
  assert.deepEqual(await read(), { format: 'mp4', res: '1280x720', w: '480', h: '272', fps: '30', preset: 'iphone', custom: 'none' });
  await page.selectOption('#sel-resolution', 'custom');
  assert.deepEqual(await read(), { format: 'mp4', res: 'custom', w: '480', h: '272', fps: '30', preset: 'custom', custom: 'flex' });
  await page.selectOption('#sel-preset', 'mpeg_dvd');
  assert.deepEqual(await read(), { format: 'mpeg', res: 'custom', w: '720', h: '480', fps: '30', preset: 'mpeg_dvd', custom: 'flex' });
  await page.selectOption('#sel-preset', 'ipod');
  assert.equal((await read()).res, '640x360');
  // Quality keeps the preset; the frame rate does not; "custom" changes nothing.
  await page.fill('#rng-quality', '55');
  assert.equal((await read()).preset, 'ipod');
  const before = await read();
  await page.selectOption('#sel-preset', 'custom');
  assert.deepEqual(await read(), { ...before, preset: 'custom' });
  await page.selectOption('#sel-preset', 'ipod');
  await page.selectOption('#sel-fps', '25');
  assert.equal((await read()).preset, 'custom');
});

pageTest(shared, 'size caps: a disabled choice or a custom size beyond the cap falls back to Original', async ({ page }) => {
  const cases = [
    { res: '3840x2160', format: 'avi', expect: 'original' },
    { res: 'custom', w: '1920', h: '1080', format: 'avi', expect: 'custom' },
    { res: 'custom', w: '1921', h: '1080', format: 'avi', expect: 'original', keepW: '1921' },
    { res: 'custom', w: '', h: '', format: '3gp', expect: 'custom' },
    { res: '1280x720', format: '3gp', expect: '1280x720' },
    { res: '1920x1080', format: '3gp', expect: 'original' },
  ];
  for (const c of cases) {
    await chooseFormat(page, 'mp4');
    await page.selectOption('#sel-resolution', c.res);
    if (c.res === 'custom') {
      await page.fill('#inp-width', c.w);
      await page.fill('#inp-height', c.h);
    }
    await chooseFormat(page, c.format);
    const got = await page.evaluate(() => [document.getElementById('sel-resolution').value,
      getComputedStyle(document.getElementById('custom-res')).display, document.getElementById('inp-width').value]);
    assert.equal(got[0], c.expect, JSON.stringify(c));
    assert.equal(got[1], c.expect === 'custom' ? 'flex' : 'none');
    if (c.keepW) assert.equal(got[2], c.keepW);
  }
});

pageTest(shared, 'the quality label follows the slider at once', async ({ page }) => {
  await page.fill('#rng-quality', '1');
  assert.equal(await page.textContent('#lbl-quality'), '1%');
  await chooseFormat(page, 'mov');
  await page.evaluate(() => { const s = document.getElementById('rng-quality'); s.value = '64'; });
  assert.equal(await page.textContent('#lbl-quality'), '1%');
});

pageTest(shared, 'keyboard: format and preset chosen by arrow keys apply their rules', async ({ page }) => {
  await page.focus('#sel-preset');
  for (let i = 0; i < 4; i += 1) await page.keyboard.press('ArrowDown');
  assert.equal(await page.inputValue('#sel-preset'), '3gp');
  assert.equal(await page.inputValue('#sel-format'), '3gp');
  assert.equal(await page.inputValue('#inp-width'), '320');
  await page.focus('#sel-format');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.inputValue('#sel-format'), 'wav');
  assert.equal(await page.isDisabled('#sel-fps'), true);
  assert.equal(await page.inputValue('#sel-preset'), 'custom');
});
