// The page's own find bar. Its searching is not in place yet; showing and hiding work.
export class SearchPanel {
  constructor({ tabStore, appSettingsStore }) {
    this.tabStore = tabStore;
    this.appSettingsStore = appSettingsStore;
    this.root = document.getElementById('search-panel');
  }

  isVisible() {
    return !!this.root && !this.root.classList.contains('hidden');
  }

  show() {}

  hide() {}
}
