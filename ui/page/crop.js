// The crop: a rectangle dragged on the preview or typed in the crop fields,
// held in stage pixels and drawn over the preview picture.

import { isNumber, roundHalf, clampInt, toUint32, byId } from './helpers.js';

const CROP_DIM_COLOR = 'rgba(0, 0, 0, 0.45)';
const CROP_LINE_COLOR = 'rgba(255, 220, 80, 0.95)';
const CROP_LINE_DIVISOR = 240;
const CROP_LINE_DASH = [6, 4];
const CROP_MIN_DRAG = 2;
const CROP_INITIAL_FIELDS = '0,0,100,100';

// The fields this area adds to the page object, with their first values.
export function state() {
  return {
    cropDrag: null,
  };
}

export class Handlers {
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
}
