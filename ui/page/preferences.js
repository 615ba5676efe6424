// Preferences and the output folder: the settings dialog, its folder and
// FFmpeg choosers, and the output folder of the next conversions.

import { shellCall, toPathList, dialogOptions, openShellDialog } from './shell.js';
import { lastPathPart, byId } from './helpers.js';
import { DEFAULT_QUALITY } from './output_settings.js';

// The FFmpeg executable on Linux: any file whose name begins with "ffmpeg".
const FFMPEG_NAME_PATTERNS = ['ffmpeg*'];

// The fields this area adds to the page object, with their first values.
export function state() {
  return {
    settings: null,
    jobOutputDir: null,
  };
}

export class Handlers {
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
