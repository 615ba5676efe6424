// The page's language: the start-up choice (installer, stored, system) and
// the language menu, which redraws every text the script wrote itself.
// The text tables and `i18n` are in i18n.js.

import { shellCall } from './shell.js';
import { lastPathPart, byId } from './helpers.js';

export class Handlers {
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
}
