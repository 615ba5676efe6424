// The preferences dialog, the output-folder row and Open Output Folder.
import assert from 'node:assert/strict';
import { useBrowser, pageTest, settle, waitForLog } from '../support/harness.mjs';

const shared = useBrowser();

const SETTINGS = {
  output_dir: '/home/u/Videos/MirelVorluxConverter',
  default_format: 'MKV',
  default_quality: 65,
  max_concurrent_jobs: 3,
  ffmpeg_path: '/opt/ff/bin/ffmpeg',
  recent_files: ['/a.swf', '/b.swf'],
  last_import_dir: '/home/u/flash',
};

const dialogFields = (page) => page.evaluate(() => ['set-output-dir', 'set-default-format', 'set-default-quality', 'set-max-concurrent', 'set-ffmpeg-path']
  .map((id) => document.getElementById(id).value));

pageTest(shared, 'the dialog shows the saved settings and Save writes all seven back', {
  table: { get_settings: { value: SETTINGS }, save_settings: { value: null } },
}, async ({ page }) => {
  assert.equal(await page.textContent('#lbl-output-dir'), 'MirelVorluxConverter');
  assert.equal(await page.getAttribute('#lbl-output-dir', 'title'), SETTINGS.output_dir);
  await page.click('.tool-btn[data-i18n-title="toolbar.settingsTitle"]');
  assert.equal(await page.$eval('#modal-settings', (e) => e.style.display), 'flex');
  assert.deepEqual(await dialogFields(page), [SETTINGS.output_dir, 'mkv', '65', '3', '/opt/ff/bin/ffmpeg']);
  assert.equal(await page.isEnabled('#btn-save-settings'), true);
  await page.fill('#set-ffmpeg-path', '   ');
  await page.selectOption('#set-max-concurrent', '2');
  await page.click('#btn-save-settings');
  await settle(page);
  assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('save_settings').map((c) => c.args)), [{
    settings: { ...SETTINGS, default_format: 'mkv', max_concurrent_jobs: 2, ffmpeg_path: '   ' },
  }]);
  assert.deepEqual(Object.keys((await page.evaluate(() => window.__fake.callsOf('save_settings')[0].args.settings))), Object.keys(SETTINGS));
  assert.equal(await page.$eval('#modal-settings', (e) => e.style.display), 'none');
  assert.equal(await page.evaluate(() => app.jobOutputDir), SETTINGS.output_dir);
  // An empty FFmpeg field is saved as null; a cancelled edit is discarded.
  await page.evaluate(() => app.openSettings());
  await page.fill('#set-ffmpeg-path', '');
  await page.click('#btn-save-settings');
  await settle(page);
  assert.equal(await page.evaluate(() => window.__fake.callsOf('save_settings')[1].args.settings.ffmpeg_path), null);
  await page.evaluate(() => app.openSettings());
  await page.selectOption('#set-default-format', 'avi');
  await page.click('#modal-settings .modal-footer .action-btn:not(.primary)');
  await page.evaluate(() => app.openSettings());
  assert.equal(await page.inputValue('#set-default-format'), 'mkv');
});

pageTest(shared, 'Save stays disabled until the settings have loaded; a retry that succeeds enables it', {
  table: { get_settings: { sequence: [{ error: 'Config error: locked' }, { error: 'Config error: locked' }, { value: SETTINGS }] }, save_settings: { value: null } },
}, async ({ page, log }) => {
  assert.equal(await page.textContent('#lbl-output-dir'), 'Default');
  assert.equal(await waitForLog(log, '[error] Failed to load settings: Config error: locked'), 1);
  await page.evaluate(() => app.openSettings());
  await settle(page);
  assert.equal(await page.isDisabled('#btn-save-settings'), true);
  assert.deepEqual(await dialogFields(page), ['', 'mp4', '80', '1', '']);
  await page.evaluate(() => app.saveSettings());
  await settle(page);
  assert.equal(await page.evaluate(() => window.__fake.callsOf('save_settings').length), 0);
  await page.click('#modal-settings .modal-close');
  await page.evaluate(() => app.openSettings());
  await settle(page);
  assert.equal(await page.isEnabled('#btn-save-settings'), true);
  assert.deepEqual(await dialogFields(page), [SETTINGS.output_dir, 'mkv', '65', '3', '/opt/ff/bin/ffmpeg']);
  assert.equal(await page.textContent('#lbl-output-dir'), 'MirelVorluxConverter');
  await page.click('#btn-save-settings');
  await settle(page);
  const saved = await page.evaluate(() => window.__fake.callsOf('save_settings')[0].args.settings);
  assert.deepEqual([saved.output_dir, saved.recent_files, saved.last_import_dir], [SETTINGS.output_dir, SETTINGS.recent_files, SETTINGS.last_import_dir]);
});

pageTest(shared, 'a failed save keeps the dialog open and the state as it was', {
  table: { get_settings: { value: SETTINGS }, save_settings: { error: 'IO error: read-only' } },
}, async ({ page, log }) => {
  await page.evaluate(() => app.openSettings());
  await page.selectOption('#set-default-format', 'avi');
  await page.click('#btn-save-settings');
  await settle(page);
  assert.equal(await waitForLog(log, '[error] Failed to save settings: IO error: read-only'), 1);
  assert.equal(await page.$eval('#modal-settings', (e) => e.style.display), 'flex');
  assert.equal(await page.evaluate(() => [app.jobOutputDir, app.settings.default_format]).then(JSON.stringify), '[null,"MKV"]');
});

pageTest(shared, 'unknown saved values leave a list without a choice; zeros open as the defaults', {
  table: { get_settings: { value: { ...SETTINGS, default_format: 'gif', max_concurrent_jobs: 9, default_quality: 0 } } },
}, async ({ page }) => {
  await page.evaluate(() => app.openSettings());
  assert.deepEqual((await dialogFields(page)).slice(1, 4), ['', '80', '']);
  await page.evaluate(() => { app.settings.max_concurrent_jobs = 0; app.openSettings(); });
  assert.equal((await dialogFields(page))[3], '1');
});

pageTest(shared, 'parentDir', async ({ page }) => {
  const cases = [['C:\\tools\\ffmpeg.exe', 'C:\\tools'], ['ffmpeg.exe', 'ffmpeg.exe'], ['C:\\tools\\', 'C:\\tools\\'],
    ['/ffmpeg', ''], ['/usr/bin/ffmpeg', '/usr/bin'], ['/usr/bin/', '/usr/bin/'], ['', undefined], [null, undefined]];
  for (const [input, expected] of cases) {
    assert.equal(await page.evaluate((v) => app.parentDir(v === null ? undefined : v), input), expected, String(input));
  }
});

pageTest(shared, 'the Browse buttons: start folders, the FFmpeg name filter, and nothing saved before Save', {
  table: { get_settings: { value: SETTINGS } },
  dialogAnswers: ['/srv/new out', '/usr/local/bin/ffmpeg-6', null, null],
}, async ({ page }) => {
  await page.evaluate(() => app.openSettings());
  await page.click('#modal-settings .form-row:nth-child(1) .small-btn');
  await settle(page);
  assert.equal(await page.inputValue('#set-output-dir'), '/srv/new out');
  await page.click('#modal-settings .form-row:nth-child(5) .small-btn');
  await settle(page);
  assert.equal(await page.inputValue('#set-ffmpeg-path'), '/usr/local/bin/ffmpeg-6');
  await page.fill('#set-ffmpeg-path', '/ffmpeg');
  await page.click('#modal-settings .form-row:nth-child(5) .small-btn');
  await page.fill('#set-ffmpeg-path', '');
  await page.click('#modal-settings .form-row:nth-child(5) .small-btn');
  await settle(page);
  const calls = await page.evaluate(() => window.__fake.dialogCalls);
  assert.deepEqual(calls, [
    { multiple: false, folder: true, startFolder: SETTINGS_DIR },
    { multiple: false, startFolder: '/opt/ff/bin', filters: [{ name: 'FFmpeg', extensions: [], patterns: ['ffmpeg*'] }] },
    { multiple: false, filters: [{ name: 'FFmpeg', extensions: [], patterns: ['ffmpeg*'] }] },
    { multiple: false, startFolder: '/opt/ff/bin', filters: [{ name: 'FFmpeg', extensions: [], patterns: ['ffmpeg*'] }] },
  ].map((c) => JSON.parse(JSON.stringify(c).replace('"SETTINGS_DIR"', JSON.stringify(SETTINGS.output_dir)))));
  assert.equal(await page.evaluate(() => window.__fake.callsOf('save_settings').length), 0);
  // With no FFmpeg path anywhere, the dialog opens in the output folder.
  await page.evaluate(() => { app.settings.ffmpeg_path = null; window.__fake.dialogAnswers.push(null); });
  await page.click('#modal-settings .form-row:nth-child(5) .small-btn');
  await settle(page);
  assert.equal(await page.evaluate(() => window.__fake.dialogCalls[4].startFolder), SETTINGS.output_dir);
});
const SETTINGS_DIR = 'SETTINGS_DIR';

pageTest(shared, 'the output-folder row picks, saves and shows a folder', {
  table: { get_settings: { value: SETTINGS }, save_settings: { value: null } },
  dialogAnswers: ['/media/disk/Out', '/media/disk/'],
}, async ({ page }) => {
  await page.click('.output-folder-controls .small-btn');
  await settle(page);
  assert.deepEqual(await page.evaluate(() => window.__fake.dialogCalls[0]), { multiple: false, folder: true, startFolder: SETTINGS.output_dir });
  assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('save_settings')[0].args.settings), { ...SETTINGS, output_dir: '/media/disk/Out' });
  assert.deepEqual(await page.evaluate(() => [document.getElementById('lbl-output-dir').textContent, document.getElementById('lbl-output-dir').title, app.jobOutputDir]),
    ['Out', '/media/disk/Out', '/media/disk/Out']);
  await page.click('.output-folder-controls .small-btn');
  await settle(page);
  assert.equal(await page.evaluate(() => window.__fake.dialogCalls[1].startFolder), '/media/disk/Out');
  assert.equal(await page.textContent('#lbl-output-dir'), '/media/disk/');
  await page.evaluate(() => app.setLanguage('zh'));
  assert.equal(await page.textContent('#lbl-output-dir'), '/media/disk/');
});

pageTest(shared, 'without loaded settings the row changes only the jobs\' folder; the label reads Default before', {
  table: { get_settings: { error: 'x' } },
  dialogAnswers: ['/tmp/only jobs'],
}, async ({ page }) => {
  assert.equal(await page.textContent('#lbl-output-dir'), 'Default');
  await page.evaluate(() => app.setLanguage('zh'));
  assert.equal(await page.textContent('#lbl-output-dir'), '默认');
  await page.evaluate(() => app.selectOutputDir());
  await settle(page);
  assert.equal(await page.evaluate(() => window.__fake.callsOf('save_settings').length), 0);
  assert.equal(await page.textContent('#lbl-output-dir'), 'only jobs');
});

pageTest(shared, 'Open Output Folder asks the back end and logs a failure', {
  table: { open_output_folder: { error: 'System error: Failed to open folder: no opener' } },
}, async ({ page, log }) => {
  await page.hover('.menu-item[data-menu="tools"] > span');
  await page.click('.menu-item[data-menu="tools"] .dropdown-item');
  await settle(page);
  assert.equal(await page.evaluate(() => window.__fake.callsOf('open_output_folder').length), 1);
  assert.equal(await waitForLog(log, '[error] Failed to open output folder: System error: Failed to open folder: no opener'), 1);
});
