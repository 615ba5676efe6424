// Drives the test-hooks build of the program (its real window and web view)
// under a private Xvfb with a temporary HOME, through the build's control
// channel: one JSON request a line on its standard input, one answer a line
// on its standard output.
//   const w = await openWindow({ buildDir });
//   await w.script('return document.title;');
//   await w.close();
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const SCREEN = '1600x1000x24';

function startXvfb() {
  return new Promise((resolve, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', SCREEN, '-nolisten', 'tcp', '-noreset'],
      { stdio: ['ignore', 'pipe', 'ignore'] });
    let text = '';
    xvfb.on('error', reject);
    xvfb.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve({ xvfb, display: ':' + text.trim() });
    });
    xvfb.on('exit', () => reject(new Error('Xvfb ended before giving a display')));
  });
}

export async function openWindow({ buildDir, program, env: extraEnv = {}, readyTimeoutMs = 120000 } = {}) {
  const exe = program || path.join(buildDir, 'src', 'mirelvorlux-hooks');
  if (!fs.existsSync(exe)) throw new Error(`no test-hooks program at ${exe}`);
  const { xvfb, display } = await startXvfb();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vorlux-window-'));
  for (const dir of ['data', 'config', 'cache', 'runtime']) fs.mkdirSync(path.join(home, dir), { mode: 0o700 });
  const env = {
    ...process.env,
    DISPLAY: display,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_RUNTIME_DIR: path.join(home, 'runtime'),
    NO_AT_BRIDGE: '1',
    GSETTINGS_BACKEND: 'memory',
    GDK_BACKEND: 'x11',
    ...extraEnv,
  };
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const child = spawn(exe, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = new Map();
  let nextId = 1;
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    let answer;
    try {
      answer = JSON.parse(line);
    } catch (_) {
      return; // not a control answer
    }
    const done = waiting.get(answer.id);
    if (done) {
      waiting.delete(answer.id);
      done(answer);
    }
  });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));

  const control = (request, timeoutMs = 120000) => new Promise((resolve, reject) => {
    const id = nextId;
    nextId += 1;
    const timer = setTimeout(() => {
      waiting.delete(id);
      reject(new Error(`no answer to ${request.op} in ${timeoutMs} ms`));
    }, timeoutMs);
    waiting.set(id, (answer) => {
      clearTimeout(timer);
      resolve(answer);
    });
    child.stdin.write(JSON.stringify({ ...request, id }) + '\n');
  });
  const script = async (body, timeoutMs) => {
    const answer = await control({ op: 'script', body }, timeoutMs);
    if (!answer.ok) throw new Error(`script failed: ${answer.error}`);
    return answer.value;
  };

  const window = {
    home,
    display,
    control,
    script,
    resize: (width, height) => control({ op: 'resize', width, height }),
    snapshot: (file) => control({ op: 'snapshot', path: file }),
    async close() {
      try {
        await control({ op: 'close' }, 15000);
        await Promise.race([exited, new Promise((r) => setTimeout(r, 15000))]);
      } catch (_) {
        // Gone already.
      }
      if (child.exitCode === null) child.kill('SIGKILL');
      xvfb.kill('SIGTERM');
      // The web view's helper processes may still be writing their caches.
      for (let i = 0; i < 40; i += 1) {
        try {
          fs.rmSync(home, { recursive: true, force: true });
          break;
        } catch (_) {
          await new Promise((r) => setTimeout(r, 250));
        }
      }
    },
  };

  const deadline = Date.now() + readyTimeoutMs;
  for (;;) {
    let ready = false;
    try {
      ready = await script("return document.readyState === 'complete' && !!window.vorluxShell && typeof app === 'object';", 10000);
    } catch (_) {
      ready = false;
    }
    if (ready) return window;
    if (Date.now() > deadline) {
      await window.close();
      throw new Error('the page did not load');
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}
