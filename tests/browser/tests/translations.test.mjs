// Text tables, placeholder filling, start-up language seeding and the
// language switch.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { useBrowser, pageTest, makeJob, UI_ROOT, waitForLog } from '../support/harness.mjs';

const EXPECTED = JSON.parse(fs.readFileSync(new URL('../data/text_tables.json', import.meta.url), 'utf8'));

function loadTables() {
  const context = { window: { localStorage: { getItem: () => null, setItem: () => {} } }, document: {} };
  vm.createContext(context);
  vm.runInContext(`${fs.readFileSync(path.join(UI_ROOT, 'i18n.js'), 'utf8')}
    this.tables = I18N_STRINGS; this.map = CONTENT_TYPE_MAP; this.fill = fillPlaceholders;`, context);
  return context;
}

const { tables, map, fill } = loadTables();
const placeholders = (text) => (text.match(/\{[a-z]+\}/gi) || []).sort();

test('both tables hold the same keys in the same order, equal to the key list', () => {
  assert.deepEqual(Object.keys(tables.en), EXPECTED.keys);
  assert.deepEqual(Object.keys(tables.zh), EXPECTED.keys);
  for (const key of EXPECTED.keys) {
    assert.equal(typeof tables.en[key], 'string', key);
    assert.ok(tables.zh[key].length > 0, key);
  }
});

test('each Chinese text has its English text\'s placeholders', () => {
  for (const key of EXPECTED.keys) {
    assert.deepEqual(placeholders(tables.zh[key]), placeholders(tables.en[key]), key);
  }
});

test('the given texts match in both languages', () => {
  for (const [key, [en, zh]] of Object.entries(EXPECTED.given)) {
    assert.equal(tables.en[key], en, key);
    assert.equal(tables.zh[key], zh, key);
  }
  assert.equal(tables.en['help.quickStart.body'].split('\n').length, 3);
  assert.equal(tables.zh['help.quickStart.body'].split('\n').length, 3);
});

test('every key the markup and the script name is in the tables', () => {
  const html = fs.readFileSync(path.join(UI_ROOT, 'index.html'), 'utf8');
  const script = ['app.js'].concat(fs.readdirSync(path.join(UI_ROOT, 'page')).map((f) => path.join('page', f)))
    .map((f) => fs.readFileSync(path.join(UI_ROOT, f), 'utf8')).join('\n');
  const markupKeys = [...html.matchAll(/data-i18n(?:-title|-placeholder)?="([^"]+)"/g)].map((m) => m[1]);
  const scriptKeys = [...script.matchAll(/\bt\(\s*'([^']+)'/g)].map((m) => m[1]);
  assert.ok(markupKeys.length > 150, `found ${markupKeys.length} markup keys`);
  assert.ok(scriptKeys.length > 10, `found ${scriptKeys.length} script keys`);
  for (const key of markupKeys.concat(scriptKeys)) assert.ok(key in tables.en, key);
  for (const key of Object.values(map)) assert.ok(key in tables.en, key);
});

test('placeholders are filled literally, every occurrence, in one pass', () => {
  const cases = [
    ['Paused {progress}%', { progress: 45 }, 'Paused 45%'],
    ['{a}-{a}', { a: '$$' }, '$$-$$'],
    ['x{a}y', { a: '$&' }, 'x$&y'],
    ['x{a}y', { a: '$1$\'$`' }, 'x$1$\'$`y'],
    ['{completed}/{total}', { completed: '{total}', total: 3 }, '{total}/3'],
    ['{a} {b}', { a: 1 }, '1 {b}'],
    ['{{a}}', { a: 2 }, '{2}'],
    ['no placeholder', { a: 1 }, 'no placeholder'],
    ['{a}', {}, '{a}'],
  ];
  for (const [template, values, expected] of cases) assert.equal(fill(template, values), expected, template);
});

const shared = useBrowser();

async function storedLocale(page) {
  return page.evaluate(() => window.localStorage.getItem('locale'));
}

pageTest(shared, 'a pending installer choice wins over a stored one and is stored', {
  table: { take_pending_ui_locale: { sequence: [{ value: 'zh' }, { value: null }] } },
  storage: { locale: 'en' },
}, async ({ page }) => {
  assert.equal(await page.evaluate(() => i18n.locale), 'zh');
  assert.equal(await storedLocale(page), 'zh');
  assert.equal(await page.textContent('[data-menu="file"] > span'), '文件');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN');
  assert.equal(await page.evaluate(() => window.__fake.callsOf('get_preferred_locale').length), 0);
  await page.reload();
  await page.waitForFunction(() => window.__fake && window.__fake.callsOf('get_jobs').length > 0);
  assert.equal(await page.evaluate(() => i18n.locale), 'zh');
  assert.equal(await page.evaluate(() => window.__fake.callsOf('get_preferred_locale').length), 0);
});

pageTest(shared, 'no stored language: the system language decides and is stored', {
  table: { get_preferred_locale: { value: 'zh' } },
}, async ({ page }) => {
  assert.equal(await page.evaluate(() => i18n.locale), 'zh');
  assert.equal(await storedLocale(page), 'zh');
  assert.equal(await page.textContent('#file-count'), '0 个文件');
  assert.equal(await page.evaluate(() => i18n.seeded), true);
});

pageTest(shared, 'a stored language is used without asking the system', {
  storage: { locale: 'zh' },
  table: { get_preferred_locale: { value: 'en' } },
}, async ({ page }) => {
  assert.equal(await page.evaluate(() => i18n.locale), 'zh');
  assert.equal(await page.evaluate(() => window.__fake.callsOf('get_preferred_locale').length), 0);
});

pageTest(shared, 'a stored value other than en and zh is ignored', {
  storage: { locale: 'fr' },
  table: { get_preferred_locale: { value: 'zh' } },
}, async ({ page }) => {
  assert.equal(await page.evaluate(() => i18n.locale), 'zh');
  assert.equal(await storedLocale(page), 'zh');
});

pageTest(shared, 'both locale commands failing: English, nothing stored, warnings logged', {
  table: { take_pending_ui_locale: { error: 'boom1' }, get_preferred_locale: { error: 'boom2' } },
}, async ({ page, log }) => {
  assert.equal(await page.evaluate(() => i18n.locale), 'en');
  assert.equal(await storedLocale(page), null);
  assert.equal(await page.evaluate(() => i18n.seeded), true);
  assert.equal(await waitForLog(log, '[warning] take_pending_ui_locale failed: boom1'), 1, log.join('\n'));
  assert.equal(await waitForLog(log, '[warning] get_preferred_locale failed: boom2'), 1, log.join('\n'));
  // The table's texts replaced the markup's own.
  assert.equal(await page.textContent('[for="sel-fps"]'), 'FPS:');
  assert.equal(await page.getAttribute('#btn-play', 'title'), 'Play');
});

pageTest(shared, 'local storage that throws counts as nothing stored; the page still starts', {
  throwingStorage: true,
  table: { get_jobs: { value: [makeJob()] } },
}, async ({ page, log }) => {
  assert.equal(await page.evaluate(() => i18n.locale), 'en');
  assert.equal(await page.textContent('#file-count'), '1 file');
  assert.equal(await page.evaluate(() => document.body.classList.contains('light-theme')), true);
  await page.evaluate(() => app.setTheme('dark'));
  await page.evaluate(() => app.setLanguage('zh'));
  await page.evaluate(() => app.setSettingsTab('advanced'));
  assert.equal(await page.evaluate(() => document.body.classList.contains('light-theme')), false);
  assert.equal(await page.textContent('#file-count'), '1 个文件');
  assert.ok(!log.some((l) => l.startsWith('[pageerror]')), log.join('\n'));
});

pageTest(shared, 'lookups: fallbacks, statuses, content types and counts', async ({ page }) => {
  const got = await page.evaluate(() => {
    const out = {};
    out.missing = i18n.t('no.such.key');
    delete I18N_STRINGS.zh['toolbar.add'];
    i18n.locale = 'zh';
    out.fallback = i18n.t('toolbar.add');
    out.paused = i18n.t('progress.paused', { progress: 45 });
    out.type = i18n.contentType('Timeline Animation');
    out.unlisted = i18n.contentType('Brand New Kind');
    out.empty = i18n.contentType('');
    out.none = i18n.contentType(null);
    out.status = i18n.status('Running');
    out.unknownStatus = i18n.status('Exploded');
    out.counts = [0, 1, 2].map((n) => i18n.fileCount(n));
    i18n.locale = 'en';
    out.countsEn = [0, 1, 2].map((n) => i18n.fileCount(n));
    out.emptyEn = i18n.contentType(undefined);
    return out;
  });
  assert.deepEqual(got, {
    missing: 'no.such.key',
    fallback: 'Add Files',
    paused: '已暂停 45%',
    type: '时间轴动画',
    unlisted: 'Brand New Kind',
    empty: '未知',
    none: '未知',
    status: '转换中',
    unknownStatus: 'Exploded',
    counts: ['0 个文件', '1 个文件', '2 个文件'],
    countsEn: ['0 files', '1 file', '2 files'],
    emptyEn: 'Unknown',
  });
});

pageTest(shared, 'switching the language redraws the script\'s texts and keeps its state', {
  table: { get_jobs: { value: [makeJob({ status: 'Running', progress: 30 }), makeJob({ status: 'Paused', progress: 45 })] } },
}, async ({ page }) => {
  await page.evaluate(() => { app.watermarkPath = '/home/u/pics/logo.png'; app.currentTheme = 'dark'; });
  await page.evaluate(() => app.setLanguage('zh'));
  assert.equal(await page.evaluate(() => window.localStorage.getItem('locale')), 'zh');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN');
  assert.equal(await page.title(), 'Mirel SWF to Video Converter');
  assert.equal(await page.textContent('#file-count'), '2 个文件');
  assert.deepEqual(await page.$$eval('#file-list .status-badge', (e) => e.map((x) => x.textContent)), ['转换中', '已暂停']);
  assert.equal(await page.textContent('#file-list tr:nth-child(2) .mini-progress-text'), '已暂停 45%');
  assert.equal(await page.textContent('#overall-status'), '正在转换... 已完成 0/2');
  assert.equal(await page.textContent('#lbl-watermark'), 'logo.png');
  assert.deepEqual(await page.$$eval('.lang-option.checked', (e) => e.map((x) => x.dataset.lang)), ['zh']);
  assert.deepEqual(await page.$$eval('.theme-option.checked', (e) => e.map((x) => x.dataset.theme)), ['dark']);
  assert.equal(await page.getAttribute('#btn-add-files', 'title'), '添加 SWF 文件');
  assert.equal(await page.getAttribute('#inp-start-frame', 'placeholder'), '起始');
  // The multiline paragraph keeps its lines as text and line breaks.
  const quick = await page.$eval('[data-i18n="help.quickStart.body"]', (p) => ({
    brs: p.querySelectorAll('br').length, text: p.textContent, children: p.children.length,
  }));
  assert.deepEqual(quick, { brs: 2, children: 2, text: '1. 点击“添加”或将 SWF 文件拖入文件列表。2. 选择文件并在下方调整输出设置。3. 点击“立即转换”或在菜单中使用“全部转换”。' });
  // Labels of the markup keep their icons and checkboxes.
  assert.equal(await page.$$eval('.tool-btn svg', (e) => e.length), 6);
  assert.equal(await page.$$eval('.checkbox-label input[type="checkbox"]', (e) => e.length), 3);
  // Loading text follows the switch while a load is under way.
  await page.evaluate(() => {
    app.previewLoading = true;
    document.getElementById('preview-placeholder-text').textContent = i18n.t('preview.loading');
    app.setLanguage('en');
  });
  assert.equal(await page.textContent('#preview-placeholder-text'), 'Loading preview...');
  await page.evaluate(() => { app.watermarkPath = null; app.previewLoading = false; app.setLanguage('zh'); });
  assert.equal(await page.textContent('#lbl-watermark'), '无');
  assert.equal(await page.textContent('#preview-placeholder-text'), '选择文件以预览');
  // Any other value changes nothing.
  await page.evaluate(() => app.setLanguage('de'));
  assert.equal(await page.evaluate(() => [i18n.locale, window.localStorage.getItem('locale')]).then((v) => v.join()), 'zh,zh');
});
