// The shell's page interface in JS, installed before the page's scripts run.
// Each command answers from the test's table: {value}, {error} (rejects with
// that text), {deferred: true} (a promise the test settles later with
// __fake.settle), {sequence: [...]} (answers in turn, the last one repeats).
// Tests may also put a function in __fake.handlers[name] (args => answer).
// Every call is recorded in __fake.calls. Dialog answers come from
// __fake.dialogAnswers in turn (null when none is left).
/* eslint-disable no-undef */
function installFakeShell(options) {
  const defaults = {
    take_pending_ui_locale: { value: null },
    get_preferred_locale: { value: 'en' },
    get_settings: {
      value: {
        output_dir: '/home/user/Videos/MirelVorluxConverter',
        default_format: 'mp4',
        default_quality: 80,
        max_concurrent_jobs: 1,
        ffmpeg_path: null,
        recent_files: [],
        last_import_dir: null,
      },
    },
    get_swf_import_dir: { value: '/home/user/Videos' },
    get_jobs: { value: [] },
    check_app_update_cmd: { error: 'Failed to fetch version info: offline' },
  };
  let persisted = {};
  try {
    persisted = JSON.parse(window.sessionStorage.getItem('__fakePersisted') || '{}');
  } catch (_) {
    persisted = {};
  }
  const table = Object.assign({}, defaults, options.table || {}, persisted);
  const fake = {
    calls: [],
    table,
    handlers: {},
    pending: [],
    listeners: {},
    dialogAnswers: (options.dialogAnswers || []).slice(),
    dialogCalls: [],
    links: [],
    windowOpens: [],
    closed: 0,
    // Changes an answer for this page and for its reloads.
    persist(name, entry) {
      this.table[name] = entry;
      persisted[name] = entry;
      window.sessionStorage.setItem('__fakePersisted', JSON.stringify(persisted));
    },
    callsOf(name) {
      return this.calls.filter((c) => c.name === name);
    },
    settle(name, outcome) {
      const index = this.pending.findIndex((p) => p.name === name);
      if (index < 0) throw new Error('no pending call of ' + name);
      const entry = this.pending.splice(index, 1)[0];
      if (outcome && Object.prototype.hasOwnProperty.call(outcome, 'error')) entry.reject(outcome.error);
      else entry.resolve(outcome ? outcome.value : null);
    },
    pendingCount(name) {
      return this.pending.filter((p) => p.name === name).length;
    },
    emit(event, payload) {
      (this.listeners[event] || []).slice().forEach((fn) => fn(payload));
    },
    answer(name, args) {
      if (typeof this.handlers[name] === 'function') {
        try {
          return Promise.resolve(this.handlers[name](args));
        } catch (err) {
          return Promise.reject(err);
        }
      }
      let entry = this.table[name];
      if (entry && entry.sequence) {
        entry = entry.sequence.length > 1 ? entry.sequence.shift() : entry.sequence[0];
      }
      if (!entry) return Promise.reject('Unknown command: ' + name);
      if (entry.deferred) {
        return new Promise((resolve, reject) => this.pending.push({ name, args, resolve, reject }));
      }
      if (Object.prototype.hasOwnProperty.call(entry, 'error')) return Promise.reject(entry.error);
      return Promise.resolve(JSON.parse(JSON.stringify(entry.value === undefined ? null : entry.value)));
    },
  };
  window.__fake = fake;

  const shell = {
    call(name, args) {
      fake.calls.push({ name, args: JSON.parse(JSON.stringify(args === undefined ? null : args)) });
      return fake.answer(name, args);
    },
    fileUrl(path) {
      return '/__file?path=' + encodeURIComponent(path);
    },
    openDialog(opts) {
      fake.dialogCalls.push(JSON.parse(JSON.stringify(opts === undefined ? null : opts)));
      const next = fake.dialogAnswers.length ? fake.dialogAnswers.shift() : null;
      if (next && next.error) return Promise.reject(next.error);
      return Promise.resolve(next);
    },
    on(event, fn) {
      (fake.listeners[event] = fake.listeners[event] || []).push(fn);
      return () => {
        fake.listeners[event] = fake.listeners[event].filter((f) => f !== fn);
      };
    },
    openLink(url) {
      fake.links.push(url);
      return options.openLinkFails ? Promise.reject('refused') : Promise.resolve(null);
    },
  };
  if (options.noOpenLink) delete shell.openLink;
  window.vorluxShell = shell;

  window.open = (url, target, features) => {
    fake.windowOpens.push({ url, target, features });
    return null;
  };
  window.close = () => {
    fake.closed += 1;
  };

  if (options.storage && !window.sessionStorage.getItem('__fakeSeeded')) {
    window.sessionStorage.setItem('__fakeSeeded', '1');
    Object.entries(options.storage).forEach(([k, v]) => window.localStorage.setItem(k, v));
  }
  if (options.throwingStorage) {
    Object.defineProperty(window, 'localStorage', {
      configurable: true,
      get() {
        throw new DOMException('Storage is disabled', 'SecurityError');
      },
    });
  }
}
