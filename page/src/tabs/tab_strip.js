import { TabComponent } from './tab_component.js';
import { isImagePath } from './image_paths.js';
import { planRender } from './render_rules.js';
import { closeOtherMenus, placeMenu, registerMenu } from './page_menus.js';

const labelOf = (tab) => (tab.isDirty ? `${tab.name} •` : tab.name);

// The controller's tab strip, welcome card, image view and overflow list. The strip shows the
// store's state; each change touches only the tab elements it concerns.
export const tabStrip = {
  subscribeToTabs() {
    this.renderedState = undefined;
    this.renderTabs();
    this.tabStore.subscribe(() => this.renderTabs());
  },

  renderTabs() {
    const state = this.tabStore.getState();
    const plan = planRender(this.renderedState, state);
    this.renderedState = state;
    const deps = {
      tabStore: this.tabStore,
      closeWithoutAsking: (id) => this.discardAndCloseTab(id),
    };

    for (const id of plan.removed) {
      this.tabComponents.get(id)?.element.remove();
      this.tabComponents.delete(id);
    }
    for (const id of plan.added) {
      const tab = this.tabStore.getTab(id);
      const component = new TabComponent(tab, this.tabsContainer, deps);
      this.tabComponents.set(id, component);
    }
    if (plan.orderChanged || plan.added.length > 0) this.placeTabElements(state.tabs);
    const refresh = new Set([...plan.added, ...plan.changed]);
    if (plan.activeChanged) {
      for (const component of this.tabComponents.values()) {
        if (component.element.classList.contains('active')) refresh.add(component.data.id);
      }
      if (state.activeTabId !== null) refresh.add(state.activeTabId);
    }
    for (const id of refresh) this.tabComponents.get(id)?.updateDisplay();
    this.refreshOverflowRows(plan);

    // The editor area is shown before an editor is made in it, so the editor starts at its size.
    this.updateWelcomeState();
    const active = this.tabStore.getActiveTab();
    if (!active) {
      this.removeImage();
    } else if (plan.showActive) {
      if (active.path && isImagePath(active.path)) {
        this.showImage(active);
      } else {
        this.removeImage();
        this.editor.switchToTab(active, { focus: true });
      }
      if (plan.activeChanged) this.tabComponents.get(active.id)?.revealInStrip();
    }
  },

  // Puts the tab elements in store order, moving only those out of place.
  placeTabElements(tabs) {
    let expected = this.tabsContainer.firstElementChild;
    for (const tab of tabs) {
      const element = this.tabComponents.get(tab.id)?.element;
      if (!element) continue;
      if (element !== expected) this.tabsContainer.insertBefore(element, expected);
      else expected = expected.nextElementSibling;
    }
  },

  // The viewer stays while its tab stays active with the same path: no new picture per change.
  showImage(tab) {
    this.editor.hideAllHosts();
    const shown = this.imageViewer;
    if (shown?.isConnected && shown.dataset.tabId === tab.id && shown.dataset.path === tab.path) {
      const img = shown.firstElementChild;
      if (img && img.getAttribute('alt') !== tab.name) img.setAttribute('alt', tab.name);
      return;
    }
    this.removeImage();
    const viewer = document.createElement('div');
    viewer.className = 'image-viewer';
    viewer.style.width = '100%';
    viewer.style.height = '100%';
    viewer.dataset.tabId = tab.id;
    viewer.dataset.path = tab.path;
    const img = document.createElement('img');
    // A very large picture is decoded off the page's thread.
    img.decoding = 'async';
    img.setAttribute('src', this.shell.convertFileSrc(tab.path));
    img.setAttribute('alt', tab.name);
    viewer.appendChild(img);
    this.editorContainer.appendChild(viewer);
    this.imageViewer = viewer;
  },

  removeImage() {
    this.imageViewer?.remove();
    this.imageViewer = null;
  },

  // Closing without a question, by the same steps as Close after its question: the draft goes,
  // the editor's host goes, the store closes the tab (disposing its editor).
  async discardAndCloseTab(id) {
    if (!this.tabStore.getTab(id)) return;
    this.removeDraft?.(id);
    document.getElementById(`editor-${id}`)?.remove();
    this.tabStore.closeTab(id);
  },

  updateWelcomeState() {
    const hasTabs = this.tabStore.getState().tabs.length > 0;
    this.welcomeContainer?.classList.toggle('hidden', hasTabs);
    const display = hasTabs ? 'block' : 'none';
    if (this.editorContainer && this.editorContainer.style.display !== display) {
      this.editorContainer.style.display = display;
    }
  },

  isImagePath(path) {
    return isImagePath(path);
  },

  setupTabsOverflowMenu() {
    const btn = this.tabsOverflowBtn;
    const menu = this.tabsOverflowMenu;
    if (!btn || !menu) return;
    this.overflowRows = new Map();
    registerMenu(menu, () => this.hideTabsOverflowMenu());
    btn.addEventListener('click', (event) => {
      event.stopPropagation();
      this.populateTabsOverflowMenu();
      const rect = btn.getBoundingClientRect();
      this.showTabsOverflowMenu(rect.left, rect.bottom + 4);
    });
    document.addEventListener('click', () => this.hideTabsOverflowMenu());
    window.addEventListener('blur', () => this.hideTabsOverflowMenu());
    window.addEventListener('resize', () => this.hideTabsOverflowMenu());
  },

  populateTabsOverflowMenu() {
    const menu = this.tabsOverflowMenu;
    menu.replaceChildren();
    this.overflowRows.clear();
    for (const tab of this.tabStore.getState().tabs) {
      menu.appendChild(this.buildOverflowRow(tab));
    }
  },

  // A row knows its tab by id only: a row must not keep a closed tab's record (and its editor).
  buildOverflowRow(tab) {
    const { id } = tab;
    const row = document.createElement('div');
    row.className = 'context-menu-item overflow-row';
    row.setAttribute('title', tab.path || '');
    const name = document.createElement('span');
    name.className = 'overflow-name';
    name.textContent = labelOf(tab);
    const close = document.createElement('span');
    close.className = 'overflow-close';
    close.textContent = '✕';
    close.style.float = 'right';
    close.style.opacity = '0.8';
    close.style.marginLeft = '8px';
    row.append(name, close);
    row.addEventListener('click', async (event) => {
      event.stopPropagation();
      if (close.contains(event.target)) {
        await this.closeTab(id);
        this.populateTabsOverflowMenu();
        return;
      }
      this.tabStore.setActiveTab(id);
      this.hideTabsOverflowMenu();
    });
    this.overflowRows.set(id, { row, name });
    return row;
  },

  // While the list is open it follows the store: a changed tab's row is written again, a closed
  // tab's row goes; new tabs or a new order rebuild the rows.
  refreshOverflowRows(plan) {
    const menu = this.tabsOverflowMenu;
    if (!menu || !this.overflowRows || menu.classList.contains('hidden')) return;
    if (plan.added.length > 0 || plan.orderChanged) {
      this.populateTabsOverflowMenu();
      return;
    }
    for (const id of plan.removed) {
      this.overflowRows.get(id)?.row.remove();
      this.overflowRows.delete(id);
    }
    for (const id of plan.changed) {
      const entry = this.overflowRows.get(id);
      const tab = this.tabStore.getTab(id);
      if (!entry || !tab) continue;
      const label = labelOf(tab);
      if (entry.name.textContent !== label) entry.name.textContent = label;
      if (entry.row.getAttribute('title') !== (tab.path || '')) entry.row.setAttribute('title', tab.path || '');
    }
  },

  showTabsOverflowMenu(x, y) {
    const menu = this.tabsOverflowMenu;
    closeOtherMenus(menu);
    menu.classList.remove('hidden');
    placeMenu(menu, x, y);
  },

  // The rows are built anew at every opening; a hidden list keeps none.
  hideTabsOverflowMenu() {
    const menu = this.tabsOverflowMenu;
    if (!menu || menu.classList.contains('hidden')) return;
    menu.classList.add('hidden');
    menu.replaceChildren();
    this.overflowRows?.clear();
  },
};
