// The fixed desktop layout at the window's smallest and usual sizes, both
// looks' tokens, and keyboard reach.
import assert from 'node:assert/strict';
import { useBrowser, pageTest, makeJob, settle } from '../support/harness.mjs';

const shared = useBrowser();

const SIZES = [
  { width: 1100, height: 700, basis: 0.38, min: 260, max: 480 },
  { width: 1280, height: 820, basis: 0.40, min: 280, max: 640 },
  { width: 1180, height: 760, basis: 0.38, min: 260, max: 480 },
  { width: 1181, height: 760, basis: 0.40, min: 280, max: 640 },
  { width: 1900, height: 1000, basis: 0.40, min: 280, max: 640 },
];

const manyJobs = () => Array.from({ length: 60 }, (_, i) => makeJob({ file_name: `clip-${i}.swf` }));

for (const size of SIZES) {
  pageTest(shared, `layout at ${size.width}x${size.height}: no page scroll, the list scrolls under its header`, {
    viewport: { width: size.width, height: size.height },
    table: { get_jobs: { value: manyJobs() } },
  }, async ({ page }) => {
    for (const tab of ['basic', 'advanced']) {
      await page.evaluate((t) => app.setSettingsTab(t), tab);
      const m = await page.evaluate(() => {
        const rect = (sel) => document.querySelector(sel).getBoundingClientRect();
        const doc = document.documentElement;
        return {
          scrollH: doc.scrollHeight, clientH: doc.clientHeight, scrollW: doc.scrollWidth, clientW: doc.clientWidth,
          bodyScroll: document.body.scrollHeight - document.body.clientHeight,
          progressBottom: rect('#overall-progress-bar').bottom,
          convertNow: rect('#btn-start-convert').bottom,
          outputRow: rect('#lbl-output-dir').bottom,
          listH: rect('#file-list-container').height,
          top: rect('.workspace-top').width,
          preview: rect('.panel-preview').width,
          bottomH: rect('.workspace-bottom').height,
        };
      });
      assert.ok(m.scrollH <= m.clientH && m.scrollW <= m.clientW, JSON.stringify(m));
      assert.equal(m.bodyScroll, 0);
      assert.ok(m.progressBottom <= size.height + 0.5, `progress bar in view: ${m.progressBottom}`);
      assert.ok(m.outputRow <= m.progressBottom, 'the output-folder row is in view');
      assert.ok(m.listH >= 60, `the list keeps room: ${m.listH}`);
      const expected = Math.min(size.max, Math.max(size.min, m.top * size.basis));
      assert.ok(Math.abs(m.preview - expected) <= 1, `preview ${m.preview} vs ${expected}`);
    }
    const heights = [];
    for (const tab of ['basic', 'advanced', 'basic']) {
      await page.evaluate((t) => app.setSettingsTab(t), tab);
      heights.push(await page.evaluate(() => [
        document.querySelector('.workspace-bottom').getBoundingClientRect().height,
        document.querySelector('#overall-progress-bar').getBoundingClientRect().top,
      ]));
    }
    assert.deepEqual(heights[1], heights[0]);
    assert.deepEqual(heights[2], heights[0]);
    // Only the list scrolls, and its header row stays in view.
    const scrolled = await page.evaluate(() => {
      const box = document.getElementById('file-list-container');
      box.scrollTop = 400;
      const head = document.querySelector('#file-table thead th').getBoundingClientRect();
      return { scrollTop: box.scrollTop, headTop: head.top, boxTop: box.getBoundingClientRect().top, pageY: window.scrollY };
    });
    assert.ok(scrolled.scrollTop > 0);
    assert.ok(Math.abs(scrolled.headTop - scrolled.boxTop) < 1, JSON.stringify(scrolled));
    assert.equal(scrolled.pageY, 0);
  });
}

pageTest(shared, 'the hidden tab panel keeps its place, invisible and not clickable', async ({ page }) => {
  const state = await page.evaluate(() => {
    const adv = document.getElementById('settings-tab-advanced');
    const s = getComputedStyle(adv);
    return { hidden: adv.hidden, visibility: s.visibility, pointer: s.pointerEvents, height: adv.getBoundingClientRect().height };
  });
  assert.deepEqual([state.hidden, state.visibility, state.pointer], [true, 'hidden', 'none']);
  assert.ok(state.height > 0);
});

pageTest(shared, 'a long file name is cut with an ellipsis at 200 pixels', {
  table: { get_jobs: { value: [makeJob({ file_name: 'a-very-long-file-name-'.repeat(10) + '.swf' })] } },
}, async ({ page }) => {
  const cell = await page.$eval('#file-list .col-name', (td) => ({
    width: td.getBoundingClientRect().width, scroll: td.scrollWidth, client: td.clientWidth,
    overflow: getComputedStyle(td).textOverflow, wrap: getComputedStyle(td).whiteSpace,
  }));
  assert.ok(cell.width <= 200.5, JSON.stringify(cell));
  assert.ok(cell.scroll > cell.client);
  assert.equal(cell.overflow, 'ellipsis');
  assert.equal(cell.wrap, 'nowrap');
});

const TOKENS = {
  '--bg-primary': ['#1e1e2e', '#ffffff'],
  '--bg-secondary': ['#252538', '#f5f5f5'],
  '--bg-tertiary': ['#2d2d44', '#ebebeb'],
  '--bg-hover': ['#35354f', '#e0e0e0'],
  '--text-primary': ['#e0e0f0', '#1a1a1a'],
  '--text-secondary': ['#a0a0c0', '#555555'],
  '--text-muted': ['#707090', '#888888'],
  '--accent': ['#6c6cf0', '#5c5ce0'],
  '--accent-hover': ['#7c7cff', '#6c6cf0'],
  '--accent-dim': ['#4a4ab0', '#4a4ab0'],
  '--success': ['#4caf50', '#4caf50'],
  '--warning': ['#ff9800', '#ff9800'],
  '--error': ['#f44336', '#f44336'],
  '--border': ['#3a3a55', '#d0d0d0'],
  '--border-light': ['#4a4a66', '#c0c0c0'],
  '--shadow': ['rgba(0, 0, 0, 0.3)', 'rgba(0, 0, 0, 0.12)'],
  '--radius': ['6px', '6px'],
  '--radius-sm': ['4px', '4px'],
};

pageTest(shared, 'both looks\' tokens, selection and status tints', {
  clock: true,
  table: { get_jobs: { value: [makeJob({ status: 'Pending' }), makeJob({ status: 'Running', progress: 5 }), makeJob({ status: 'Paused' })] } },
}, async ({ page }) => {
  for (const [look, index] of [['dark', 0], ['light', 1]]) {
    await page.evaluate((t) => app.setTheme(t), look);
    const values = await page.evaluate((names) => {
      const style = getComputedStyle(document.body);
      return Object.fromEntries(names.map((n) => [n, style.getPropertyValue(n).trim()]));
    }, Object.keys(TOKENS));
    for (const [name, pair] of Object.entries(TOKENS)) assert.equal(values[name], pair[index], `${look} ${name}`);
    const ids = await page.evaluate(() => app.jobs.map((j) => j.job_id));
    const rowBg = async (i) => {
      await page.evaluate((id) => { app.selectedJobId = id; app.renderJobList(); }, ids[i]);
      await page.mouse.move(5, 5);
      await page.waitForTimeout(150);
      return page.evaluate((n) => getComputedStyle(document.querySelectorAll('#file-list tr')[n]).backgroundColor, i);
    };
    assert.equal(await rowBg(0), 'rgb(74, 74, 176)');
    assert.equal(await rowBg(2), 'rgb(74, 74, 176)', 'a selected paused row shows the selection');
    assert.equal(await rowBg(1), look === 'dark' ? 'rgba(108, 108, 240, 0.1)' : 'rgba(92, 92, 224, 0.06)');
  }
});

pageTest(shared, 'keyboard: Tab reaches the toolbar, the checkboxes and only the active tab; Enter and Space work them', {
  table: { get_jobs: { value: [makeJob(), makeJob()] } },
}, async ({ page }) => {
  await page.evaluate(() => {
    window.__acted = [];
    ['addFiles', 'removeSelected', 'clearAll', 'startAll', 'toggleTheme', 'openSettings'].forEach((name) => {
      app[name] = () => window.__acted.push(name);
    });
  });
  const seen = [];
  for (let i = 0; i < 60; i += 1) {
    await page.keyboard.press('Tab');
    seen.push(await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return 'body';
      return el.id || el.getAttribute('data-i18n-title') || (el.closest('tr') ? 'row-check' : el.className);
    }));
  }
  for (const id of ['btn-add-files', 'toolbar.removeTitle', 'toolbar.clearTitle', 'btn-convert-all', 'btn-theme', 'toolbar.settingsTitle', 'check-all', 'row-check', 'tab-settings-basic', 'btn-start-convert']) {
    assert.ok(seen.includes(id), `${id} reached: ${seen.join(', ')}`);
  }
  assert.ok(!seen.includes('tab-settings-advanced'), 'the inactive tab is not in the Tab order');
  assert.ok(seen.indexOf('btn-add-files') < seen.indexOf('check-all'));

  await page.focus('#btn-add-files');
  await page.keyboard.press('Enter');
  await page.focus('#btn-theme');
  await page.keyboard.press('Space');
  await settle(page);
  assert.deepEqual(await page.evaluate(() => window.__acted), ['addFiles', 'toggleTheme']);

  await page.focus('#file-list tr:nth-child(1) .col-check input');
  await page.keyboard.press('Space');
  assert.equal(await page.evaluate(() => app.checkedJobs.size), 1);
  assert.equal(await page.evaluate(() => app.selectedJobId), null);
  await page.focus('#check-all');
  await page.keyboard.press('Space');
  assert.equal(await page.evaluate(() => app.checkedJobs.size), 2);

  await page.evaluate(() => app.setSettingsTab('advanced'));
  await page.focus('#tab-settings-advanced');
  await page.evaluate(() => app.setSettingsTab('advanced'));
  assert.equal(await page.$eval('#tab-settings-basic', (e) => e.tabIndex), -1);
  await page.evaluate(() => app.setSettingsTab('basic'));
  await page.focus('#tab-settings-basic');
  assert.equal(await page.$eval('#tab-settings-advanced', (e) => [e.tabIndex, e.getAttribute('aria-selected')]).then((v) => v.join()), '-1,false');
});

pageTest(shared, 'the stored settings tab opens again; any other stored text opens Basic', {
  storage: { settingsTab: 'advanced' },
}, async ({ page }) => {
  const state = await page.evaluate(() => ({
    adv: [document.getElementById('tab-settings-advanced').classList.contains('is-active'),
      document.getElementById('tab-settings-advanced').getAttribute('aria-selected'),
      document.getElementById('tab-settings-advanced').tabIndex],
    basicHidden: document.getElementById('settings-tab-basic').hidden,
  }));
  assert.deepEqual(state, { adv: [true, 'true', 0], basicHidden: true });
  await page.keyboard.press('Tab');
  await page.click('#tab-settings-basic');
  assert.equal(await page.evaluate(() => window.localStorage.getItem('settingsTab')), 'basic');
  await page.evaluate(() => window.localStorage.setItem('settingsTab', 'ADVANCED'));
  await page.reload();
  await page.waitForFunction(() => window.__fake && window.__fake.callsOf('get_jobs').length > 0);
  assert.equal(await page.evaluate(() => document.getElementById('settings-tab-basic').hidden), false);
});
