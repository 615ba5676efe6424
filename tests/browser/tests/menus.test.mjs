// Menu bar, toolbar, themes and dialogs.
import assert from 'node:assert/strict';
import { useBrowser, pageTest, settle } from '../support/harness.mjs';

const shared = useBrowser();

const isLight = (page) => page.evaluate(() => document.body.classList.contains('light-theme'));
const themeChecks = (page) => page.$$eval('.theme-option.checked', (e) => e.map((x) => x.dataset.theme));
const displayOf = (page, sel) => page.$eval(sel, (e) => getComputedStyle(e).display);

async function clickMenuItem(page, menu, label, submenu) {
  await page.hover(`.menu-item[data-menu="${menu}"] > span`);
  if (submenu) await page.hover(`.menu-item[data-menu="${menu}"] .submenu-parent:has-text("${submenu}")`);
  await page.click(`.menu-item[data-menu="${menu}"] .dropdown-item:text-is("${label}")`);
}

pageTest(shared, 'the stored theme applies after start-up and survives a reload', {
  storage: { theme: 'dark' },
  table: { take_pending_ui_locale: { deferred: true } },
  waitForStart: false,
}, async ({ page }) => {
  await page.waitForFunction(() => window.__fake && window.__fake.pendingCount('take_pending_ui_locale') === 1);
  assert.equal(await isLight(page), true, 'the markup starts light');
  await page.evaluate(() => window.__fake.settle('take_pending_ui_locale', { value: null }));
  await page.waitForFunction(() => window.__fake.callsOf('get_jobs').length > 0);
  assert.equal(await isLight(page), false);
  assert.deepEqual(await themeChecks(page), ['dark']);
  await clickMenuItem(page, 'settings', 'Light', 'Theme');
  assert.equal(await isLight(page), true);
  assert.deepEqual(await themeChecks(page), ['light']);
  assert.equal(await page.evaluate(() => window.localStorage.getItem('theme')), 'light');
  await page.evaluate(() => window.__fake.persist('take_pending_ui_locale', { value: null }));
  await page.reload();
  await page.waitForFunction(() => window.__fake && window.__fake.callsOf('get_jobs').length > 0);
  assert.equal(await isLight(page), true);
  await page.click('#btn-theme');
  assert.equal(await isLight(page), false);
  await page.reload();
  await page.waitForFunction(() => window.__fake && window.__fake.callsOf('get_jobs').length > 0);
  assert.equal(await isLight(page), false);
  assert.deepEqual(await themeChecks(page), ['dark']);
});

pageTest(shared, 'a stored "blue" gives the dark look without a check mark; Theme then picks dark', {
  storage: { theme: 'blue' },
}, async ({ page }) => {
  assert.equal(await isLight(page), false);
  assert.deepEqual(await themeChecks(page), []);
  await page.click('#btn-theme');
  assert.equal(await isLight(page), false);
  assert.deepEqual(await themeChecks(page), ['dark']);
  assert.equal(await page.evaluate(() => window.localStorage.getItem('theme')), 'dark');
  await page.evaluate(() => app.setTheme('purple'));
  assert.equal(await page.evaluate(() => app.currentTheme), 'dark');
  await clickMenuItem(page, 'settings', 'Light', 'Theme');
  assert.equal(await isLight(page), true);
});

pageTest(shared, 'menus open on hover; a flyout opens only on its entry; a click leaves the menu open', async ({ page }) => {
  const dropdown = '.menu-item[data-menu="settings"] > .dropdown';
  const flyout = '.menu-item[data-menu="settings"] .submenu-flyout';
  assert.equal(await displayOf(page, dropdown), 'none');
  await page.click('.menu-item[data-menu="settings"] > span');
  await page.mouse.move(640, 400);
  assert.equal(await displayOf(page, dropdown), 'none', 'a click on a title opens nothing by itself');
  await page.hover('.menu-item[data-menu="settings"] > span');
  assert.equal(await displayOf(page, dropdown), 'block');
  assert.equal(await displayOf(page, flyout), 'none');
  await page.hover('.menu-item[data-menu="settings"] .dropdown-item:text-is("Preferences...")');
  assert.equal(await displayOf(page, flyout), 'none');
  await page.hover('.menu-item[data-menu="settings"] .submenu-parent');
  assert.equal(await displayOf(page, flyout), 'block');
  await page.click('.theme-option[data-theme="dark"]');
  assert.equal(await displayOf(page, dropdown), 'block');
  assert.deepEqual(await themeChecks(page), ['dark']);
  const box = await page.$eval(dropdown, (e) => { const r = e.getBoundingClientRect(); return { w: r.width, z: getComputedStyle(e).zIndex }; });
  assert.ok(box.w >= 180);
  assert.equal(box.z, '1000');
  await page.mouse.move(640, 400);
  assert.equal(await displayOf(page, dropdown), 'none');
  // Other menus' flyouts stay shut too.
  await page.hover('.menu-item[data-menu="help"] > span');
  assert.equal(await displayOf(page, '.menu-item[data-menu="help"] .submenu-flyout'), 'none');
  await page.hover('.menu-item[data-menu="help"] .submenu-parent');
  assert.equal(await displayOf(page, '.menu-item[data-menu="help"] .submenu-flyout'), 'block');
});

pageTest(shared, 'dialogs: backdrop clicks and keys leave them open; their own buttons close them', async ({ page }) => {
  for (const id of ['modal-help', 'modal-about', 'modal-settings', 'modal-url']) {
    await page.evaluate((m) => app.showModal(m), id);
    assert.equal(await displayOf(page, '#' + id), 'flex');
    await page.mouse.click(5, 790);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Enter');
    assert.equal(await displayOf(page, '#' + id), 'flex', id);
    const z = await page.$eval('#' + id, (e) => Number(getComputedStyle(e).zIndex));
    assert.ok(z > 1000, 'above the menus');
    await page.click(`#${id} .modal-close`);
    assert.equal(await displayOf(page, '#' + id), 'none', id);
  }
  await clickMenuItem(page, 'help', 'User Guide');
  assert.equal(await displayOf(page, '#modal-help'), 'flex');
  await page.click('#modal-help .modal-footer .action-btn');
  assert.equal(await displayOf(page, '#modal-help'), 'none');
  const backdrops = [];
  for (const light of [false, true]) {
    await page.evaluate((l) => app.setTheme(l ? 'light' : 'dark'), light);
    backdrops.push(await page.$eval('#modal-help', (e) => getComputedStyle(e).backgroundColor));
  }
  assert.deepEqual(backdrops, ['rgba(0, 0, 0, 0.6)', 'rgba(0, 0, 0, 0.35)']);
});

const ACTIONS = [
  'addFiles', 'addFolder', 'addFromUrl', 'removeSelected', 'clearAll', 'exit',
  'startAll', 'pauseSelected', 'resumeSelected', 'cancelSelected', 'openOutputFolder',
  'openSettings', 'setTheme', 'setLanguage', 'showHelp', 'visitWebsite', 'showAbout',
  'toggleTheme', 'startSelected', 'setSettingsTab',
];

async function spyOnActions(page) {
  await page.evaluate((names) => {
    window.__acted = [];
    names.forEach((name) => {
      app[name] = (...args) => { window.__acted.push([name, ...args.map((a) => (typeof a === 'string' ? a : typeof a))]); };
    });
  }, ACTIONS);
}

pageTest(shared, 'each toolbar button and menu item calls its method', async ({ page }) => {
  await spyOnActions(page);
  const toolbar = ['#btn-add-files', '.tool-btn[data-i18n-title="toolbar.removeTitle"]', '.tool-btn[data-i18n-title="toolbar.clearTitle"]',
    '#btn-convert-all', '#btn-theme', '.tool-btn[data-i18n-title="toolbar.settingsTitle"]', '#btn-start-convert', '.empty-add-btn'];
  for (const sel of toolbar) await page.click(sel);
  const menus = [
    ['file', 'Add SWF Files...'], ['file', 'Add Folder...'], ['file', 'Add from URL...'], ['file', 'Remove Selected'],
    ['file', 'Clear All'], ['file', 'Exit'], ['convert', 'Convert All'], ['convert', 'Pause'], ['convert', 'Resume'],
    ['convert', 'Cancel'], ['tools', 'Open Output Folder'], ['settings', 'Preferences...'],
    ['settings', 'Dark', 'Theme'], ['settings', 'Light', 'Theme'], ['help', 'English', 'Language'], ['help', '中文', 'Language'],
    ['help', 'User Guide'], ['help', 'Visit Website'], ['help', 'About'],
  ];
  for (const [menu, label, sub] of menus) {
    await clickMenuItem(page, menu, label, sub);
    await page.mouse.move(640, 420);
  }
  await page.click('#tab-settings-advanced');
  await page.click('#tab-settings-basic');
  await settle(page);
  assert.deepEqual(await page.evaluate(() => window.__acted), [
    ['addFiles'], ['removeSelected'], ['clearAll'], ['startAll'], ['toggleTheme'], ['openSettings'], ['startSelected'], ['addFiles'],
    ['addFiles'], ['addFolder'], ['addFromUrl'], ['removeSelected'], ['clearAll'], ['exit'], ['startAll'], ['pauseSelected'],
    ['resumeSelected'], ['cancelSelected'], ['openOutputFolder'], ['openSettings'], ['setTheme', 'dark'], ['setTheme', 'light'],
    ['setLanguage', 'en'], ['setLanguage', 'zh'], ['showHelp'], ['visitWebsite'], ['showAbout'],
    ['setSettingsTab', 'advanced'], ['setSettingsTab', 'basic'],
  ]);
  // The Help menu's order: Language, User Guide before Visit Website, About.
  const helpItems = await page.$$eval('.menu-item[data-menu="help"] > .dropdown > .dropdown-item, .menu-item[data-menu="help"] > .dropdown > .dropdown-submenu > .submenu-parent',
    (e) => e.map((x) => x.getAttribute('data-i18n') || x.querySelector('[data-i18n]').getAttribute('data-i18n')));
  assert.deepEqual(helpItems, ['menu.help.language', 'menu.help.userGuide', 'menu.help.visitWebsite', 'menu.help.about']);
});

pageTest(shared, 'Visit Website uses the shell\'s link opener', async ({ page }) => {
  await clickMenuItem(page, 'help', 'Visit Website');
  await settle(page);
  const got = await page.evaluate(() => [window.__fake.links, window.__fake.windowOpens]);
  assert.equal(got[0].length, 1);
  assert.match(got[0][0], /^https:\/\/[a-z.]*example\.com\//);
  assert.deepEqual(got[1], []);
});

for (const [name, options] of [['without the shell\'s link opener', { noOpenLink: true }], ['when the link opener fails', { openLinkFails: true }]]) {
  pageTest(shared, `Visit Website falls back to window.open ${name}`, options, async ({ page }) => {
    await clickMenuItem(page, 'help', 'Visit Website');
    await settle(page);
    const opens = await page.evaluate(() => window.__fake.windowOpens);
    assert.equal(opens.length, 1);
    assert.match(opens[0].url, /^https:\/\/[a-z.]*example\.com\//);
    assert.equal(opens[0].target, '_blank');
    assert.equal(opens[0].features, 'noopener,noreferrer');
  });
}

pageTest(shared, 'Exit closes the window and sends no command', async ({ page }) => {
  const before = await page.evaluate(() => window.__fake.calls.length);
  await clickMenuItem(page, 'file', 'Exit');
  await settle(page);
  assert.equal(await page.evaluate(() => window.__fake.closed), 1);
  const calls = await page.evaluate((n) => window.__fake.calls.slice(n).map((c) => c.name).filter((c) => c !== 'get_jobs'), before);
  assert.deepEqual(calls, []);
});

pageTest(shared, 'About shows the version the update check reports and starts no second check while one runs', {
  table: { check_app_update_cmd: { deferred: true } },
}, async ({ page }) => {
  await clickMenuItem(page, 'help', 'About');
  assert.equal(await displayOf(page, '#modal-about'), 'flex');
  assert.equal(await page.textContent('#about-current-version'), '1.0.0');
  assert.equal(await page.evaluate(() => window.__fake.callsOf('check_app_update_cmd').length), 1);
  await page.evaluate(() => window.__fake.settle('check_app_update_cmd', {
    value: { currentVersion: '1.0.1', latestVersion: '1.0.1', updateAvailable: false, downloadUrl: '', installerName: '' },
  }));
  await settle(page);
  assert.equal(await page.textContent('#about-current-version'), '1.0.1');
  await page.click('#modal-about .modal-close');
  await page.evaluate(() => app.showAbout());
  assert.equal(await page.evaluate(() => window.__fake.callsOf('check_app_update_cmd').length), 2);
});
