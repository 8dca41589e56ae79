import { TabComponent } from './tab_component.js';
import { isImagePath } from './image_paths.js';
import { onlySearchDecorationsChanged } from './render_rules.js';

// The controller's tab strip, welcome card, image view and overflow list.
export const tabStrip = {
  subscribeToTabs() {
    this.renderedState = this.tabStore.getState();
    this.tabStore.subscribe(() => this.renderTabs());
  },

  renderTabs() {
    const state = this.tabStore.getState();
    const keepFocus = onlySearchDecorationsChanged(this.renderedState, state);
    this.renderedState = state;
    const { tabs } = state;
    this.tabsContainer.replaceChildren();
    this.tabComponents.clear();
    for (const tab of tabs) {
      const component = new TabComponent(tab, this.tabsContainer, {
        tabStore: this.tabStore,
        closeWithoutAsking: (id) => this.discardAndCloseTab(id),
      });
      this.tabComponents.set(tab.id, component);
      component.updateDisplay();
    }

    const active = this.tabStore.getActiveTab();
    if (active && active.path && isImagePath(active.path)) {
      this.showImage(active);
    } else if (active) {
      this.editor.switchToTab(active, { focus: !keepFocus });
    }
    this.updateWelcomeState();
  },

  showImage(tab) {
    this.editorContainer.replaceChildren();
    const viewer = document.createElement('div');
    viewer.className = 'image-viewer';
    viewer.style.width = '100%';
    viewer.style.height = '100%';
    const img = document.createElement('img');
    img.setAttribute('src', this.shell.convertFileSrc(tab.path));
    img.setAttribute('alt', tab.name);
    viewer.appendChild(img);
    this.editorContainer.appendChild(viewer);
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
    if (this.editorContainer) this.editorContainer.style.display = hasTabs ? 'block' : 'none';
  },

  isImagePath(path) {
    return isImagePath(path);
  },

  setupTabsOverflowMenu() {
    const btn = this.tabsOverflowBtn;
    const menu = this.tabsOverflowMenu;
    if (!btn || !menu) return;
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
    for (const tab of this.tabStore.getState().tabs) {
      const row = document.createElement('div');
      row.className = 'context-menu-item';
      row.setAttribute('title', tab.path || '');
      row.append(document.createTextNode(tab.isDirty ? `${tab.name} •` : tab.name));
      const close = document.createElement('span');
      close.className = 'overflow-close';
      close.textContent = '✕';
      close.style.float = 'right';
      close.style.opacity = '0.8';
      close.style.marginLeft = '8px';
      row.appendChild(close);
      row.addEventListener('click', async (event) => {
        event.stopPropagation();
        if (close.contains(event.target)) {
          await this.closeTab(tab.id);
          this.populateTabsOverflowMenu();
          return;
        }
        this.tabStore.setActiveTab(tab.id);
        this.hideTabsOverflowMenu();
      });
      menu.appendChild(row);
    }
  },

  showTabsOverflowMenu(x, y) {
    const menu = this.tabsOverflowMenu;
    menu.classList.remove('hidden');
    const rect = menu.getBoundingClientRect();
    menu.style.left = `${Math.min(x, window.innerWidth - rect.width - 4)}px`;
    menu.style.top = `${Math.min(y, window.innerHeight - rect.height - 4)}px`;
  },

  hideTabsOverflowMenu() {
    this.tabsOverflowMenu?.classList.add('hidden');
  },
};
