import { Store } from './store.js';

/**
 * @typedef {object} TabRecord
 * @property {string} id            "tab-" and a number, never reused while the page lives
 * @property {string} name
 * @property {string} path          "" for a tab without a file
 * @property {boolean} isDirty
 * @property {string} originalContent
 * @property {object} [editor]
 * @property {string[]} [searchDecorationIds]
 */

export class TabStore extends Store {
  constructor() {
    super({ tabs: [], activeTabId: null, nextTabId: 1 });
  }

  createTab(name, path = '', originalContent = '') {
    const { tabs, nextTabId } = this.state;
    const tab = { id: `tab-${nextTabId}`, name, path, isDirty: false, originalContent };
    this.setState({ tabs: [...tabs, tab], activeTabId: tab.id, nextTabId: nextTabId + 1 });
    return tab;
  }

  closeTab(id) {
    const { tabs, activeTabId } = this.state;
    const index = tabs.findIndex((t) => t.id === id);
    const remaining = tabs.filter((t) => t.id !== id);
    let nextActive = activeTabId;
    if (index >= 0 && activeTabId === id) {
      nextActive = remaining.length === 0 ? null : remaining[Math.min(index, remaining.length - 1)].id;
    }
    if (index >= 0) tabs[index].editor?.dispose();
    this.setState({ tabs: remaining, activeTabId: nextActive });
  }

  setActiveTab(id) {
    if (!this.getTab(id)) return;
    this.setState({ activeTabId: id });
  }

  updateTab(id, patch) {
    this.setState({ tabs: this.state.tabs.map((t) => (t.id === id ? { ...t, ...patch } : t)) });
  }

  markTabDirty(id, dirty = true) {
    this.updateTab(id, { isDirty: dirty });
  }

  setTabEditor(id, editor) {
    this.updateTab(id, { editor });
  }

  // A keystroke that leaves the changed state as it was changes nothing in the store.
  setTabContent(id, text) {
    const tab = this.getTab(id);
    if (!tab) return;
    const dirty = text !== (tab.originalContent ?? '');
    if (dirty !== tab.isDirty) this.updateTab(id, { isDirty: dirty });
  }

  /** As setTabContent, with the changed state already decided. */
  setTabChanged(id, changed) {
    const tab = this.getTab(id);
    if (tab && tab.isDirty !== Boolean(changed)) this.updateTab(id, { isDirty: Boolean(changed) });
  }

  saveTab(id, text) {
    this.updateTab(id, { isDirty: false, originalContent: text });
  }

  getTab(id) {
    return this.state.tabs.find((t) => t.id === id);
  }

  getActiveTab() {
    const { activeTabId } = this.state;
    return activeTabId === null ? undefined : this.getTab(activeTabId);
  }

  hasUnsavedTabs() {
    return this.state.tabs.some((t) => t.isDirty);
  }

  getTabByPath(path) {
    return this.state.tabs.find((t) => t.path === path);
  }

  setSearchDecorations(id, ids) {
    this.updateTab(id, { searchDecorationIds: ids });
  }

  clearSearchDecorations(id) {
    const tab = this.getTab(id);
    if (!tab || !tab.editor || !Array.isArray(tab.searchDecorationIds)) return;
    tab.editor.removeDecorations(tab.searchDecorationIds);
    this.updateTab(id, { searchDecorationIds: [] });
  }

  /**
   * Closes the given tabs as closing them one after another would (the same tabs left, the same
   * one active), with one change of the state.
   */
  closeTabs(ids) {
    const closing = new Set(ids);
    let { tabs, activeTabId } = this.state;
    const dropped = tabs.filter((t) => closing.has(t.id));
    if (dropped.length === 0) return;
    for (const id of ids) {
      const index = tabs.findIndex((t) => t.id === id);
      if (index < 0) continue;
      const remaining = tabs.filter((t) => t.id !== id);
      if (activeTabId === id) {
        activeTabId = remaining.length === 0 ? null : remaining[Math.min(index, remaining.length - 1)].id;
      }
      tabs = remaining;
    }
    for (const tab of dropped) {
      try {
        tab.editor?.dispose();
      } catch {
        // The tabs go regardless; a failing editor must not keep them open.
      }
    }
    this.setState({ tabs, activeTabId });
  }

  closeAllTabs() {
    for (const tab of this.state.tabs) tab.editor?.dispose();
    this.setState({ tabs: [], activeTabId: null });
  }

  closeOtherTabs(id) {
    const keep = this.getTab(id);
    if (!keep) return;
    for (const tab of this.state.tabs) {
      if (tab.id !== id) tab.editor?.dispose();
    }
    this.setState({ tabs: [keep], activeTabId: id });
  }

  closeTabsToRight(id) {
    const { tabs, activeTabId } = this.state;
    const index = tabs.findIndex((t) => t.id === id);
    if (index < 0) return;
    const kept = tabs.slice(0, index + 1);
    const dropped = tabs.slice(index + 1);
    for (const tab of dropped) {
      try {
        tab.editor?.dispose();
      } catch {
        // The tabs go regardless; a failing editor must not keep them open.
      }
    }
    const activeDropped = dropped.some((t) => t.id === activeTabId);
    this.setState({ tabs: kept, activeTabId: activeDropped ? id : activeTabId });
  }
}
