import { Store } from './store.js';

const STORAGE_KEY = 'vellumax-settings';

function initialSettings() {
  return {
    theme: 'dark',
    locale: 'en',
    openFolders: [],
    aiOverrides: {},
    isLoading: false,
    error: null,
    sidebarVisible: true,
    searchPanelVisible: false,
  };
}

// An older settings store: loaded at start, read by no view.
export class AppSettingsStore extends Store {
  /** @param {Storage|undefined} storage defaults to globalThis.localStorage when present */
  constructor(storage = globalThis.localStorage) {
    super(initialSettings());
    this.storage = storage;
    this.loadFromStorage();
  }

  loadFromStorage() {
    const raw = this.storage?.getItem(STORAGE_KEY);
    if (raw === null || raw === undefined) return;
    try {
      const stored = JSON.parse(raw);
      if (stored === null) throw new TypeError('stored settings are null');
      if (typeof stored !== 'object' || Array.isArray(stored)) return;
      const init = initialSettings();
      this.setState({
        theme: stored.theme || init.theme,
        locale: stored.locale || init.locale,
        openFolders: stored.openFolders || init.openFolders,
        aiOverrides: stored.aiOverrides || init.aiOverrides,
      });
    } catch (error) {
      console.warn('Failed to load app settings from storage:', error);
    }
  }

  saveToStorage() {
    const { theme, locale, openFolders, aiOverrides } = this.state;
    this.storage?.setItem(STORAGE_KEY, JSON.stringify({ theme, locale, openFolders, aiOverrides }));
  }

  showSearchPanel() { this.setState({ searchPanelVisible: true }); }
  hideSearchPanel() { this.setState({ searchPanelVisible: false }); }

  setTheme(theme) { this.setState({ theme }); this.saveToStorage(); }
  setLocale(locale) { this.setState({ locale }); this.saveToStorage(); }
  addFolder(path) {
    if (this.state.openFolders.includes(path)) return;
    this.setState({ openFolders: [...this.state.openFolders, path] });
    this.saveToStorage();
  }
  removeFolder(path) {
    this.setState({ openFolders: this.state.openFolders.filter((p) => p !== path) });
    this.saveToStorage();
  }
  setAIOverrides(overrides) { this.setState({ aiOverrides: overrides }); this.saveToStorage(); }

  toggleSidebar() { this.setState({ sidebarVisible: !this.state.sidebarVisible }); }
  toggleSearchPanel() { this.setState({ searchPanelVisible: !this.state.searchPanelVisible }); }
  setLoading(flag) { this.setState({ isLoading: flag }); }
  setError(error) { this.setState({ error }); }
}
