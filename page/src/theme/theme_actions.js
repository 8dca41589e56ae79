import { translate } from '../i18n/i18n.js';
import { chosenPath } from '../drafts/paths.js';

const THEME_KEY = 'vellumax.theme';
const CUSTOM_THEMES_KEY = 'vellumax.customThemes';

// The controller's half of theming: the body's palette attribute and the stored choice.
export const themeActions = {
  applyStoredTheme() {
    const stored = localStorage.getItem(THEME_KEY) ?? 'dark';
    const choice = stored.includes('light') ? 'light' : 'dark';
    this.themeManager.setTheme(choice);
    document.body.setAttribute('data-theme', choice);
  },

  chooseTheme(choice) {
    this.themeManager.setTheme(choice);
    document.body.setAttribute('data-theme', choice);
    localStorage.setItem(THEME_KEY, choice);
  },

  async loadCustomThemeFromFile() {
    try {
      const path = chosenPath(await this.api.openFileDialog([{ name: 'JSON', extensions: ['json'] }]));
      if (path === null) return;
      const text = await this.api.readFile(path);
      const file = JSON.parse(text);
      const id = this.themeManager.loadCustomTheme(file);
      this.themeManager.setTheme(id);
      document.body.setAttribute('data-theme', 'custom');
      const name = String(file.name);
      let record = {};
      try {
        const parsed = JSON.parse(localStorage.getItem(CUSTOM_THEMES_KEY) ?? '{}');
        if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) record = parsed;
      } catch {
        record = {};
      }
      // defineProperty: a theme named "__proto__" must stay an ordinary entry.
      Object.defineProperty(record, name, { value: file, enumerable: true, writable: true, configurable: true });
      localStorage.setItem(CUSTOM_THEMES_KEY, JSON.stringify(record));
      localStorage.setItem(THEME_KEY, `custom:${name}`);
    } catch (error) {
      console.error('Failed to load custom theme:', error);
      alert(translate('alert.failedToLoadCustomTheme'));
    }
  },
};
