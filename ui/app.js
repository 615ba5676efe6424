// The page's application object: the whole front-end state in the fields of
// `App`, whose methods are the page's handlers. Each area of the page keeps
// its state and handlers in a module of its own under page/; `App` gathers
// them, and the single instance `app` is made by the last statements. The
// back end and the window are reached only through the shell's page
// interface, window.vorluxShell (page/shell.js).

import { shellCall } from './page/shell.js';
import { byId } from './page/helpers.js';
import { bindDeclarativeHandlers } from './page/handlers.js';
import * as language from './page/language.js';
import * as jobList from './page/job_list.js';
import * as importArea from './page/import.js';
import * as outputSettings from './page/output_settings.js';
import * as conversion from './page/conversion.js';
import * as preview from './page/preview.js';
import * as crop from './page/crop.js';
import * as preferences from './page/preferences.js';
import * as menus from './page/menus.js';
import * as about from './page/about.js';

const POLL_INTERVAL_MS = 1000;

const AREAS = [language, jobList, importArea, outputSettings, conversion, preview, crop, preferences, menus, about];

class App {
  constructor() {
    AREAS.forEach((area) => {
      if (area.state) Object.assign(this, area.state());
    });
    bindDeclarativeHandlers(this);
    this.init();
  }

  // ---- Start-up ----

  async init() {
    // The About box holds the program's version from the first drawing.
    this.renderUpdatePanel();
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
}

// The areas' handlers become the page object's methods; no two areas may
// name the same one.
AREAS.forEach((area) => {
  if (!area.Handlers) return;
  const proto = area.Handlers.prototype;
  Object.getOwnPropertyNames(proto).forEach((name) => {
    if (name === 'constructor') return;
    if (Object.prototype.hasOwnProperty.call(App.prototype, name)) throw new Error('Handler defined twice: ' + name);
    Object.defineProperty(App.prototype, name, Object.getOwnPropertyDescriptor(proto, name));
  });
});

const app = new App();
// The page's one object, for the shell's scripts and the tests.
window.app = app;
