// Menus and looks: the light and dark theme, the dialogs' overlays, help,
// the product website and leaving the program.

import { byId } from './helpers.js';

const PRODUCT_WEBSITE_URL = 'https://www.example.com/mirelvorlux/';

// The fields this area adds to the page object, with their first values.
export function state() {
  return {
    currentTheme: i18nStorageGet('theme') || 'light',
  };
}

export class Handlers {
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
}
