// Shared set-up of the browser tests: one headless Debian chromium per test
// file (fresh profile, background networking off), one context per test, the
// fake shell installed before the page loads, and on failure a screenshot and
// the page's console log in the build folder.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';
import { test, before, after } from 'node:test';
import { startStaticServer } from './static_server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const REPO_ROOT = path.resolve(here, '../../..');
export const UI_ROOT = path.join(REPO_ROOT, 'ui');
export const ARTIFACT_DIR = path.join(REPO_ROOT, 'build', 'browser-tests');
const CLOCK_START = Date.UTC(2026, 0, 1);
// Generous limits: the suite also runs on machines busy with parallel builds.
const TEST_TIMEOUT_MS = 600000;
const LAUNCH_TIMEOUT_MS = 600000;
const ACTION_TIMEOUT_MS = 120000;
const FAKE_SHELL_SOURCE = fs.readFileSync(path.join(here, 'fake_shell.js'), 'utf8');

function chromiumPath() {
  if (process.env.VORLUX_CHROMIUM) return process.env.VORLUX_CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  } catch (_) {
    return '/usr/bin/chromium';
  }
}

export const CHROMIUM_ARGS = [
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-default-apps',
  '--disable-sync',
  '--no-first-run',
  '--autoplay-policy=no-user-gesture-required',
  '--mute-audio',
];

export async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: CHROMIUM_ARGS,
    timeout: LAUNCH_TIMEOUT_MS,
  });
}

// One browser and one static server for the whole test file.
export function useBrowser(serverOptions) {
  const shared = {};
  before(async () => {
    shared.browser = await launchBrowser();
    shared.server = await startStaticServer(UI_ROOT, serverOptions || {});
  }, { timeout: LAUNCH_TIMEOUT_MS });
  after(async () => {
    if (shared.browser) await shared.browser.close();
    if (shared.server) await shared.server.close();
  });
  return shared;
}

function safeName(name) {
  return name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 120);
}

// Opens the page with the fake shell. options: table, dialogAnswers, storage,
// throwingStorage, noOpenLink, openLinkFails, viewport, clock (false: real
// timers instead of Playwright's clock, installed before loading), beforeLoad(page).
export async function openPage(shared, options = {}) {
  const { context, page, log } = await newLoggedPage(shared.browser, options);
  const fakeOptions = {
    table: options.table || {},
    dialogAnswers: options.dialogAnswers || [],
    storage: options.storage || null,
    throwingStorage: !!options.throwingStorage,
    noOpenLink: !!options.noOpenLink,
    openLinkFails: !!options.openLinkFails,
  };
  await page.addInitScript({ content: `${FAKE_SHELL_SOURCE}\ninstallFakeShell(${JSON.stringify(fakeOptions)});` });
  if (options.clock !== false) {
    // Time stands still; tests move it with page.clock.runFor.
    await page.clock.install({ time: CLOCK_START });
    await page.clock.pauseAt(CLOCK_START + 1000);
  }
  if (options.beforeLoad) await options.beforeLoad(page);
  await page.goto(shared.server.url + (options.query || ''));
  if (options.waitForStart !== false) await waitForStart(page);
  return { context, page, log };
}

// A fresh context and page (options.viewport, options.locale) whose console
// lines and page errors are collected in `log`.
export async function newLoggedPage(browser, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport || { width: 1280, height: 820 },
    locale: options.locale || 'en-US',
  });
  context.setDefaultTimeout(ACTION_TIMEOUT_MS);
  const page = await context.newPage();
  const log = [];
  page.on('console', (msg) => log.push(`[${msg.type()}] ${msg.text()}`));
  page.on('pageerror', (err) => log.push(`[pageerror] ${err.message}`));
  return { context, page, log };
}

// After a failure: a screenshot and the console log in the build folder.
export async function saveFailure(name, opened) {
  fs.mkdirSync(ARTIFACT_DIR, { recursive: true });
  const base = path.join(ARTIFACT_DIR, safeName(name));
  try {
    await opened.page.screenshot({ path: base + '.png' });
  } catch (_) {
    // The page may be gone.
  }
  fs.writeFileSync(base + '.log', opened.log.join('\n') + '\n');
}

// The start-up sequence has reached its first poll.
export async function waitForStart(page) {
  await page.waitForFunction(() => window.__fake && window.__fake.callsOf('get_jobs').length > 0);
  await settle(page);
}

// Lets pending promise callbacks run (a few macrotask turns).
export async function settle(page) {
  await page.evaluate(() => new Promise((resolve) => {
    let turns = 0;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      turns += 1;
      if (turns >= 5) resolve();
      else channel.port2.postMessage(null);
    };
    channel.port2.postMessage(null);
  }));
}

// A test with its own page: on failure a screenshot and the console log go to
// the build folder, then the failure is passed on.
export function pageTest(shared, name, options, body) {
  test(name, { timeout: TEST_TIMEOUT_MS }, async () => {
    const opened = await openPage(shared, typeof options === 'function' ? {} : options);
    try {
      await (typeof options === 'function' ? options : body)(opened);
    } catch (err) {
      await saveFailure(name, opened);
      throw err;
    } finally {
      await opened.context.close();
    }
  });
}

// A JobSummary as the back end sends it, with overrides.
let jobCounter = 0;
export function makeJob(overrides = {}) {
  jobCounter += 1;
  const hex = jobCounter.toString(16).padStart(12, '0');
  return Object.assign({
    job_id: `0000aaaa-bbbb-4ccc-8ddd-${hex}`,
    file_name: `movie${jobCounter}.swf`,
    file_size: 2048,
    width: 550,
    height: 400,
    fps: 24,
    status: 'Pending',
    progress: 0,
    current_frame: 0,
    total_frames: 120,
    error: null,
    output_path: null,
    compat_score: 90,
    is_convertible: true,
    content_type: 'Timeline Animation',
    compat_summary: 'Plain timeline animation',
  }, overrides);
}

// Console messages reach the test a little after the page wrote them: waits
// until `count` lines of the log match.
export async function waitForLog(log, pattern, count = 1, timeoutMs = 30000) {
  const matches = () => log.filter((line) => (pattern instanceof RegExp ? pattern.test(line) : line.includes(pattern))).length;
  const deadline = Date.now() + timeoutMs;
  while (matches() < count && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  return matches();
}
