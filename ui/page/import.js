// Import: files and folders from the shell's dialogs, a movie from a URL,
// files dropped on the window; new jobs are ticked and the first selected.

import { shellCall, errorText, toPathList, dialogOptions, openShellDialog } from './shell.js';
import { isValidJobId, pathExtension, byId } from './helpers.js';

const URL_FOCUS_DELAY_MS = 50;
const IMPORT_EXTENSIONS = ['swf', 'exe'];

// The fields this area adds to the page object, with their first values.
export function state() {
  return {
    swfImportDefaultPath: null,
  };
}

export class Handlers {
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
}
