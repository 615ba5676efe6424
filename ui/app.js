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

// ---- Small helpers shared by the methods ----

// Calls a back-end command through the shell; rejects with the error text.
function shellCall(name, args) {
  const shell = window.vorluxShell;
  if (!shell || typeof shell.call !== 'function') {
    return Promise.reject('Shell interface unavailable');
  }
  try {
    return Promise.resolve(shell.call(name, args || {}));
  } catch (err) {
    return Promise.reject(err);
  }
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

function byId(id) {
  return document.getElementById(id);
}

function makeElement(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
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

  renderJobList() {
    const body = byId('file-list');
    const empty = byId('empty-state');
    const count = byId('file-count');
    const checkAll = byId('check-all');
    if (!body) return;
    this.bindRowEvents(body);

    if (this.jobs.length === 0) {
      body.textContent = '';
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

    const rows = document.createDocumentFragment();
    this.jobs.forEach((job) => {
      try {
        rows.appendChild(this.buildJobRow(job && typeof job === 'object' ? job : {}));
      } catch (err) {
        console.error('Failed to draw job row:', err);
      }
    });
    body.replaceChildren(rows);
  }

  // The empty row that every drawn row is cloned from.
  rowTemplate() {
    if (!this._rowTemplate) {
      const row = document.createElement('tr');
      ['col-check', 'col-name', 'col-size', 'col-dims', 'col-frames', 'col-fps', 'col-compat', 'col-status', 'col-progress']
        .forEach((cls) => row.appendChild(makeElement('td', cls)));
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

  // One table row: every text of the record goes in as text, never as markup.
  buildJobRow(job) {
    const id = job.job_id;
    const selectable = isValidJobId(id);
    const status = typeof job.status === 'string' && job.status !== '' ? job.status : 'Pending';
    const row = this.rowTemplate().cloneNode(true);
    const cells = row.cells;
    row.className = 'status-' + classToken(status);
    if (selectable && id === this.selectedJobId) row.classList.add('selected');

    const checkbox = cells[0].firstChild;
    if (selectable) {
      checkbox.checked = this.checkedJobs.has(id);
      if (this._rowIds) this._rowIds.set(row, id);
    } else {
      checkbox.disabled = true;
    }

    const idText = typeof id === 'string' ? id : '';
    const name = typeof job.file_name === 'string' && job.file_name !== ''
      ? job.file_name
      : idText.slice(0, MISSING_NAME_ID_CHARS) + '...';
    cells[1].textContent = name;
    cells[1].title = name;
    cells[2].textContent = isNumber(job.file_size) && job.file_size > 0 ? this.formatFileSize(job.file_size) : '-';
    cells[3].textContent = isNumber(job.width) && isNumber(job.height) && job.width !== 0 && job.height !== 0
      ? job.width + 'x' + job.height
      : '-';
    cells[4].textContent = isNumber(job.total_frames) && job.total_frames !== 0 ? String(job.total_frames) : '-';
    cells[5].textContent = isNumber(job.fps) && job.fps !== 0 ? roundHalfUp(job.fps, 1).toFixed(1) : '-';
    cells[6].appendChild(this.buildCompatBadge(job));
    cells[7].appendChild(this.buildStatusBadge(status));
    cells[8].appendChild(this.buildMiniProgress(job, status));
    return row;
  }

  buildStatusBadge(status) {
    const name = typeof status === 'string' && status !== '' ? status : 'Pending';
    return makeElement('span', 'status-badge ' + classToken(name), i18n.status(name));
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

  buildCompatBadge(job) {
    const verdict = this.compatVerdict(job);
    const badge = makeElement('span', 'compat-badge ' + verdict.cls, verdict.text);
    badge.title = verdict.tooltip;
    return badge;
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

  buildMiniProgress(job, status) {
    const parts = this.miniProgressParts(job, status);
    const text = makeElement('span', 'mini-progress-text', parts.text);
    if (parts.color) text.style.color = parts.color;
    if (parts.tooltip !== undefined) text.title = parts.tooltip;
    if (parts.bar === undefined) return text;
    const bar = makeElement('div', 'mini-progress');
    const track = makeElement('div', 'mini-progress-track');
    const fill = makeElement('div', 'mini-progress-fill');
    fill.style.width = parts.bar + '%';
    track.appendChild(fill);
    bar.appendChild(track);
    bar.appendChild(text);
    return bar;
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

  renderUpdatePanel() {
    const info = this.updateInfo;
    const version = info && info.currentVersion ? String(info.currentVersion) : EM_DASH;
    const aboutVersion = byId('about-current-version');
    if (aboutVersion) aboutVersion.textContent = version;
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

  // ---- Filled in with the import, settings, conversion, preview and
  // preferences controls ----

  async refreshSwfImportDir() {}
  updateOutputDirLabel() {}
  onFormatChange() {}
  updateTextWatermarkUi() {}
  setupDragDrop() {}
  setupCropDrag() {}
  getSelectedTotalFrames() { return 0; }
  updateFrameRangeLimits() {}
  async loadPreview() {}
  updatePlayButton() {}
  updatePreviewAudioButton() {}
  async addFiles() {}
  async addFolder() {}
  addFromUrl() {}
  async confirmAddFromUrl() {}
  async removeSelected() {}
  async clearAll() {}
  async startAll() {}
  async startSelected() {}
  async pauseSelected() {}
  async resumeSelected() {}
  async cancelSelected() {}
  async openOutputFolder() {}
  openSettings() {}
  async saveSettings() {}
  async browseOutputDir() {}
  async browseFfmpeg() {}
  async selectOutputDir() {}
  onPresetChange() {}
  onResolutionChange() {}
  onFpsChange() {}
  updateQualityLabel() {}
  onFrameRangeChange() {}
  onCropToggle() {}
  onCropInputsChange() {}
  onBgColorToggle() {}
  updateTextWmSizeLabel() {}
  updateTextWmOpacityLabel() {}
  updateWatermarkOpacityLabel() {}
  updateWatermarkScaleLabel() {}
  async selectWatermark() {}
  clearWatermark() {}
  previewPlay() {}
  togglePreviewAudio() {}
  previewSeekInput() {}
  previewSeekCommit() {}
}

const app = new App();
