// Texts of the page in English and Chinese.
const i18n = {
  locale: 'en',
  tables: {
    en: { 'app.title': 'Mirel SWF to Video Converter', 'shell.language': 'Language', 'shell.settings': 'Settings' },
    zh: { 'app.title': 'Mirel SWF to Video Converter', 'shell.language': '语言', 'shell.settings': '设置' },
  },
  t(key) {
    const table = this.tables[this.locale] || this.tables.en;
    return table[key] || this.tables.en[key] || key;
  },
  apply() {
    document.querySelectorAll('[data-i18n]').forEach((el) => { el.textContent = this.t(el.dataset.i18n); });
  },
};
