// The page: asks the back end for the preferred language and the settings
// and shows both.
class App {
  async init() {
    const shell = window.vorluxShell;
    try {
      const locale = await shell.call('get_preferred_locale');
      i18n.locale = locale === 'zh' ? 'zh' : 'en';
      i18n.apply();
      document.getElementById('lbl-locale').textContent = locale;
    } catch (err) {
      console.error('Failed to read the preferred locale:', err);
    }
    try {
      const settings = await shell.call('get_settings');
      document.getElementById('lbl-settings').textContent = JSON.stringify(settings, null, 2);
    } catch (err) {
      console.error('Failed to load settings:', err);
    }
  }
}

const app = new App();
app.init();
