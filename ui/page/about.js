// The About box and updates: the program's own version from the first
// drawing, the installed and latest version as the back end's update check
// reports them, and installing an offered update.

import { shellCall, errorText } from './shell.js';
import { EM_DASH, byId } from './helpers.js';
import { APP_VERSION } from './version.js';

// The check's answer in a build that names no update site: a plain message,
// not a failure.
const UPDATES_NOT_CONFIGURED = 'Update checks are not configured in this build';

// The fields this area adds to the page object, with their first values.
export function state() {
  return {
    updateInfo: null,
    updateChecking: false,
    updateInstalling: false,
    updateError: null,
    updateCheckDone: false,
  };
}

export class Handlers {
  showAbout() {
    this.showModal('modal-about');
    if (!this.updateChecking && !this.updateInstalling) this.checkForUpdate();
    else this.renderUpdatePanel();
  }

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
      if (this.updateError === UPDATES_NOT_CONFIGURED) console.info('Update check:', this.updateError);
      else console.error('Update check failed:', err);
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
    const installed = info ? String(info.currentVersion) : APP_VERSION;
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
        error.className = this.updateError === UPDATES_NOT_CONFIGURED ? 'notice-message' : 'notice-message error';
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
}
