// End-to-end set-up: the real back end (vorlux-test-server from the build
// folder in VORLUX_BUILD_DIR) on 127.0.0.1 with its own temporary HOME and
// XDG folders, the page loaded from it in Debian's chromium on real timers,
// and the fixture movies made by vorlux-page-fixtures. Without a build
// folder the tests of a file are skipped with the reason.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { test, before, after } from 'node:test';
import { launchBrowser, newLoggedPage, saveFailure } from './harness.mjs';

const BUILD_DIR = process.env.VORLUX_BUILD_DIR || '';
const SERVER = path.join(BUILD_DIR, 'tools', 'vorlux-test-server');
const FIXTURE_TOOL = path.join(BUILD_DIR, 'tests', 'vorlux-page-fixtures');
const TEST_TIMEOUT_MS = 600000;
// How long a condition on the real back end may take: conversions of the
// fixtures take seconds, but the machine may be busy.
export const WAIT_MS = 240000;

export const skipReason = !BUILD_DIR
  ? 'VORLUX_BUILD_DIR is not set (the end-to-end tests need the built back end)'
  : !fs.existsSync(SERVER) || !fs.existsSync(FIXTURE_TOOL)
    ? `no vorlux-test-server or vorlux-page-fixtures under ${BUILD_DIR}`
    : null;

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A running back end. home: its HOME; env: extra environment (LANG...).
export async function startBackend(options = {}) {
  const home = options.home || tempDir('vorlux-e2e-home-');
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    LANG: 'C.UTF-8',
    ...(options.env || {}),
  };
  const child = spawn(SERVER, [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const ready = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) resolve(JSON.parse(out.slice(0, nl)));
    });
    child.on('exit', (code) => reject(new Error(`vorlux-test-server ended (${code}): ${stderr}`)));
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const backend = {
    url: ready.url,
    home,
    env,
    settingsFile: path.join(env.XDG_CONFIG_HOME, 'vorlux', 'vorlux.json'),
    outputDir: path.join(home, 'Videos', 'MirelVorluxConverter'),
    async post(name, body) {
      const r = await fetch(ready.url + name, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      });
      return r.json();
    },
    // A command as the page sends it; resolves with its value, rejects
    // with the back end's text.
    async call(name, args = {}) {
      const envelope = await this.post('__call', { name, args });
      if (!envelope.ok) throw new Error(envelope.error);
      return envelope.value;
    },
    dialogAnswers(answers) { return this.post('__control/dialog', { answers }); },
    emit(event, payload) { return this.post('__control/emit', { event, payload }); },
    async state() { return (await fetch(ready.url + '__control/state')).json(); },
    async stop() {
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 20000);
      await exited;
      clearTimeout(timer);
      if (!options.home && !options.keepHome) fs.rmSync(home, { recursive: true, force: true });
    },
  };
  return backend;
}

// One browser and the fixture folder for a test file.
export function useEndToEnd() {
  const shared = {};
  before(async () => {
    if (skipReason) return;
    shared.browser = await launchBrowser();
    shared.fixtures = tempDir('vorlux-e2e-movies-');
    execFileSync(FIXTURE_TOOL, [shared.fixtures]);
  }, { timeout: TEST_TIMEOUT_MS });
  after(async () => {
    if (shared.browser) await shared.browser.close();
    if (shared.fixtures) fs.rmSync(shared.fixtures, { recursive: true, force: true });
  });
  shared.movie = (name) => path.join(shared.fixtures, name);
  return shared;
}

// Opens the page of a back end in a fresh context; waits for the first
// poll's answer to be drawn.
export async function openBackendPage(shared, backend, options = {}) {
  const { context, page, log } = await newLoggedPage(shared.browser, options);
  await page.goto(backend.url + 'index.html');
  await page.waitForFunction(() => typeof app === 'object' && app.settings !== null, null, { timeout: WAIT_MS });
  return { context, page, log };
}

// A test with its own back end and page; options.backend goes to
// startBackend. On failure a screenshot and the console log land in the
// build folder.
export function backendTest(shared, name, options, body) {
  if (typeof options === 'function') {
    body = options;
    options = {};
  }
  test(name, { timeout: TEST_TIMEOUT_MS, skip: skipReason || false }, async () => {
    const backend = await startBackend(options.backend || {});
    let opened;
    try {
      opened = await openBackendPage(shared, backend, options);
      await body({ ...opened, backend });
    } catch (err) {
      if (opened) await saveFailure('e2e_' + name, opened);
      throw err;
    } finally {
      if (opened) await opened.context.close();
      await backend.stop();
    }
  });
}

// Waits for a condition on the page (a function run in the page, with arg).
export function until(page, fn, arg) {
  return page.waitForFunction(fn, arg, { timeout: WAIT_MS, polling: 100 });
}

// Adds movies through the open dialog (the next scripted answer) and waits
// until they are listed and the first one's preview is drawn.
export async function addByDialog(page, backend, paths) {
  await backend.dialogAnswers([paths]);
  await page.click('#btn-add-files');
  await until(page, (n) => document.querySelectorAll('#file-list tr').length === n && app.lastPreviewFrame !== null, paths.length);
}

// The drawn text of each row: [name, size, dims, frames, fps, compat, status, progress].
export function rowTexts(page) {
  return page.$$eval('#file-list tr', (rows) => rows.map((row) =>
    Array.from(row.querySelectorAll('td')).slice(1).map((td) => td.textContent.trim())));
}

// ffprobe of a video's first stream: width, height and the counted frames.
export function probeVideo(file) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0',
    '-show_entries', 'stream=width,height,nb_read_frames', '-of', 'json', file], { encoding: 'utf8' });
  const s = JSON.parse(out).streams[0];
  return { width: s.width, height: s.height, frames: Number(s.nb_read_frames) };
}

// ffprobe's duration of a media file, in seconds.
export function probeDuration(file) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'json', file],
    { encoding: 'utf8' });
  return Number(JSON.parse(out).format.duration);
}
