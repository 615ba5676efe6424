// Output settings and controls: the basic and advanced tabs, format, preset
// and size, frame range, background, watermarks, and the job settings read
// from them for the back end.

import { toPathList, dialogOptions, openShellDialog } from './shell.js';
import { isNumber, lastPathPart, toUint32, sliderFraction, byId } from './helpers.js';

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
export const DEFAULT_QUALITY = 80;
const DEFAULT_MARK_POSITION = 'bottom_right';
const DEFAULT_WATERMARK_OPACITY = 0.8;
const DEFAULT_WATERMARK_SCALE = 0.5;
const DEFAULT_TEXT_MARK_OPACITY = 0.9;
const DEFAULT_TEXT_MARK_SIZE = 36;
const DEFAULT_TEXT_MARK_COLOR = '#FF3333';
const DEFAULT_TEXT_MARK_OUTLINE = '#FFFFFF';
const DEFAULT_BACKGROUND = '#000000';

// The fields this area adds to the page object, with their first values.
export function state() {
  return {
    settingsTab: i18nStorageGet('settingsTab') === 'advanced' ? 'advanced' : 'basic',
    watermarkPath: null,
  };
}

export class Handlers {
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
}
