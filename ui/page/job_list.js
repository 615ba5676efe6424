// The job list: the poll of the back end's jobs, the rows drawn from them
// (kept from one drawing to the next), selecting a row and ticking rows.

import { shellCall } from './shell.js';
import { isValidJobId, isNumber, roundHalfUp, lastPathPart, classToken, byId, makeElement, setText, sameRecord } from './helpers.js';

const COMPAT_THRESHOLD = 70;
const SIZE_UNITS = ['B', 'KB', 'MB', 'GB'];
const SIZE_BASE = 1024;
const MISSING_NAME_ID_CHARS = 8;

// The fields this area adds to the page object, with their first values.
export function state() {
  return {
    jobs: [],
    selectedJobId: null,
    checkedJobs: new Set(),
  };
}

export class Handlers {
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

  formatFileSize(bytes) {
    if (!isNumber(bytes) || bytes <= 0) return '0 B';
    const index = Math.min(Math.floor(Math.log(bytes) / Math.log(SIZE_BASE) + 1e-12), SIZE_UNITS.length - 1);
    const unit = Math.max(0, index);
    const value = bytes / Math.pow(SIZE_BASE, unit);
    const text = unit === 0 ? String(Math.round(value)) : roundHalfUp(value, 1).toFixed(1);
    return text + ' ' + SIZE_UNITS[unit];
  }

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
}
