// The preview and its playback: the selected job's movie loaded into the
// back end's preview, its frames painted on the canvas, the time line, the
// play loop and the movie's sound in an audio element.

import { shellCall, fileUrlOf } from './shell.js';
import { isNumber, toUint32, byId } from './helpers.js';

const AUDIO_FALLBACK_FPS = 12;
const AUDIO_SYNC_TOLERANCE_S = 0.05;
const PLAYBACK_FALLBACK_FPS = 12;
const PLAYBACK_MAX_FPS = 24;
const PLAYBACK_MIN_TICK_MS = 42;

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

// The element the movie's sound plays in, loaded as soon as it has a source.
function makePreviewAudio() {
  const audio = new Audio();
  audio.preload = 'auto';
  return audio;
}

// The fields this area adds to the page object, with their first values.
export function state() {
  return {
    previewInfo: null,
    currentPreviewFrame: 0,
    previewPlaying: false,
    previewPlaybackToken: 0,
    previewLoading: false,
    lastPreviewFrame: null,
    previewImageData: null,
    previewSeekDragging: false,
    previewAudio: makePreviewAudio(),
    previewHasAudio: false,
    previewAudioEnabled: true,
  };
}

export class Handlers {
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
}
