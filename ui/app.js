// The page's application object: the whole front-end state in the fields of
// `App`, whose methods are the page's handlers. The single instance `app` is
// created by the last statement. The back end and the window are reached only
// through the shell's page interface, window.vorluxShell.

const PRODUCT_WEBSITE_URL = 'https://www.example.com/mirelvorlux/';

const POLL_INTERVAL_MS = 1000;
const COMPAT_THRESHOLD = 70;
const SIZE_UNITS = ['B', 'KB', 'MB', 'GB'];
const SIZE_BASE = 1024;
const MISSING_NAME_ID_CHARS = 8;
const STATUS_NAMES = ['Pending', 'Running', 'Paused', 'Completed', 'Failed', 'Cancelled'];
// Job ids as the back end makes them: a lower-case hyphenated UUID.
const JOB_ID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const EM_DASH = '\u2014';
const ACTIVE_STATUSES = ['Running', 'Paused'];
const UINT32_MAX = 4294967295;

// Import
const URL_FOCUS_DELAY_MS = 50;
const IMPORT_EXTENSIONS = ['swf', 'exe'];

// Output formats: the classes that decide which controls apply, the size caps,
// and what each preset writes.
const FORMAT_CLASSES = {
  audioOnly: ['mp3', 'wav'],
  noSidecarVideo: ['gif', 'png_seq', 'bmp_seq', 'jpg_seq', 'tiff_seq'],
  imageSequence: ['png_seq', 'bmp_seq', 'jpg_seq', 'tiff_seq'],
  qualityIgnored: ['avi_alpha', 'mov', 'gif', 'png_seq', 'bmp_seq', 'tiff_seq', 'mp3', 'wav'],
  alphaOutput: ['avi_alpha'],
};
const DEFAULT_SIZE_CAP = { width: 7680, height: 4320 };
const FULL_HD_CAP = { width: 1920, height: 1080 };
const SIZE_CAPS = {
  '3gp': { width: 1280, height: 720 },
  avi: FULL_HD_CAP,
  flv: FULL_HD_CAP,
  wmv: FULL_HD_CAP,
  gif: FULL_HD_CAP,
  mpeg: FULL_HD_CAP,
  avi_alpha: { width: 3840, height: 2160 },
};
const PRESETS = {
  iphone: { format: 'mp4', resolution: '1280x720', fps: '30' },
  ipod: { format: 'mp4', resolution: '640x360', fps: '30' },
  psp: { format: 'mp4', custom: [480, 272], fps: '30' },
  '3gp': { format: '3gp', custom: [320, 240], fps: '15' },
  mpeg_dvd: { format: 'mpeg', custom: [720, 480], fps: '30' },
};

// Job settings defaults where a control is missing
const DEFAULT_QUALITY = 80;
const DEFAULT_MARK_POSITION = 'bottom_right';
const DEFAULT_WATERMARK_OPACITY = 0.8;
const DEFAULT_WATERMARK_SCALE = 0.5;
const DEFAULT_TEXT_MARK_OPACITY = 0.9;
const DEFAULT_TEXT_MARK_SIZE = 36;
const DEFAULT_TEXT_MARK_COLOR = '#FF3333';
const DEFAULT_TEXT_MARK_OUTLINE = '#FFFFFF';
const DEFAULT_BACKGROUND = '#000000';
// The FFmpeg executable on Linux: any file whose name begins with "ffmpeg".
const FFMPEG_NAME_PATTERNS = ['ffmpeg*'];

// Preview
const AUDIO_FALLBACK_FPS = 12;
const AUDIO_SYNC_TOLERANCE_S = 0.05;
const PLAYBACK_FALLBACK_FPS = 12;
const PLAYBACK_MAX_FPS = 24;
const PLAYBACK_MIN_TICK_MS = 42;

// Crop
const CROP_DIM_COLOR = 'rgba(0, 0, 0, 0.45)';
const CROP_LINE_COLOR = 'rgba(255, 220, 80, 0.95)';
const CROP_LINE_DIVISOR = 240;
const CROP_LINE_DASH = [6, 4];
const CROP_MIN_DRAG = 2;
const CROP_INITIAL_FIELDS = '0,0,100,100';

// ---- Small helpers shared by the methods ----

// Calls a member of the shell's page interface; a promise either way, which
// rejects with the error text.
function shellInvoke(member, unavailable, ...args) {
  const shell = window.vorluxShell;
  if (!shell || typeof shell[member] !== 'function') return Promise.reject(unavailable);
  try {
    return Promise.resolve(shell[member](...args));
  } catch (err) {
    return Promise.reject(err);
  }
}

// Calls a back-end command through the shell.
function shellCall(name, args) {
  return shellInvoke('call', 'Shell interface unavailable', name, args || {});
}

// The text of a failure as the command gave it.
function errorText(err) {
  if (err instanceof Error) return err.message;
  return String(err);
}

function isValidJobId(id) {
  return typeof id === 'string' && JOB_ID_PATTERN.test(id);
}

function isNumber(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

// Rounds to `decimals` places, halves up.
function roundHalfUp(value, decimals) {
  const factor = Math.pow(10, decimals);
  return Math.round(value * factor) / factor;
}

// The last component of a path, split at both separators.
function lastPathPart(path) {
  const text = String(path);
  const cut = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
  return cut >= 0 ? text.slice(cut + 1) : text;
}

// A class-name fragment made from outside text (a status name).
function classToken(text) {
  return String(text).toLowerCase().replace(/[^a-z0-9_-]/g, '-');
}

// Rounds to the nearest integer, halves up.
function roundHalf(value) {
  return Math.floor(value + 0.5);
}

function clampInt(value, low, high) {
  return Math.min(Math.max(value, low), high);
}

// A whole number as the back end's unsigned 32-bit fields decode it.
function toUint32(value) {
  return clampInt(Math.trunc(value), 0, UINT32_MAX);
}

function sliderFraction(id, fallback) {
  const el = document.getElementById(id);
  const n = el ? parseInt(el.value, 10) : NaN;
  return Number.isNaN(n) ? fallback : n / 100;
}

// The extension the import filter reads: the text after the last "." of the
// last component (a name without "." is its own extension), lower-cased.
function pathExtension(path) {
  const name = lastPathPart(path);
  const dot = name.lastIndexOf('.');
  return (dot >= 0 ? name.slice(dot + 1) : name).toLowerCase();
}

// A dialog answer (nothing, one path or a list) as a list of paths.
function toPathList(answer) {
  if (typeof answer === 'string') return answer === '' ? [] : [answer];
  if (Array.isArray(answer)) return answer.filter((p) => typeof p === 'string' && p !== '');
  return [];
}

// Dialog options without the keys that have no value.
function dialogOptions(options) {
  const out = {};
  Object.entries(options).forEach(([key, value]) => {
    if (value !== undefined) out[key] = value;
  });
  return out;
}

function openShellDialog(options) {
  return shellInvoke('openDialog', 'Shell dialogs unavailable', options);
}

function fileUrlOf(path) {
  const shell = window.vorluxShell;
  return shell && typeof shell.fileUrl === 'function' ? shell.fileUrl(path) : path;
}

// What keeps a PreviewFrame from being painted, or null when it can be.
function previewFrameProblem(frame) {
  if (!frame || typeof frame !== 'object') return 'no frame';
  const { width, height, rgba } = frame;
  if (!Number.isInteger(width) || !Number.isInteger(height) || width <= 0 || height <= 0) {
    return `bad frame size ${width}x${height}`;
  }
  if (!Array.isArray(rgba) && !ArrayBuffer.isView(rgba)) return 'frame without pixels';
  if (rgba.length !== width * height * 4) {
    return `frame of ${width}x${height} holds ${rgba.length} values, not ${width * height * 4}`;
  }
  return null;
}

function byId(id) {
  return document.getElementById(id);
}

function makeElement(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

// Sets an element's text, keeping its one text node when it has one.
function setText(el, text) {
  const node = el.firstChild;
  if (node && node === el.lastChild && node.nodeType === Node.TEXT_NODE) node.data = text;
  else el.textContent = text;
}

// Whether two records hold the same fields with the same plain values.
function sameRecord(a, b) {
  if (!a || !b) return false;
  const keys = Object.keys(b);
  if (Object.keys(a).length !== keys.length) return false;
  for (let i = 0; i < keys.length; i += 1) {
    const key = keys[i];
    const value = b[key];
    if (a[key] !== value || (value !== null && typeof value === 'object')) return false;
  }
  return true;
}

// ---- Declarative handlers ----
// Markup names its handlers as data-on="event:method(arg);event:method(arg)",
// with no argument, a quoted text, `this` (the element) or `this.value`.
// They are bound here by delegation, so the page needs no inline script.
const HANDLER_PATTERN = /^\s*([a-z]+)\s*:\s*([A-Za-z_$][\w$]*)\s*\(\s*(.*?)\s*\)\s*$/;
const DELEGATED_EVENTS = ['click', 'change', 'input', 'focusout'];

function parseHandlers(spec) {
  const handlers = [];
  String(spec).split(';').forEach((part) => {
    const match = HANDLER_PATTERN.exec(part);
    if (match) handlers.push({ event: match[1], method: match[2], arg: match[3] });
  });
  return handlers;
}

function handlerArgs(arg, element) {
  if (arg === '') return [];
  if (arg === 'this') return [element];
  if (arg === 'this.value') return [element.value];
  const quoted = /^'([^']*)'$/.exec(arg);
  return quoted ? [quoted[1]] : [];
}

function bindDeclarativeHandlers(target) {
  const cache = new WeakMap();
  const handlersOf = (el) => {
    if (!cache.has(el)) cache.set(el, parseHandlers(el.getAttribute('data-on')));
    return cache.get(el);
  };
  DELEGATED_EVENTS.forEach((type) => {
    document.addEventListener(type, (event) => {
      let el = event.target instanceof Element ? event.target.closest('[data-on]') : null;
      while (el) {
        const handler = handlersOf(el).find((h) => h.event === type);
        if (handler) {
          const method = target[handler.method];
          if (typeof method === 'function') {
            Promise.resolve()
              .then(() => method.apply(target, handlerArgs(handler.arg, el)))
              .catch((err) => console.error('Handler ' + handler.method + ' failed:', err));
          }
          return;
        }
        el = el.parentElement ? el.parentElement.closest('[data-on]') : null;
      }
    });
  });
}

class App {
  constructor() {
    this.jobs = [];
    this.selectedJobId = null;
    this.checkedJobs = new Set();
    this.previewInfo = null;
    this.currentPreviewFrame = 0;
    this.previewPlaying = false;
    this.previewPlaybackToken = 0;
    this.previewLoading = false;
    this.lastPreviewFrame = null;
    this.previewImageData = null;
    this.previewSeekDragging = false;
    this.cropDrag = null;
    this.previewAudio = new Audio();
    this.previewAudio.preload = 'auto';
    this.previewHasAudio = false;
    this.previewAudioEnabled = true;
    this.settings = null;
    this.currentTheme = i18nStorageGet('theme') || 'light';
    this.settingsTab = i18nStorageGet('settingsTab') === 'advanced' ? 'advanced' : 'basic';
    this.watermarkPath = null;
    this.jobOutputDir = null;
    this.swfImportDefaultPath = null;
    this.updateInfo = null;
    this.updateChecking = false;
    this.updateInstalling = false;
    this.updateError = null;
    this.updateCheckDone = false;

    bindDeclarativeHandlers(this);
    this.init();
  }

  // ---- Start-up ----

  async init() {
    await this.seedLocaleIfNeeded();

    try {
      this.settings = await shellCall('get_settings');
      this.updateOutputDirLabel();
      await this.refreshSwfImportDir();
    } catch (err) {
      console.error('Failed to load settings:', err);
    }

    this.applyTheme();
    this.updateThemeMenuState();
    this.setSettingsTab(this.settingsTab);
    const watermarkLabel = byId('lbl-watermark');
    if (watermarkLabel) watermarkLabel.textContent = i18n.t('watermark.none');
    this.onFormatChange();
    this.updateTextWatermarkUi();
    document.querySelectorAll('.lang-option').forEach((el) => {
      el.classList.toggle('checked', el.getAttribute('data-lang') === i18n.locale);
    });
    this.setupDragDrop();
    this.setupCropDrag();
    this.setupMenus();
    setInterval(() => this.refreshJobs(), POLL_INTERVAL_MS);
    this.refreshJobs();
    this.checkForUpdate();
  }

  // ---- Translations ----

  async seedLocaleIfNeeded() {
    const settle = (locale) => {
      i18n.setLocale(locale);
      i18n.seeded = true;
    };
    try {
      const pending = await shellCall('take_pending_ui_locale');
      if (I18N_LOCALES.includes(pending)) {
        settle(pending);
        return;
      }
    } catch (err) {
      console.warn('take_pending_ui_locale failed:', err);
    }

    const stored = i18nStorageGet(I18N_STORAGE_KEY);
    if (I18N_LOCALES.includes(stored)) {
      i18n.locale = stored;
      i18n.seeded = true;
      i18n.apply();
      return;
    }

    try {
      const preferred = await shellCall('get_preferred_locale');
      if (I18N_LOCALES.includes(preferred)) {
        settle(preferred);
        return;
      }
    } catch (err) {
      console.warn('get_preferred_locale failed:', err);
    }

    i18n.seeded = true;
    i18n.apply();
  }

  setLanguage(locale) {
    const watermarkName = this.watermarkPath ? lastPathPart(this.watermarkPath) : null;
    i18n.setLocale(locale);
    this.updateThemeMenuState();
    this.updateOutputDirLabel();
    const watermarkLabel = byId('lbl-watermark');
    if (watermarkLabel) watermarkLabel.textContent = watermarkName || i18n.t('watermark.none');
    this.renderJobList();
    this.updateOverallProgress();
    const placeholder = byId('preview-placeholder-text');
    if (placeholder) {
      if (this.previewLoading) placeholder.textContent = i18n.t('preview.loading');
      else if (!this.previewInfo) placeholder.textContent = i18n.t('preview.selectFile');
    }
    this.updatePlayButton(this.previewPlaying);
    this.updatePreviewAudioButton();
    this.renderUpdatePanel();
    this.updateFrameRangeLimits(this.getSelectedTotalFrames());
  }

  // ---- Job list ----

  async refreshJobs() {
    let answer;
    try {
      answer = await shellCall('get_jobs');
      if (!Array.isArray(answer)) throw new Error('job list is not a list');
    } catch (err) {
      console.error('Failed to refresh jobs:', err);
      return;
    }
    this.jobs = answer;
    this.renderJobList();
    this.updateOverallProgress();
  }

  // The ids that can be selected and ticked, in list order.
  selectableJobIds() {
    const ids = [];
    this.jobs.forEach((job) => {
      if (job && isValidJobId(job.job_id)) ids.push(job.job_id);
    });
    return ids;
  }

  updateCheckAllState() {
    const checkAll = byId('check-all');
    if (!checkAll) return;
    const selectable = this.selectableJobIds();
    let ticked = 0;
    selectable.forEach((id) => {
      if (this.checkedJobs.has(id)) ticked += 1;
    });
    checkAll.checked = selectable.length > 0 && ticked === selectable.length;
    checkAll.indeterminate = ticked > 0 && ticked < selectable.length;
  }

  // Every drawing shows one row per job in list order. Row elements are kept
  // from one drawing to the next, keyed by job id, and only the parts whose
  // text or state changed are written, so a poll that moves a few progress
  // figures lays out only those cells. Nothing here reads layout.
  renderJobList() {
    const body = byId('file-list');
    const empty = byId('empty-state');
    const count = byId('file-count');
    const checkAll = byId('check-all');
    if (!body) return;
    this.bindRowEvents(body);

    if (this.jobs.length === 0) {
      body.textContent = '';
      this._rowsById = new Map();
      this._looseRows = [];
      if (empty) empty.style.display = 'flex';
      if (count) count.textContent = i18n.fileCount(0);
      if (checkAll) {
        checkAll.checked = false;
        checkAll.indeterminate = false;
      }
      return;
    }

    if (empty) empty.style.display = 'none';
    if (count) count.textContent = i18n.fileCount(this.jobs.length);
    this.updateCheckAllState();

    const kept = this._rowsById || new Map();
    const loose = this._looseRows || [];
    const drawn = new Map();
    const order = [];
    let looseUsed = 0;
    this.jobs.forEach((job) => {
      try {
        const record = job && typeof job === 'object' ? job : {};
        const id = record.job_id;
        let entry;
        if (isValidJobId(id) && !drawn.has(id)) {
          entry = kept.get(id) || this.makeJobRow(id);
          drawn.set(id, entry);
        } else {
          // Rows without an id of their own (one not in the back end's form,
          // or listed twice) are kept by their place among such rows.
          if (looseUsed === loose.length) loose.push(this.makeJobRow(null));
          entry = loose[looseUsed];
          looseUsed += 1;
          if (isValidJobId(id)) this._rowIds.set(entry.row, id);
          else this._rowIds.delete(entry.row);
        }
        this.drawJobRow(entry, record);
        order.push(entry.row);
      } catch (err) {
        console.error('Failed to draw job row:', err);
      }
    });
    loose.length = looseUsed;
    this._rowsById = drawn;
    this._looseRows = loose;

    // Put the rows in list order, moving only those out of place.
    let cursor = body.firstChild;
    order.forEach((row) => {
      if (row === cursor) cursor = cursor.nextSibling;
      else body.insertBefore(row, cursor);
    });
    while (cursor) {
      const next = cursor.nextSibling;
      body.removeChild(cursor);
      cursor = next;
    }
  }

  // The empty row that every drawn row is cloned from.
  rowTemplate() {
    if (!this._rowTemplate) {
      // The style sheet lays the table out as rows of grids, so the table's
      // parts name their roles themselves.
      const row = document.createElement('tr');
      row.setAttribute('role', 'row');
      ['col-check', 'col-name', 'col-size', 'col-dims', 'col-frames', 'col-fps', 'col-compat', 'col-status', 'col-progress']
        .forEach((cls) => {
          const cell = makeElement('td', cls);
          cell.setAttribute('role', 'cell');
          row.appendChild(cell);
        });
      const checkbox = document.createElement('input');
      checkbox.type = 'checkbox';
      row.cells[0].appendChild(checkbox);
      this._rowTemplate = row;
    }
    return this._rowTemplate;
  }

  // Row clicks reach the rows through the table body: the job id of a row is
  // held beside it (never read back from markup).
  bindRowEvents(body) {
    if (this._rowIds) return;
    this._rowIds = new WeakMap();
    const rowOf = (event) => {
      const row = event.target instanceof Element ? event.target.closest('tr') : null;
      return row && this._rowIds.has(row) ? row : null;
    };
    body.addEventListener('click', (event) => {
      const row = rowOf(event);
      if (!row) return;
      const id = this._rowIds.get(row);
      if (event.target instanceof HTMLInputElement && event.target.type === 'checkbox') {
        this.toggleJob(id, event.target);
        return;
      }
      this.selectJob(id);
    });
    body.addEventListener('dblclick', (event) => {
      const row = rowOf(event);
      if (row && !(event.target instanceof HTMLInputElement)) this.loadPreview(this._rowIds.get(row));
    });
  }

  // What one row shows, from its record; every outside text stays text.
  // Selection and ticks are the row's state, not its record's: drawJobRow
  // adds them.
  jobRowView(job) {
    const id = job.job_id;
    const selectable = isValidJobId(id);
    const status = typeof job.status === 'string' && job.status !== '' ? job.status : 'Pending';
    const idText = typeof id === 'string' ? id : '';
    const name = typeof job.file_name === 'string' && job.file_name !== ''
      ? job.file_name
      : idText.slice(0, MISSING_NAME_ID_CHARS) + '...';
    return {
      id: selectable ? id : null,
      selectable,
      statusClass: 'status-' + classToken(status),
      texts: [
        name,
        isNumber(job.file_size) && job.file_size > 0 ? this.formatFileSize(job.file_size) : '-',
        isNumber(job.width) && isNumber(job.height) && job.width !== 0 && job.height !== 0
          ? job.width + 'x' + job.height
          : '-',
        isNumber(job.total_frames) && job.total_frames !== 0 ? String(job.total_frames) : '-',
        isNumber(job.fps) && job.fps !== 0 ? roundHalfUp(job.fps, 1).toFixed(1) : '-',
      ],
      compat: this.compatVerdict(job),
      status: { cls: 'status-badge ' + classToken(status), text: i18n.status(status) },
      progress: this.miniProgressParts(job, status),
    };
  }

  // A new row element with handles on the parts that change.
  makeJobRow(id) {
    const row = this.rowTemplate().cloneNode(true);
    if (id !== null && this._rowIds) this._rowIds.set(row, id);
    const compat = makeElement('span', '');
    const status = makeElement('span', '');
    row.cells[6].appendChild(compat);
    row.cells[7].appendChild(status);
    return { row, checkbox: row.cells[0].firstChild, compat, status, progress: null, view: null, job: null, locale: null };
  }

  // Draws one record into its row. A record equal to the row's last one,
  // in the same language, changes at most the row's selection and tick.
  drawJobRow(entry, job) {
    if (entry.view === null || entry.locale !== i18n.locale || !sameRecord(entry.job, job)) {
      this.drawJobRowTexts(entry, this.jobRowView(job));
      entry.job = job;
      entry.locale = i18n.locale;
    }
    const view = entry.view;
    const row = entry.row;
    const rowClass = view.selectable && view.id === this.selectedJobId ? view.statusClass + ' selected' : view.statusClass;
    if (row.className !== rowClass) row.className = rowClass;
    const checkbox = entry.checkbox;
    const checked = view.selectable && this.checkedJobs.has(view.id);
    if (checkbox.disabled === view.selectable) checkbox.disabled = !view.selectable;
    if (checkbox.checked !== checked) checkbox.checked = checked;
  }

  // Writes what differs between a row's last drawing and `view`.
  drawJobRowTexts(entry, view) {
    const last = entry.view;
    const cells = entry.row.cells;
    view.texts.forEach((text, i) => {
      if (!last || last.texts[i] !== text) setText(cells[i + 1], text);
    });
    if (!last || last.texts[0] !== view.texts[0]) cells[1].title = view.texts[0];

    const compat = view.compat;
    if (!last || last.compat.cls !== compat.cls) entry.compat.className = 'compat-badge ' + compat.cls;
    if (!last || last.compat.text !== compat.text) setText(entry.compat, compat.text);
    if (!last || last.compat.tooltip !== compat.tooltip) entry.compat.title = compat.tooltip;

    if (!last || last.status.cls !== view.status.cls) entry.status.className = view.status.cls;
    if (!last || last.status.text !== view.status.text) setText(entry.status, view.status.text);

    this.drawMiniProgress(entry, last ? last.progress : null, view.progress);
    entry.view = view;
  }

  // The progress cell: a bar with its text, or the text alone.
  drawMiniProgress(entry, last, parts) {
    const cell = entry.row.cells[8];
    if (!last || (last.bar === undefined) !== (parts.bar === undefined)) {
      const built = this.buildMiniProgress(parts);
      cell.replaceChildren(built.root);
      entry.progress = built;
      return;
    }
    const { text, fill } = entry.progress;
    if (fill && last.bar !== parts.bar) fill.style.width = parts.bar + '%';
    if (last.text !== parts.text) setText(text, parts.text);
    if (last.color !== parts.color) text.style.color = parts.color || '';
    if (last.tooltip !== parts.tooltip) {
      if (parts.tooltip === undefined) text.removeAttribute('title');
      else text.title = parts.tooltip;
    }
  }

  // Markup of a status badge (the page's own texts, escaped).
  renderStatusBadge(status) {
    const name = typeof status === 'string' && status !== '' ? status : 'Pending';
    return '<span class="status-badge ' + this.escapeHtml(classToken(name)) + '">'
      + this.escapeHtml(i18n.status(name)) + '</span>';
  }

  escapeHtml(str) {
    if (str === null || str === undefined) return '';
    return String(str)
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;')
      .replace(/'/g, '&#39;');
  }

  formatContentType(type) {
    return i18n.contentType(type);
  }

  compatVerdict(job) {
    const score = isNumber(job.compat_score) ? job.compat_score : 0;
    const label = this.formatContentType(job.content_type);
    const summary = typeof job.compat_summary === 'string' ? job.compat_summary
      : (job.compat_summary === null || job.compat_summary === undefined ? '' : String(job.compat_summary));
    let text;
    let cls;
    if (job.is_convertible === true && score >= COMPAT_THRESHOLD) {
      text = i18n.t('compat.recommended');
      cls = 'compat-recommend';
    } else if (job.is_convertible === true) {
      text = i18n.t('compat.tryAnyway');
      cls = 'compat-maybe';
    } else {
      text = i18n.t('compat.notRecommended');
      cls = 'compat-bad';
    }
    return { text, cls, tooltip: label + ' | ' + summary };
  }

  // Markup of a compatibility badge; outside texts escaped.
  renderCompatCell(job) {
    const verdict = this.compatVerdict(job || {});
    return '<span class="compat-badge ' + verdict.cls + '" title="' + this.escapeHtml(verdict.tooltip) + '">'
      + this.escapeHtml(verdict.text) + '</span>';
  }

  miniProgressParts(job, status) {
    const progress = isNumber(job.progress) ? job.progress : 0;
    switch (status) {
      case 'Running':
        return { bar: progress, text: progress + '%' };
      case 'Paused':
        return { bar: progress, text: i18n.t('progress.paused', { progress }) };
      case 'Completed': {
        const path = typeof job.output_path === 'string' && job.output_path !== '' ? job.output_path : null;
        return path
          ? { text: lastPathPart(path), color: 'var(--success)', tooltip: path }
          : { text: i18n.t('progress.done'), color: 'var(--success)' };
      }
      case 'Failed':
        return {
          text: i18n.t('progress.error'),
          color: 'var(--error)',
          tooltip: job.error === null || job.error === undefined ? '' : String(job.error),
        };
      case 'Cancelled':
        return { text: i18n.t('progress.cancelled'), color: 'var(--warning)' };
      default:
        return { text: '-' };
    }
  }

  // The elements of a progress cell for `parts` (see miniProgressParts).
  buildMiniProgress(parts) {
    const text = makeElement('span', 'mini-progress-text', parts.text);
    if (parts.color) text.style.color = parts.color;
    if (parts.tooltip !== undefined) text.title = parts.tooltip;
    if (parts.bar === undefined) return { root: text, text, fill: null };
    const bar = makeElement('div', 'mini-progress');
    const track = makeElement('div', 'mini-progress-track');
    const fill = makeElement('div', 'mini-progress-fill');
    fill.style.width = parts.bar + '%';
    track.appendChild(fill);
    bar.appendChild(track);
    bar.appendChild(text);
    return { root: bar, text, fill };
  }

  // Markup of a progress cell; outside texts escaped.
  renderMiniProgress(job) {
    const record = job || {};
    const status = typeof record.status === 'string' && record.status !== '' ? record.status : 'Pending';
    const parts = this.miniProgressParts(record, status);
    const style = parts.color ? ' style="color: ' + parts.color + '"' : '';
    const title = parts.tooltip !== undefined ? ' title="' + this.escapeHtml(parts.tooltip) + '"' : '';
    const text = '<span class="mini-progress-text"' + style + title + '>' + this.escapeHtml(parts.text) + '</span>';
    if (parts.bar === undefined) return text;
    return '<div class="mini-progress"><div class="mini-progress-track"><div class="mini-progress-fill" style="width: '
      + Number(parts.bar) + '%"></div></div>' + text + '</div>';
  }

  formatFileSize(bytes) {
    if (!isNumber(bytes) || bytes <= 0) return '0 B';
    const index = Math.min(Math.floor(Math.log(bytes) / Math.log(SIZE_BASE) + 1e-12), SIZE_UNITS.length - 1);
    const unit = Math.max(0, index);
    const value = bytes / Math.pow(SIZE_BASE, unit);
    const text = unit === 0 ? String(Math.round(value)) : roundHalfUp(value, 1).toFixed(1);
    return text + ' ' + SIZE_UNITS[unit];
  }

  updateOverallProgress() {
    const total = this.jobs.length;
    let completed = 0;
    let running = 0;
    let failed = 0;
    let progressSum = 0;
    this.jobs.forEach((job) => {
      const status = job ? job.status : undefined;
      if (status === 'Completed') completed += 1;
      else if (status === 'Running') running += 1;
      else if (status === 'Failed') failed += 1;
      progressSum += job && isNumber(job.progress) ? job.progress : 0;
    });

    let percent;
    let text;
    if (total === 0) {
      percent = 0;
      text = i18n.t('overall.ready');
    } else if (running > 0) {
      percent = Math.round(progressSum / total);
      text = i18n.t('overall.converting', { completed, total });
    } else if (failed > 0) {
      percent = 100;
      text = i18n.t('overall.completedFailed', { completed, failed });
    } else if (completed === total) {
      percent = 100;
      text = i18n.t('overall.allSuccess', { total });
    } else {
      percent = Math.round((completed / total) * 100);
      text = i18n.t('overall.partialCompleted', { completed, total });
    }

    const status = byId('overall-status');
    const percentLabel = byId('overall-percent');
    const fill = byId('overall-progress-fill');
    if (status) status.textContent = text;
    if (percentLabel) percentLabel.textContent = percent > 0 ? percent + '%' : '';
    if (fill) fill.style.width = percent + '%';
  }

  // ---- Selecting and ticking ----

  async selectJob(jobId) {
    if (!isValidJobId(jobId)) return;
    this.selectedJobId = jobId;
    this.renderJobList();
    const job = this.jobs.find((j) => j && j.job_id === jobId);
    const total = job && isNumber(job.total_frames) ? job.total_frames : 0;
    this.updateFrameRangeLimits(total, { clampValues: false });
    await this.loadPreview(jobId);
  }

  toggleAll(checkbox) {
    if (checkbox && checkbox.checked) this.checkedJobs = new Set(this.selectableJobIds());
    else this.checkedJobs = new Set();
    this.renderJobList();
  }

  toggleJob(jobId, checkbox) {
    if (!isValidJobId(jobId)) return;
    if (checkbox && checkbox.checked) this.checkedJobs.add(jobId);
    else this.checkedJobs.delete(jobId);
    this.updateCheckAllState();
  }

  // ---- Theme, menus and dialogs ----

  setTheme(theme) {
    if (theme !== 'dark' && theme !== 'light') return;
    this.currentTheme = theme;
    i18nStorageSet('theme', theme);
    this.applyTheme();
    this.updateThemeMenuState();
  }

  toggleTheme() {
    this.setTheme(this.currentTheme === 'dark' ? 'light' : 'dark');
  }

  applyTheme() {
    document.body.classList.toggle('light-theme', this.currentTheme === 'light');
  }

  updateThemeMenuState() {
    document.querySelectorAll('.theme-option').forEach((el) => {
      el.classList.toggle('checked', el.getAttribute('data-theme') === this.currentTheme);
    });
  }

  // The menus open and close by the style sheet alone.
  setupMenus() {}

  closeModal(id) {
    const overlay = byId(id);
    if (overlay) overlay.style.display = 'none';
  }

  showModal(id) {
    const overlay = byId(id);
    if (overlay) overlay.style.display = 'flex';
  }

  showHelp() {
    this.showModal('modal-help');
  }

  showAbout() {
    this.showModal('modal-about');
    if (!this.updateChecking && !this.updateInstalling) this.checkForUpdate();
    else this.renderUpdatePanel();
  }

  async openExternalUrl(url) {
    const shell = window.vorluxShell;
    if (shell && typeof shell.openLink === 'function') {
      try {
        await shell.openLink(url);
        return;
      } catch (_) {
        // Falls back to the browser's own opening below.
      }
    }
    try {
      window.open(url, '_blank', 'noopener,noreferrer');
    } catch (_) {
      // Nothing is reported.
    }
  }

  async visitWebsite() {
    await this.openExternalUrl(PRODUCT_WEBSITE_URL);
  }

  exit() {
    window.close();
  }

  // ---- Update check (the About box shows the version it reports) ----

  async checkForUpdate() {
    if (this.updateChecking || this.updateInstalling) return;
    this.updateChecking = true;
    this.updateError = null;
    this.renderUpdatePanel();
    try {
      this.updateInfo = await shellCall('check_app_update_cmd');
      this.updateCheckDone = true;
    } catch (err) {
      this.updateError = errorText(err);
      console.error('Update check failed:', err);
    }
    this.updateChecking = false;
    this.renderUpdatePanel();
  }

  async installUpdate() {
    const info = this.updateInfo;
    if (!info || info.updateAvailable !== true || this.updateInstalling) return;
    const question = i18n.t('appUpdate.confirm').split('{version}').join(String(info.latestVersion));
    if (!window.confirm(question)) return;
    this.updateInstalling = true;
    this.updateError = null;
    this.renderUpdatePanel();
    try {
      await shellCall('install_app_update', { downloadUrl: info.downloadUrl });
      // The back end has started the installer and ends the program; the
      // panel shows the installing state until the window closes.
    } catch (err) {
      this.updateError = errorText(err);
      console.error('Update install failed:', err);
      this.updateInstalling = false;
      this.renderUpdatePanel();
    }
  }

  renderUpdatePanel() {
    const current = byId('update-current-version');
    if (!current) return;
    const info = this.updateInfo;
    const installed = info ? String(info.currentVersion) : EM_DASH;
    current.textContent = installed;
    const latest = byId('update-latest-version');
    if (latest) {
      if (this.updateChecking) latest.textContent = i18n.t('appUpdate.checking');
      else latest.textContent = info ? String(info.latestVersion) : EM_DASH;
    }
    const aboutVersion = byId('about-current-version');
    if (aboutVersion) aboutVersion.textContent = installed;
    const offered = !!info && info.updateAvailable === true;
    const checked = this.updateCheckDone && !this.updateChecking;
    const busy = this.updateChecking || this.updateInstalling;
    const show = (el, visible) => {
      if (el) el.style.display = visible ? '' : 'none';
    };
    show(byId('update-available-msg'), offered);
    show(byId('update-uptodate-msg'), checked && !offered && !this.updateError);
    const error = byId('update-error-msg');
    if (error) {
      if (this.updateError) {
        error.textContent = this.updateError;
        error.className = 'notice-message error';
        show(error, true);
      } else {
        error.textContent = '';
        error.className = 'notice-message';
        show(error, false);
      }
    }
    const check = byId('btn-check-update');
    if (check) {
      check.disabled = busy;
      check.textContent = i18n.t(this.updateChecking ? 'appUpdate.checking' : 'appUpdate.check');
    }
    const install = byId('btn-install-update');
    if (install) {
      show(install, offered);
      install.disabled = busy;
      install.textContent = i18n.t(this.updateInstalling ? 'appUpdate.installing' : 'appUpdate.install');
    }
  }

  // ---- Output settings tabs ----

  setSettingsTab(tab) {
    const next = tab === 'advanced' ? 'advanced' : 'basic';
    this.settingsTab = next;
    i18nStorageSet('settingsTab', next);
    document.querySelectorAll('.settings-tab').forEach((el) => {
      const active = el.getAttribute('data-settings-tab') === next;
      el.classList.toggle('is-active', active);
      el.setAttribute('aria-selected', active ? 'true' : 'false');
      el.tabIndex = active ? 0 : -1;
    });
    const basic = byId('settings-tab-basic');
    if (basic) basic.hidden = next !== 'basic';
    const advanced = byId('settings-tab-advanced');
    if (advanced) advanced.hidden = next !== 'advanced';
  }

  // ---- File import ----

  async refreshSwfImportDir() {
    try {
      const dir = await shellCall('get_swf_import_dir');
      this.swfImportDefaultPath = typeof dir === 'string' ? dir : null;
    } catch (_) {
      this.swfImportDefaultPath = null;
    }
  }

  getSwfImportDefaultPath() {
    return typeof this.swfImportDefaultPath === 'string' && this.swfImportDefaultPath !== ''
      ? this.swfImportDefaultPath
      : undefined;
  }

  currentJobIds() {
    return new Set(this.jobs.map((job) => (job ? job.job_id : undefined)));
  }

  // The rest of a file or drop import, once the command has the paths.
  async importPaths(paths) {
    const before = this.currentJobIds();
    await shellCall('add_files', { paths });
    this.settings = await shellCall('get_settings');
    await this.refreshSwfImportDir();
    await this.refreshJobs();
    await this.afterJobsAdded(before);
  }

  async addFiles() {
    try {
      const chosen = toPathList(await openShellDialog(dialogOptions({
        multiple: true,
        startFolder: this.getSwfImportDefaultPath(),
        filters: [{ name: i18n.t('dialog.swfFiles'), extensions: ['swf', 'exe'] }],
      })));
      if (chosen.length === 0) return;
      await this.importPaths(chosen);
    } catch (err) {
      console.error('Failed to add files:', err);
    }
  }

  async addFolder() {
    try {
      const folder = toPathList(await openShellDialog(dialogOptions({
        multiple: false,
        folder: true,
        startFolder: this.getSwfImportDefaultPath(),
      })))[0];
      if (!folder) return;
      const before = this.currentJobIds();
      await shellCall('add_folder', { path: folder });
      this.settings = await shellCall('get_settings');
      await this.refreshSwfImportDir();
      await this.refreshJobs();
      await this.afterJobsAdded(before);
    } catch (err) {
      console.error('Failed to add folder:', err);
    }
  }

  addFromUrl() {
    const input = byId('inp-swf-url');
    const status = byId('url-status');
    const button = byId('btn-url-import');
    if (input) input.value = '';
    if (status) {
      status.style.display = 'none';
      status.textContent = '';
    }
    if (button) button.disabled = false;
    this.showModal('modal-url');
    setTimeout(() => {
      const field = byId('inp-swf-url');
      if (field) field.focus();
    }, URL_FOCUS_DELAY_MS);
  }

  showUrlStatus(text) {
    const status = byId('url-status');
    if (!status) return;
    status.textContent = text;
    status.style.display = 'block';
  }

  async confirmAddFromUrl() {
    const input = byId('inp-swf-url');
    const button = byId('btn-url-import');
    const url = input ? input.value.trim() : '';
    if (url === '') {
      this.showUrlStatus(i18n.t('url.failed'));
      return;
    }
    this.showUrlStatus(i18n.t('url.downloading'));
    if (button) button.disabled = true;
    try {
      const before = this.currentJobIds();
      await shellCall('add_swf_from_url', { url });
      this.closeModal('modal-url');
      await this.refreshJobs();
      await this.afterJobsAdded(before);
    } catch (err) {
      console.error('Failed to add from URL:', err);
      this.showUrlStatus(i18n.t('url.failed') + ': ' + errorText(err));
    } finally {
      if (button) button.disabled = false;
    }
  }

  async afterJobsAdded(previousIds) {
    this.jobs.forEach((job) => {
      if (job && isValidJobId(job.job_id) && !previousIds.has(job.job_id)) this.checkedJobs.add(job.job_id);
    });
    if (this.jobs.length === 0) {
      this.selectedJobId = null;
      this.updateFrameRangeLimits(0, { resetValues: true });
      this.renderJobList();
      return;
    }
    const first = this.jobs[0];
    if (this.jobs.length === 1) {
      await this.selectJob(first ? first.job_id : undefined);
      return;
    }
    const selectedListed = this.selectedJobId !== null
      && this.jobs.some((job) => job && job.job_id === this.selectedJobId);
    if (!selectedListed) {
      await this.selectJob(first ? first.job_id : undefined);
      return;
    }
    this.renderJobList();
    this.updateFrameRangeLimits(this.getSelectedTotalFrames());
  }

  setupDragDrop() {
    const shell = window.vorluxShell;
    if (this._dragDropBound || !shell || typeof shell.on !== 'function') return;
    this._dragDropBound = true;
    const container = () => byId('file-list-container');
    shell.on('drag-enter', () => {
      const box = container();
      if (box) box.classList.add('drag-over');
    });
    shell.on('drag-leave', () => {
      const box = container();
      if (box) box.classList.remove('drag-over');
    });
    shell.on('drop', (payload) => this.onFilesDropped(payload));
  }

  async onFilesDropped(payload) {
    const box = byId('file-list-container');
    if (box) box.classList.remove('drag-over');
    const paths = payload && Array.isArray(payload.paths) ? payload.paths : [];
    const kept = paths.filter((p) => typeof p === 'string' && IMPORT_EXTENSIONS.includes(pathExtension(p)));
    if (kept.length === 0) return;
    try {
      await this.importPaths(kept);
    } catch (err) {
      console.error('Failed to add dropped files:', err);
    }
  }

  // ---- Output settings: tabs, format, preset and size ----

  formatValue() {
    const select = byId('sel-format');
    return select ? select.value : 'mp4';
  }

  onFormatChange() {
    const format = this.formatValue();
    const audioOnly = FORMAT_CLASSES.audioOnly.includes(format);
    const noSidecar = audioOnly || FORMAT_CLASSES.noSidecarVideo.includes(format);
    const sidecarRow = byId('row-export-audio-sidecar');
    if (sidecarRow) {
      sidecarRow.style.display = noSidecar ? 'none' : '';
      const box = byId('chk-export-audio-sidecar');
      if (noSidecar && box) box.checked = false;
    }
    if (!this._applyingPreset) this.setPresetValue('custom');
    this.updateResolutionLimits(format, audioOnly);
    this.updateFormatDependentControls(format, audioOnly);
    this.updateTextWatermarkUi();
  }

  setPresetValue(value) {
    const preset = byId('sel-preset');
    if (preset) preset.value = value;
  }

  updateResolutionLimits(format, audioOnly = false) {
    const cap = SIZE_CAPS[format] || DEFAULT_SIZE_CAP;
    const resolution = byId('sel-resolution');
    const width = byId('inp-width');
    const height = byId('inp-height');
    [resolution, width, height].forEach((el) => {
      if (el) el.disabled = audioOnly;
    });
    if (width) width.max = String(cap.width);
    if (height) height.max = String(cap.height);
    if (!resolution) return;
    Array.from(resolution.options).forEach((option) => {
      const size = /^(\d+)x(\d+)$/.exec(option.value);
      option.disabled = !!size && (Number(size[1]) > cap.width || Number(size[2]) > cap.height);
    });
    const typed = (el) => {
      const n = el ? parseInt(el.value, 10) : NaN;
      return Number.isNaN(n) ? 0 : n;
    };
    const customTooLarge = resolution.value === 'custom'
      && (typed(width) > cap.width || typed(height) > cap.height);
    const selected = resolution.options[resolution.selectedIndex];
    if ((selected && selected.disabled) || customTooLarge) {
      resolution.value = 'original';
      this.onResolutionChange();
    }
  }

  updateFormatDependentControls(format, audioOnly) {
    const set = (id, disabled) => {
      const el = byId(id);
      if (el) el.disabled = disabled;
    };
    const setAll = (containerId, selector, disabled) => {
      const container = byId(containerId);
      if (container) container.querySelectorAll(selector).forEach((el) => { el.disabled = disabled; });
    };
    const noBackground = audioOnly || FORMAT_CLASSES.alphaOutput.includes(format);
    const bgBox = byId('chk-bg-color');
    set('sel-fps', audioOnly || FORMAT_CLASSES.imageSequence.includes(format));
    set('rng-quality', FORMAT_CLASSES.qualityIgnored.includes(format));
    set('inp-start-frame', audioOnly);
    set('inp-end-frame', audioOnly);
    set('chk-bg-color', noBackground);
    set('inp-bg-color', noBackground || !(bgBox && bgBox.checked));
    set('chk-crop', audioOnly);
    set('inp-text-watermark', audioOnly);
    set('btn-select-watermark', audioOnly);
    set('btn-clear-watermark', audioOnly);
    setAll('crop-options', 'input', audioOnly);
    setAll('text-watermark-options', 'input, select', audioOnly);
    setAll('watermark-options', 'select', audioOnly);
    setAll('watermark-opacity-row', 'input', audioOnly);
    setAll('watermark-scale-row', 'input', audioOnly);
  }

  onPresetChange() {
    const preset = byId('sel-preset');
    if (!preset) return;
    const chosen = preset.value;
    const entry = PRESETS[chosen];
    if (!entry) return;
    this._applyingPreset = true;
    try {
      const format = byId('sel-format');
      if (format) format.value = entry.format;
      const resolution = byId('sel-resolution');
      const custom = byId('custom-res');
      if (entry.custom) {
        if (resolution) resolution.value = 'custom';
        if (custom) custom.style.display = 'flex';
        const width = byId('inp-width');
        const height = byId('inp-height');
        if (width) width.value = String(entry.custom[0]);
        if (height) height.value = String(entry.custom[1]);
      } else {
        if (resolution) resolution.value = entry.resolution;
        if (custom) custom.style.display = 'none';
      }
      const fps = byId('sel-fps');
      if (fps) fps.value = entry.fps;
      this.onFormatChange();
    } finally {
      this._applyingPreset = false;
      preset.value = chosen;
    }
  }

  onResolutionChange() {
    const resolution = byId('sel-resolution');
    const custom = byId('custom-res');
    if (custom) custom.style.display = resolution && resolution.value === 'custom' ? 'flex' : 'none';
    if (!this._applyingPreset) this.setPresetValue('custom');
  }

  onFpsChange() {
    if (!this._applyingPreset) this.setPresetValue('custom');
  }

  updateQualityLabel() {
    const slider = byId('rng-quality');
    const label = byId('lbl-quality');
    if (slider && label) label.textContent = slider.value + '%';
  }

  // ---- Job settings ----

  getSelectedTotalFrames() {
    const job = this.jobs.find((j) => j && j.job_id === this.selectedJobId);
    if (job && isNumber(job.total_frames) && job.total_frames > 0) return job.total_frames;
    const info = this.previewInfo;
    if (info && isNumber(info.total_frames) && info.total_frames > 0) return info.total_frames;
    return 0;
  }

  updateFrameRangeLimits(totalFrames, options = {}) {
    const resetValues = options.resetValues === true;
    const clampValues = options.clampValues !== false;
    const start = byId('inp-start-frame');
    const end = byId('inp-end-frame');
    if (!start || !end) return;
    const max = Math.max(0, Math.trunc(Number(totalFrames) || 0) | 0);
    const hint = byId('lbl-frame-range-hint');
    if (max > 0) {
      const typedMax = [start, end].reduce((m, el) => {
        const n = parseInt(el.value, 10);
        return Math.max(m, Number.isNaN(n) ? 0 : n);
      }, max);
      const text = i18n.t('frame.rangeHint', { max });
      [start, end].forEach((el) => {
        el.min = '1';
        el.max = String(typedMax);
        el.title = text;
      });
      if (hint) hint.textContent = text;
    } else {
      [start, end].forEach((el) => {
        el.removeAttribute('max');
        el.title = '';
      });
      if (hint) hint.textContent = i18n.t('frame.rangeHintEmpty');
    }
    if (resetValues) {
      start.value = '';
      end.value = '';
    } else if (clampValues) {
      this.clampFrameRangeInputs();
    }
  }

  clampFrameRangeInputs() {
    const start = byId('inp-start-frame');
    const end = byId('inp-end-frame');
    const max = this.getSelectedTotalFrames();
    if (!start || !end || max === 0) return;
    [start, end].forEach((el) => {
      if (el.value === '') return;
      const n = parseInt(el.value, 10);
      if (Number.isNaN(n)) {
        el.value = '';
        return;
      }
      el.value = String(Math.min(Math.max(n, 1), max));
    });
    if (start.value !== '' && end.value !== '') {
      const s = parseInt(start.value, 10);
      const e = parseInt(end.value, 10);
      if (s > e) {
        if (document.activeElement === start) end.value = start.value;
        else start.value = end.value;
      }
    }
  }

  onFrameRangeChange() {
    this.clampFrameRangeInputs();
  }

  readFrameRangeFromUi() {
    const read = (id) => {
      const el = byId(id);
      const text = el ? el.value.trim() : '';
      if (text === '') return null;
      const n = parseInt(text, 10);
      return Number.isNaN(n) ? null : n;
    };
    return { start: read('inp-start-frame'), end: read('inp-end-frame') };
  }

  // 1-based inclusive fields to the 0-based, end-exclusive range the back end
  // reads, each value kept within the unsigned 32-bit range it decodes.
  frameRangeToBackend(range, totalFrames) {
    const max = isNumber(totalFrames) && totalFrames > 0 ? totalFrames : null;
    const clamp = (n) => (max === null ? n : Math.min(Math.max(n, 1), max));
    let startFrame = null;
    let endFrame = null;
    if (range && range.start !== null && range.start !== undefined) {
      startFrame = toUint32(Math.max(0, clamp(range.start) - 1));
    }
    if (range && range.end !== null && range.end !== undefined) {
      endFrame = toUint32(Math.max(1, clamp(range.end)));
    }
    return { start_frame: startFrame, end_frame: endFrame };
  }

  readCustomSize(id) {
    const el = byId(id);
    const n = el ? parseInt(el.value, 10) : NaN;
    if (Number.isNaN(n) || n < 1) return null;
    return toUint32(n);
  }

  getBatchSettings() {
    const format = this.formatValue();
    const resolution = byId('sel-resolution');
    const resolutionValue = resolution ? resolution.value : 'original';
    let width = null;
    let height = null;
    const size = /^(\d+)x(\d+)$/.exec(resolutionValue);
    if (size) {
      width = Number(size[1]);
      height = Number(size[2]);
    } else if (resolutionValue === 'custom') {
      width = this.readCustomSize('inp-width');
      height = this.readCustomSize('inp-height');
    }
    const fpsSelect = byId('sel-fps');
    const fps = fpsSelect && fpsSelect.value !== 'original' ? Number(fpsSelect.value) : null;
    const qualitySlider = byId('rng-quality');
    const quality = qualitySlider ? parseInt(qualitySlider.value, 10) : DEFAULT_QUALITY;
    const sidecar = byId('chk-export-audio-sidecar');
    return {
      output_format: format,
      video_codec: null,
      width,
      height,
      fps,
      quality,
      start_frame: null,
      end_frame: null,
      watermark: this.readWatermarkFromUi(),
      crop: this.readCropFromUi(),
      alpha_channel: FORMAT_CLASSES.alphaOutput.includes(format),
      output_dir: this.jobOutputDir,
      background_color: this.readBgColorFromUi(),
      export_audio_sidecar: !!(sidecar && sidecar.checked),
      text_watermark: this.readTextWatermarkFromUi(),
    };
  }

  getSettingsForJob(jobId) {
    const shared = this.getBatchSettings();
    const job = this.jobs.find((j) => j && j.job_id === jobId);
    const total = job && isNumber(job.total_frames) ? job.total_frames : 0;
    const range = this.frameRangeToBackend(this.readFrameRangeFromUi(), total);
    return Object.assign({}, shared, range);
  }

  readWatermarkFromUi() {
    if (!this.watermarkPath) return null;
    const position = byId('sel-watermark-position');
    return {
      image_path: this.watermarkPath,
      position: position ? position.value : DEFAULT_MARK_POSITION,
      opacity: sliderFraction('rng-watermark-opacity', DEFAULT_WATERMARK_OPACITY),
      scale: sliderFraction('rng-watermark-scale', DEFAULT_WATERMARK_SCALE),
    };
  }

  readBgColorFromUi() {
    const box = byId('chk-bg-color');
    if (!box || !box.checked) return null;
    const input = byId('inp-bg-color');
    return input && input.value ? input.value : DEFAULT_BACKGROUND;
  }

  readTextWatermarkFromUi() {
    const field = byId('inp-text-watermark');
    const text = field ? field.value.trim() : '';
    if (text === '') return null;
    const sizeSlider = byId('rng-text-watermark-size');
    const size = sizeSlider ? parseInt(sizeSlider.value, 10) : NaN;
    const position = byId('sel-text-watermark-position');
    const color = byId('inp-text-watermark-color');
    const outline = byId('inp-text-watermark-outline');
    return {
      text,
      position: position ? position.value : DEFAULT_MARK_POSITION,
      opacity: sliderFraction('rng-text-watermark-opacity', DEFAULT_TEXT_MARK_OPACITY),
      font_size: Number.isNaN(size) || size === 0 ? DEFAULT_TEXT_MARK_SIZE : toUint32(size),
      color: color ? color.value : DEFAULT_TEXT_MARK_COLOR,
      outline_color: outline ? outline.value : DEFAULT_TEXT_MARK_OUTLINE,
    };
  }

  setSliderLabel(sliderId, labelId, unit) {
    const slider = byId(sliderId);
    const label = byId(labelId);
    if (slider && label) label.textContent = slider.value + unit;
  }

  updateTextWmSizeLabel() {
    this.setSliderLabel('rng-text-watermark-size', 'lbl-text-watermark-size', '');
  }

  updateTextWmOpacityLabel() {
    this.setSliderLabel('rng-text-watermark-opacity', 'lbl-text-watermark-opacity', '%');
  }

  updateWatermarkOpacityLabel() {
    this.setSliderLabel('rng-watermark-opacity', 'lbl-watermark-opacity', '%');
  }

  updateWatermarkScaleLabel() {
    this.setSliderLabel('rng-watermark-scale', 'lbl-watermark-scale', '%');
  }

  updateTextWatermarkUi() {
    const field = byId('inp-text-watermark');
    const options = byId('text-watermark-options');
    if (!field || !options) return;
    options.style.display = field.value.trim() !== '' ? 'flex' : 'none';
    this.updateWatermarkUi();
  }

  updateWatermarkUi() {
    const shown = !!this.watermarkPath;
    [['btn-clear-watermark', 'inline-block'], ['watermark-options', 'flex'],
      ['watermark-opacity-row', 'flex'], ['watermark-scale-row', 'flex']].forEach(([id, display]) => {
      const el = byId(id);
      if (el) el.style.display = shown ? display : 'none';
    });
  }

  onBgColorToggle() {
    const input = byId('inp-bg-color');
    const box = byId('chk-bg-color');
    if (!input) return;
    const format = this.formatValue();
    input.disabled = FORMAT_CLASSES.audioOnly.includes(format) || FORMAT_CLASSES.alphaOutput.includes(format)
      || !(box && box.checked);
  }

  async selectWatermark() {
    let chosen;
    try {
      chosen = toPathList(await openShellDialog(dialogOptions({
        multiple: false,
        filters: [{ name: i18n.t('dialog.images'), extensions: ['png', 'jpg', 'jpeg', 'gif'] }],
      })))[0];
    } catch (err) {
      console.error('Failed to select watermark:', err);
      return;
    }
    if (!chosen) return;
    this.watermarkPath = chosen;
    const label = byId('lbl-watermark');
    if (label) label.textContent = lastPathPart(chosen);
    this.updateWatermarkUi();
  }

  clearWatermark() {
    this.watermarkPath = null;
    const label = byId('lbl-watermark');
    if (label) label.textContent = i18n.t('watermark.none');
    this.updateWatermarkUi();
  }

  // ---- Conversion controls ----

  getTargetJobIds() {
    if (this.checkedJobs.size > 0) return Array.from(this.checkedJobs);
    return this.selectedJobId ? [this.selectedJobId] : [];
  }

  getJobsWithStatus(statuses) {
    return this.getTargetJobIds().filter((id) => {
      const job = this.jobs.find((j) => j && j.job_id === id);
      return !!job && statuses.includes(job.status);
    });
  }

  async sendJobSettings(jobId) {
    try {
      await shellCall('update_job_settings', { jobId, settings: this.getSettingsForJob(jobId) });
    } catch (err) {
      console.error('Failed to update settings for ' + jobId + ':', err);
    }
  }

  async startSelected() {
    if (this.checkedJobs.size === 0) return;
    const ids = Array.from(this.checkedJobs);
    for (const id of ids) await this.sendJobSettings(id);
    try {
      await shellCall('start_jobs', { jobIds: ids });
    } catch (err) {
      console.error('Failed to start jobs:', err);
      return;
    }
    this.refreshJobs();
  }

  async startAll() {
    for (const job of this.jobs.slice()) {
      if (!job || !isValidJobId(job.job_id) || ACTIVE_STATUSES.includes(job.status)) continue;
      this.checkedJobs.add(job.job_id);
      await this.sendJobSettings(job.job_id);
    }
    try {
      await shellCall('start_all_jobs');
    } catch (err) {
      console.error('Failed to start jobs:', err);
      return;
    }
    this.refreshJobs();
  }

  // Pause, Resume and Cancel: one command per targeted job, stopping at the
  // first failure.
  async actOnJobs(statuses, command, failureText) {
    const ids = this.getJobsWithStatus(statuses);
    if (ids.length === 0) return;
    try {
      for (const id of ids) await shellCall(command, { jobId: id });
    } catch (err) {
      console.error(failureText, err);
      return;
    }
    this.refreshJobs();
  }

  async pauseSelected() {
    await this.actOnJobs(['Running'], 'pause_job', 'Failed to pause:');
  }

  async resumeSelected() {
    await this.actOnJobs(['Paused'], 'resume_job', 'Failed to resume:');
  }

  async cancelSelected() {
    await this.actOnJobs(ACTIVE_STATUSES, 'cancel_job', 'Failed to cancel:');
  }

  async removeSelected() {
    const ids = this.getTargetJobIds();
    if (ids.length === 0) return;
    const selectedRemoved = ids.includes(this.selectedJobId);
    try {
      for (const id of ids) {
        await shellCall('remove_job', { jobId: id });
        this.checkedJobs.delete(id);
      }
    } catch (err) {
      console.error('Failed to remove job:', err);
      return;
    }
    if (selectedRemoved) this.selectedJobId = null;
    await this.refreshJobs();
    if (this.selectedJobId === null && this.jobs.length > 0) {
      const first = this.jobs[0];
      await this.selectJob(first ? first.job_id : undefined);
    } else if (this.selectedJobId === null) {
      this.updateFrameRangeLimits(0, { resetValues: true });
      this.resetPreview();
    } else {
      this.renderJobList();
    }
  }

  async clearAll() {
    try {
      await shellCall('clear_all_jobs');
    } catch (err) {
      console.error('Failed to clear:', err);
      return;
    }
    this.checkedJobs = new Set();
    this.selectedJobId = null;
    this.updateFrameRangeLimits(0, { resetValues: true });
    this.resetPreview();
    this.refreshJobs();
  }

  // ---- Preview player ----

  // Loads the job's movie into the preview. Only the newest load counts: an
  // older one stops changing anything at its next wait, and each
  // load_preview is sent only after the one before it has answered, so the
  // back end's movie is always the one drawn under the selected row.
  async loadPreview(jobId) {
    if (!this.jobs.some((job) => job && job.job_id === jobId)) return;
    this.previewLoadSeq = (this.previewLoadSeq || 0) + 1;
    const seq = this.previewLoadSeq;
    const current = () => seq === this.previewLoadSeq;
    this.stopPreviewPlayback();
    this.previewLoading = true;
    this.showPreviewLoading();
    try {
      const detail = await shellCall('get_job_detail', { jobId });
      if (!current()) return;
      const info = detail && detail.swf_info;
      const path = info && typeof info.file_path === 'string' ? info.file_path : '';
      if (path === '') throw new Error('Missing SWF path for preview');
      await this.previewLoadInFlight;
      if (!current()) return;
      const load = shellCall('load_preview', { path });
      this.previewLoadInFlight = load.then(() => undefined, () => undefined);
      const loaded = await load;
      if (!current()) return;
      this.previewInfo = loaded && typeof loaded === 'object' ? loaded : {};
      this.currentPreviewFrame = 0;
      await this.loadPreviewAudio(current);
      if (!current()) return;
      this.showPreviewControls(this.previewInfo);
      const total = isNumber(this.previewInfo.total_frames) && this.previewInfo.total_frames > 0
        ? this.previewInfo.total_frames
        : this.getSelectedTotalFrames();
      this.updateFrameRangeLimits(total);
      await this.refreshPreviewFrame(current);
    } catch (err) {
      if (current()) {
        console.error('Failed to load preview:', err);
        this.resetPreview();
      }
    } finally {
      if (current()) this.previewLoading = false;
    }
  }

  async loadPreviewAudio(current = () => true) {
    this.clearPreviewAudio();
    let path;
    try {
      path = await shellCall('get_preview_audio_path');
    } catch (err) {
      if (!current()) return;
      console.warn('Preview audio unavailable:', err);
      this.previewHasAudio = false;
      this.updatePreviewAudioButton();
      return;
    }
    if (!current()) return;
    if (typeof path !== 'string' || path === '') {
      this.previewHasAudio = false;
      return;
    }
    // Every movie's sound lands in the same file: a fresh query per load
    // keeps the audio element from playing an earlier movie's cached copy.
    this.previewAudioLoads = (this.previewAudioLoads || 0) + 1;
    const url = fileUrlOf(path);
    this.previewAudio.src = url + (url.includes('?') ? '&' : '?') + 'load=' + this.previewAudioLoads;
    this.previewAudio.muted = !this.previewAudioEnabled;
    this.previewHasAudio = true;
    this.syncPreviewAudioTime();
    this.updatePreviewAudioButton();
  }

  clearPreviewAudio() {
    try {
      this.previewAudio.pause();
      this.previewAudio.removeAttribute('src');
      this.previewAudio.load();
    } catch (_) {
      // Nothing to detach.
    }
    this.previewHasAudio = false;
    this.updatePreviewAudioButton();
  }

  previewFps(fallback) {
    const info = this.previewInfo;
    return info && isNumber(info.fps) && info.fps > 0 ? info.fps : fallback;
  }

  syncPreviewAudioTime() {
    if (!this.previewHasAudio || !this.previewInfo) return;
    const fps = this.previewFps(AUDIO_FALLBACK_FPS);
    if (!(fps > 0)) return;
    const target = this.currentPreviewFrame / fps;
    try {
      const now = this.previewAudio.currentTime || 0;
      if (Number.isFinite(target) && Math.abs(target - now) > AUDIO_SYNC_TOLERANCE_S) {
        this.previewAudio.currentTime = Math.max(0, target);
      }
    } catch (_) {
      // The element may still be loading.
    }
  }

  playPreviewAudio() {
    if (!this.previewHasAudio) return;
    this.syncPreviewAudioTime();
    try {
      const started = this.previewAudio.play();
      if (started && typeof started.catch === 'function') {
        started.catch((err) => console.warn('Preview audio play failed:', err));
      }
    } catch (err) {
      console.warn('Preview audio play failed:', err);
    }
  }

  pausePreviewAudio() {
    if (!this.previewHasAudio) return;
    try {
      this.previewAudio.pause();
    } catch (_) {
      // Ignored.
    }
  }

  togglePreviewAudio() {
    if (!this.previewHasAudio) return;
    this.previewAudioEnabled = !this.previewAudioEnabled;
    this.previewAudio.muted = !this.previewAudioEnabled;
    this.updatePreviewAudioButton();
  }

  updatePreviewAudioButton() {
    const button = byId('btn-preview-audio');
    if (!button) return;
    button.disabled = !this.previewHasAudio;
    button.classList.toggle('is-muted', this.previewHasAudio && !this.previewAudioEnabled);
    button.title = i18n.t(this.previewAudioEnabled ? 'preview.mute' : 'preview.unmute');
  }

  async refreshPreviewFrame(current = () => true) {
    let frame;
    try {
      frame = await shellCall('get_preview_frame');
    } catch (err) {
      if (current()) console.error('Failed to render preview frame:', err);
      return;
    }
    if (current()) this.updatePreviewFrameDisplay(frame);
  }

  // Records, paints and time-lines one frame; a frame whose pixels do not
  // match its size is not painted and the picture on show stays.
  updatePreviewFrameDisplay(frame) {
    const problem = previewFrameProblem(frame);
    if (problem) {
      console.error('Failed to render preview frame:', problem);
      return false;
    }
    this.currentPreviewFrame = isNumber(frame.frame) ? frame.frame : 0;
    this.drawPreviewFrame(frame);
    this.syncPreviewTimeline(this.currentPreviewFrame);
    return true;
  }

  drawPreviewFrame(frame) {
    this.lastPreviewFrame = frame;
    this.paintPreview();
  }

  paintPreview() {
    const frame = this.lastPreviewFrame;
    const canvas = byId('preview-canvas');
    if (!frame || !canvas) return;
    if (canvas.width !== frame.width || canvas.height !== frame.height) {
      canvas.width = frame.width;
      canvas.height = frame.height;
      this.previewImageData = null;
    }
    const stage = byId('preview-stage');
    if (stage) stage.style.display = 'inline-flex';
    canvas.style.display = 'block';
    const ctx = canvas.getContext('2d');
    if (!this.previewImageData) this.previewImageData = ctx.createImageData(frame.width, frame.height);
    this.previewImageData.data.set(frame.rgba);
    ctx.putImageData(this.previewImageData, 0, 0);
    this.drawCropOverlay(ctx, frame.width, frame.height);
    this.updateCropModeUi();
  }

  formatPreviewTime(seconds) {
    const value = typeof seconds === 'number' && Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
    const whole = Math.floor(value);
    const hours = Math.floor(whole / 3600);
    const minutes = Math.floor((whole % 3600) / 60);
    const secs = whole % 60;
    const two = (n) => String(n).padStart(2, '0');
    return hours > 0 ? `${hours}:${two(minutes)}:${two(secs)}` : `${two(minutes)}:${two(secs)}`;
  }

  timelineFps() {
    return Math.max(1, this.previewFps(1));
  }

  syncPreviewTimeline(frame) {
    const info = this.previewInfo;
    if (!info) return;
    const fps = this.timelineFps();
    const total = Math.max(1, isNumber(info.total_frames) && info.total_frames > 0 ? info.total_frames : 1);
    const seek = byId('preview-seek');
    if (seek && !this.previewSeekDragging) {
      seek.max = String(total - 1);
      seek.value = String(Math.min(Math.max(frame, 0), total - 1));
    }
    const currentLabel = byId('preview-time-current');
    if (currentLabel) currentLabel.textContent = this.formatPreviewTime(frame / fps);
    const duration = isNumber(info.duration_secs) && info.duration_secs > 0 ? info.duration_secs : (total - 1) / fps;
    const totalLabel = byId('preview-time-total');
    if (totalLabel) totalLabel.textContent = this.formatPreviewTime(duration);
  }

  seekValueToFrame(value) {
    const n = Number(value);
    return Number.isFinite(n) ? Math.max(0, Math.trunc(n)) : 0;
  }

  previewSeekInput(value) {
    if (!this.previewInfo) return;
    this.previewSeekDragging = true;
    this.stopPreviewPlayback();
    const frame = this.seekValueToFrame(value);
    const label = byId('preview-time-current');
    if (label) label.textContent = this.formatPreviewTime(frame / this.timelineFps());
  }

  async previewSeekCommit(value) {
    if (!this.previewInfo) return;
    this.previewSeekDragging = false;
    await this.seekPreview(this.seekValueToFrame(value));
  }

  async seekPreview(frame) {
    if (!this.previewInfo) return;
    this.stopPreviewPlayback();
    try {
      await shellCall('seek_preview', { frame: toUint32(frame) });
    } catch (err) {
      console.error('Failed to seek:', err);
      return;
    }
    await this.refreshPreviewFrame();
    this.syncPreviewAudioTime();
  }

  previewPlay() {
    if (!this.previewInfo || this.previewLoading) return;
    if (this.previewPlaying) this.stopPreviewPlayback();
    else this.startPreviewPlayback();
  }

  previewTickMs() {
    const fps = Math.min(this.previewFps(PLAYBACK_FALLBACK_FPS), PLAYBACK_MAX_FPS);
    return Math.max(PLAYBACK_MIN_TICK_MS, Math.round(1000 / fps));
  }

  async startPreviewPlayback() {
    if (!this.previewInfo || this.previewPlaying) return;
    this.previewPlaying = true;
    this.updatePlayButton(true);
    this.previewPlaybackToken += 1;
    const token = this.previewPlaybackToken;
    const tick = this.previewTickMs();
    const running = () => this.previewPlaying && this.previewPlaybackToken === token && !!this.previewInfo;
    this.playPreviewAudio();
    while (running()) {
      await new Promise((resolve) => setTimeout(resolve, tick));
      if (!running()) break;
      let frame;
      try {
        frame = await shellCall('advance_preview_frame');
      } catch (err) {
        console.error('Failed to advance preview:', err);
        this.stopPreviewPlayback();
        break;
      }
      const shown = this.updatePreviewFrameDisplay(frame);
      if (shown && frame.frame === 0 && this.previewHasAudio) {
        try {
          this.previewAudio.currentTime = 0;
        } catch (_) {
          // Ignored.
        }
        this.playPreviewAudio();
      }
    }
  }

  stopPreviewPlayback() {
    this.previewPlaying = false;
    this.previewPlaybackToken += 1;
    this.pausePreviewAudio();
    this.updatePlayButton(false);
  }

  updatePlayButton(playing) {
    const button = byId('btn-play');
    if (!button) return;
    button.textContent = playing ? '\u25AE\u25AE' : '\u25B6';
    button.title = i18n.t(playing ? 'preview.pause' : 'preview.play');
    button.disabled = !this.previewInfo;
  }

  setPreviewPanel(placeholderKey) {
    const placeholder = byId('preview-placeholder');
    const text = byId('preview-placeholder-text');
    const stage = byId('preview-stage');
    const canvas = byId('preview-canvas');
    const controls = byId('preview-controls');
    if (placeholderKey) {
      if (placeholder) placeholder.style.display = 'flex';
      if (text) text.textContent = i18n.t(placeholderKey);
      if (stage) stage.style.display = 'none';
      if (canvas) canvas.style.display = 'none';
      if (controls) controls.style.display = 'none';
    } else {
      if (placeholder) placeholder.style.display = 'none';
      if (stage) stage.style.display = 'inline-flex';
      if (controls) controls.style.display = 'flex';
    }
  }

  dropShownFrame() {
    this.lastPreviewFrame = null;
    this.previewImageData = null;
    this.cropDrag = null;
    this.previewSeekDragging = false;
  }

  showPreviewLoading() {
    this.stopPreviewPlayback();
    this.clearPreviewAudio();
    this.dropShownFrame();
    this.setPreviewPanel('preview.loading');
    this.updatePlayButton(false);
    this.updateCropModeUi();
  }

  showPreviewControls(info) {
    this.setPreviewPanel(null);
    const total = info && isNumber(info.total_frames) && info.total_frames > 0 ? info.total_frames : 0;
    const seek = byId('preview-seek');
    if (seek) {
      seek.min = '0';
      seek.max = String(Math.max(0, total - 1));
      seek.value = '0';
    }
    const width = info && isNumber(info.width) ? info.width : 0;
    const height = info && isNumber(info.height) ? info.height : 0;
    const limits = { 'inp-crop-x': Math.max(0, width - 1), 'inp-crop-y': Math.max(0, height - 1),
      'inp-crop-w': Math.max(1, width), 'inp-crop-h': Math.max(1, height) };
    Object.entries(limits).forEach(([id, max]) => {
      const el = byId(id);
      if (el) el.max = String(max);
    });
    this.syncPreviewTimeline(0);
    this.updatePreviewAudioButton();
    this.updatePlayButton(false);
    this.updateCropModeUi();
  }

  resetPreview() {
    // A reset outranks every load still under way.
    this.previewLoadSeq = (this.previewLoadSeq || 0) + 1;
    this.previewLoading = false;
    this.stopPreviewPlayback();
    this.clearPreviewAudio();
    this.previewInfo = null;
    this.currentPreviewFrame = 0;
    this.dropShownFrame();
    this.setPreviewPanel('preview.selectFile');
    this.updatePlayButton(false);
    this.updateCropModeUi();
  }

  // ---- Crop selection ----

  cropEnabled() {
    const box = byId('chk-crop');
    return !!(box && box.checked);
  }

  // The stage size in stage pixels, falling back to the frame's own sides.
  stageSize(frameWidth, frameHeight) {
    const info = this.previewInfo;
    const side = (value, fallback) => Math.max(1, info && isNumber(value) && value > 0 ? value : fallback);
    return { w: side(info && info.width, frameWidth), h: side(info && info.height, frameHeight) };
  }

  previewRectToSource(rect, frameWidth, frameHeight) {
    const { w: sw, h: sh } = this.stageSize(frameWidth, frameHeight);
    const x1 = clampInt(roundHalf(rect.x * sw / frameWidth), 0, sw - 1);
    const y1 = clampInt(roundHalf(rect.y * sh / frameHeight), 0, sh - 1);
    const x2 = Math.max(Math.min(roundHalf((rect.x + rect.width) * sw / frameWidth), sw), x1 + 1);
    const y2 = Math.max(Math.min(roundHalf((rect.y + rect.height) * sh / frameHeight), sh), y1 + 1);
    return { x: x1, y: y1, width: x2 - x1, height: y2 - y1 };
  }

  sourceRectToPreview(rect, frameWidth, frameHeight) {
    const { w: sw, h: sh } = this.stageSize(frameWidth, frameHeight);
    const sx1 = clampInt(rect.x, 0, sw - 1);
    const sy1 = clampInt(rect.y, 0, sh - 1);
    const sx2 = Math.max(Math.min(rect.x + rect.width, sw), sx1 + 1);
    const sy2 = Math.max(Math.min(rect.y + rect.height, sh), sy1 + 1);
    const x1 = clampInt(roundHalf(sx1 * frameWidth / sw), 0, frameWidth - 1);
    const y1 = clampInt(roundHalf(sy1 * frameHeight / sh), 0, frameHeight - 1);
    const x2 = Math.max(Math.min(roundHalf(sx2 * frameWidth / sw), frameWidth), x1 + 1);
    const y2 = Math.max(Math.min(roundHalf(sy2 * frameHeight / sh), frameHeight), y1 + 1);
    return { x: x1, y: y1, width: x2 - x1, height: y2 - y1 };
  }

  frameCoordsFromEvent(e) {
    const canvas = byId('preview-canvas');
    if (!canvas || !this.lastPreviewFrame) return null;
    const rect = canvas.getBoundingClientRect();
    if (!rect.width || !rect.height) return null;
    const x = roundHalf((e.clientX - rect.left) * canvas.width / rect.width);
    const y = roundHalf((e.clientY - rect.top) * canvas.height / rect.height);
    return { x: clampInt(x, 0, canvas.width), y: clampInt(y, 0, canvas.height) };
  }

  getActiveCropRect(frameW, frameH) {
    const drag = this.cropDrag;
    if (drag) {
      const left = Math.min(drag.x0, drag.x1);
      const top = Math.min(drag.y0, drag.y1);
      const right = Math.max(drag.x0, drag.x1);
      const bottom = Math.max(drag.y0, drag.y1);
      return {
        x: Math.max(0, left),
        y: Math.max(0, top),
        width: Math.max(1, Math.min(frameW, right) - Math.max(0, left)),
        height: Math.max(1, Math.min(frameH, bottom) - Math.max(0, top)),
      };
    }
    const crop = this.readCropFromUi();
    return crop ? this.sourceRectToPreview(crop, frameW, frameH) : null;
  }

  drawCropOverlay(ctx, frameW, frameH) {
    const rect = this.getActiveCropRect(frameW, frameH);
    if (!rect) return;
    const { x, y, width, height } = rect;
    ctx.save();
    ctx.fillStyle = CROP_DIM_COLOR;
    ctx.fillRect(0, 0, frameW, y);
    ctx.fillRect(0, y + height, frameW, Math.max(0, frameH - y - height));
    ctx.fillRect(0, y, x, height);
    ctx.fillRect(x + width, y, Math.max(0, frameW - x - width), height);
    ctx.strokeStyle = CROP_LINE_COLOR;
    ctx.lineWidth = Math.max(1, roundHalf(Math.min(frameW, frameH) / CROP_LINE_DIVISOR));
    ctx.setLineDash(CROP_LINE_DASH);
    ctx.strokeRect(x + 0.5, y + 0.5, Math.max(0, width - 1), Math.max(0, height - 1));
    ctx.restore();
  }

  updateCropModeUi() {
    const active = this.cropEnabled() && !!this.lastPreviewFrame;
    const canvas = byId('preview-canvas');
    const hint = byId('preview-crop-hint');
    if (canvas) canvas.classList.toggle('crop-mode', active);
    if (hint) {
      hint.classList.toggle('visible', active);
      hint.textContent = i18n.t('preview.cropHint');
    }
  }

  setupCropDrag() {
    const canvas = byId('preview-canvas');
    if (!canvas || canvas.dataset.cropBound) return;
    canvas.dataset.cropBound = '1';
    canvas.addEventListener('mousedown', (e) => {
      if (!this.cropEnabled() || !this.lastPreviewFrame || e.button !== 0) return;
      e.preventDefault();
      const point = this.frameCoordsFromEvent(e);
      if (!point) return;
      this.stopPreviewPlayback();
      this.cropDrag = { x0: point.x, y0: point.y, x1: point.x, y1: point.y };
      this.paintPreview();
    });
    window.addEventListener('mousemove', (e) => {
      if (!this.cropDrag) return;
      const point = this.frameCoordsFromEvent(e);
      if (!point) return;
      this.cropDrag.x1 = point.x;
      this.cropDrag.y1 = point.y;
      this.paintPreview();
    });
    window.addEventListener('mouseup', (e) => {
      if (!this.cropDrag || e.button !== 0) return;
      const point = this.frameCoordsFromEvent(e);
      if (point) {
        this.cropDrag.x1 = point.x;
        this.cropDrag.y1 = point.y;
      }
      const frame = this.lastPreviewFrame;
      const rect = frame ? this.getActiveCropRect(frame.width, frame.height) : null;
      this.cropDrag = null;
      if (rect && rect.width >= CROP_MIN_DRAG && rect.height >= CROP_MIN_DRAG) this.applyCropRectToUi(rect);
      this.paintPreview();
    });
  }

  applyCropRectToUi(rect) {
    const frame = this.lastPreviewFrame;
    if (!frame) return;
    const stage = this.previewRectToSource(rect, frame.width, frame.height);
    const box = byId('chk-crop');
    if (box) box.checked = true;
    const options = byId('crop-options');
    if (options) options.style.display = 'flex';
    [['inp-crop-x', stage.x], ['inp-crop-y', stage.y], ['inp-crop-w', stage.width], ['inp-crop-h', stage.height]]
      .forEach(([id, value]) => {
        const el = byId(id);
        if (el) el.value = String(value);
      });
    this.updateCropModeUi();
  }

  onCropToggle() {
    const enabled = this.cropEnabled();
    const options = byId('crop-options');
    if (options) options.style.display = enabled ? 'flex' : 'none';
    const frame = this.lastPreviewFrame;
    if (enabled && frame) {
      const values = ['inp-crop-x', 'inp-crop-y', 'inp-crop-w', 'inp-crop-h'].map((id) => {
        const el = byId(id);
        return el ? el.value : '';
      });
      if (values.join(',') === CROP_INITIAL_FIELDS) {
        this.applyCropRectToUi({ x: 0, y: 0, width: frame.width, height: frame.height });
      }
    }
    this.paintPreview();
    this.updateCropModeUi();
  }

  onCropInputsChange() {
    if (this.cropEnabled()) this.paintPreview();
  }

  // The crop in stage pixels, or null while cropping is off. Positions below 0
  // read as 0 and every value stays within the unsigned 32-bit range.
  readCropFromUi() {
    if (!this.cropEnabled()) return null;
    const read = (id) => {
      const el = byId(id);
      return el ? parseInt(el.value, 10) : NaN;
    };
    const position = (id) => {
      const n = read(id);
      return Number.isNaN(n) ? 0 : toUint32(n);
    };
    const side = (id) => {
      const n = read(id);
      return Number.isNaN(n) || n === 0 ? 1 : toUint32(Math.max(1, n));
    };
    return { x: position('inp-crop-x'), y: position('inp-crop-y'), width: side('inp-crop-w'), height: side('inp-crop-h') };
  }

  // ---- Preferences and output folder ----

  fillSettingsDialog() {
    const s = this.settings;
    if (!s) return;
    const setValue = (id, value) => {
      const el = byId(id);
      if (el) el.value = value;
    };
    setValue('set-output-dir', typeof s.output_dir === 'string' ? s.output_dir : '');
    if (s.default_format !== null && s.default_format !== undefined && s.default_format !== '') {
      setValue('set-default-format', typeof s.default_format === 'string' ? s.default_format.toLowerCase() : 'mp4');
    }
    setValue('set-default-quality', String(s.default_quality || DEFAULT_QUALITY));
    setValue('set-max-concurrent', String(s.max_concurrent_jobs || 1));
    setValue('set-ffmpeg-path', typeof s.ffmpeg_path === 'string' ? s.ffmpeg_path : '');
  }

  setSaveEnabled(enabled) {
    const save = byId('btn-save-settings');
    if (save) save.disabled = !enabled;
  }

  // Save stays disabled until the settings are known: saving without them
  // would write an empty output folder, recent-file list and import folder
  // over the user's.
  async openSettings() {
    this.fillSettingsDialog();
    this.setSaveEnabled(this.settings !== null);
    this.showModal('modal-settings');
    if (this.settings !== null) return;
    try {
      this.settings = await shellCall('get_settings');
    } catch (err) {
      console.error('Failed to load settings:', err);
      return;
    }
    this.updateOutputDirLabel();
    this.fillSettingsDialog();
    this.setSaveEnabled(true);
  }

  async saveSettings() {
    if (this.settings === null) return;
    const value = (id) => {
      const el = byId(id);
      return el ? el.value : '';
    };
    const ffmpeg = value('set-ffmpeg-path');
    const next = {
      output_dir: value('set-output-dir'),
      default_format: value('set-default-format'),
      default_quality: parseInt(value('set-default-quality'), 10),
      max_concurrent_jobs: parseInt(value('set-max-concurrent'), 10),
      ffmpeg_path: ffmpeg === '' ? null : ffmpeg,
      recent_files: Array.isArray(this.settings.recent_files) ? this.settings.recent_files : [],
      last_import_dir: this.settings.last_import_dir === undefined ? null : this.settings.last_import_dir,
    };
    try {
      await shellCall('save_settings', { settings: next });
    } catch (err) {
      console.error('Failed to save settings:', err);
      return;
    }
    this.settings = next;
    this.jobOutputDir = next.output_dir === '' ? null : next.output_dir;
    this.updateOutputDirLabel();
    this.closeModal('modal-settings');
  }

  async browseOutputDir() {
    const field = byId('set-output-dir');
    const start = (field && field.value) || (this.settings && this.settings.output_dir) || undefined;
    try {
      const folder = toPathList(await openShellDialog(dialogOptions({ multiple: false, folder: true, startFolder: start })))[0];
      if (folder && field) field.value = folder;
    } catch (_) {
      // The field keeps its text.
    }
  }

  async browseFfmpeg() {
    const field = byId('set-ffmpeg-path');
    const current = (field && field.value) || (this.settings && this.settings.ffmpeg_path) || '';
    let start;
    if (current) start = this.parentDir(current) || undefined;
    else start = (this.settings && this.settings.output_dir) || undefined;
    try {
      const file = toPathList(await openShellDialog(dialogOptions({
        multiple: false,
        startFolder: start,
        filters: [{ name: i18n.t('dialog.ffmpeg'), extensions: [], patterns: FFMPEG_NAME_PATTERNS }],
      })))[0];
      if (file && field) field.value = file;
    } catch (_) {
      // The field keeps its text.
    }
  }

  parentDir(filePath) {
    if (typeof filePath !== 'string' || filePath === '') return undefined;
    const match = /^(.*)[\\/][^\\/]+$/.exec(filePath);
    return match ? match[1] : filePath;
  }

  async selectOutputDir() {
    const start = this.jobOutputDir || (this.settings && this.settings.output_dir) || undefined;
    try {
      const folder = toPathList(await openShellDialog(dialogOptions({ multiple: false, folder: true, startFolder: start })))[0];
      if (!folder) return;
      if (this.settings !== null) {
        const copy = Object.assign({}, this.settings, { output_dir: folder });
        await shellCall('save_settings', { settings: copy });
        this.settings = copy;
      }
      this.jobOutputDir = folder;
      this.updateOutputDirLabel();
    } catch (err) {
      console.error('Failed to select output dir:', err);
    }
  }

  updateOutputDirLabel() {
    const label = byId('lbl-output-dir');
    if (!label) return;
    const folder = this.jobOutputDir || (this.settings && typeof this.settings.output_dir === 'string' ? this.settings.output_dir : '');
    if (folder) {
      label.textContent = lastPathPart(folder) || folder;
      label.title = folder;
    } else {
      label.textContent = i18n.t('output.default');
      label.title = '';
    }
  }

  async openOutputFolder() {
    try {
      await shellCall('open_output_folder');
    } catch (err) {
      console.error('Failed to open output folder:', err);
    }
  }
}

const app = new App();
