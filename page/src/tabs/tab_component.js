import { translate } from '../i18n/i18n.js';
import { closeOtherMenus, forgetMenu, placeMenu, registerMenu } from './page_menus.js';

// One tab element of the strip. All outside text (names, paths) goes in as text or attributes.
export class TabComponent {
  /**
   * @param {import('../stores/tab_store.js').TabRecord} tab
   * @param {HTMLElement} parent
   * @param {{ tabStore: object, closeWithoutAsking: (id: string) => Promise<void> }} deps
   */
  constructor(tab, parent, deps) {
    this.data = tab;
    this.parent = parent;
    this.tabStore = deps.tabStore;
    this.closeWithoutAsking = deps.closeWithoutAsking;
    this.element = this.createElement();
    this.setupEventListeners();
    parent.appendChild(this.element);
  }

  createElement() {
    const el = document.createElement('div');
    el.className = 'tab';
    el.dataset.tabId = this.data.id;
    const label = document.createElement('span');
    label.className = 'tab-label';
    const close = document.createElement('span');
    close.className = 'close';
    close.textContent = '✕';
    el.append(label, close);
    this.label = label;
    this.closeEl = close;
    return el;
  }

  setupEventListeners() {
    this.element.addEventListener('click', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      event.stopPropagation();
      if (this.closeEl.contains(event.target)) {
        window.requestCloseTab?.(this.data.id);
      } else if (this.tabStore.getState().activeTabId !== this.data.id) {
        this.tabStore.setActiveTab(this.data.id);
      } else {
        // The tab is already shown: the store stays as it is (so a double click still reaches
        // rename), and the keys typed next go to its editor, not to the page.
        this.tabStore.getTab(this.data.id)?.editor?.focus();
      }
    });
    this.element.addEventListener('mousedown', (event) => {
      if (event.button === 1) {
        event.preventDefault();
        this.closeTab();
      }
    });
    this.element.addEventListener('auxclick', (event) => {
      if (event.button === 1) event.preventDefault();
    });
    this.element.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      event.stopPropagation();
      this.showContextMenu(event);
    });
    this.label.addEventListener('dblclick', (event) => {
      event.stopPropagation();
      this.startRename();
    });
  }

  updateDisplay() {
    const tab = this.tabStore.getTab(this.data.id);
    if (!tab) return;
    this.data = tab;
    const label = tab.isDirty ? `${tab.name} •` : tab.name;
    // Only what differs is written, so a keystroke costs one text change at most.
    if (this.label.textContent !== label) this.label.textContent = label;
    const title = tab.path || tab.name;
    if (this.label.getAttribute('title') !== title) this.label.setAttribute('title', title);
    const active = this.tabStore.getState().activeTabId === tab.id;
    if (this.element.classList.contains('active') !== active) this.element.classList.toggle('active', active);
  }

  // A newly active tab scrolled out of the strip comes into view.
  revealInStrip() {
    try {
      this.element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    } catch {
      // Scrolling is a courtesy.
    }
  }

  async closeTab() {
    const tab = this.tabStore.getTab(this.data.id);
    if (!tab) return;
    if (tab.isDirty) {
      const ok = await confirm(`File "${tab.name}" has unsaved changes. Close anyway?`);
      if (!ok) return;
    }
    await this.closeWithoutAsking(tab.id);
  }

  showContextMenu(event) {
    const tab = this.tabStore.getTab(this.data.id) ?? this.data;
    const menu = document.createElement('div');
    menu.className = 'context-menu tab-context-menu';

    const item = (action, key) => {
      const row = document.createElement('div');
      row.className = 'context-menu-item';
      row.dataset.action = action;
      row.textContent = translate(key);
      menu.appendChild(row);
    };
    const separator = () => {
      const sep = document.createElement('div');
      sep.className = 'context-menu-separator';
      menu.appendChild(sep);
    };
    item('close', 'context.close');
    item('close-others', 'context.closeOthers');
    item('close-right', 'context.closeRight');
    item('close-all', 'context.closeAll');
    separator();
    item('rename', 'context.rename');
    if (tab.path) item('reveal', 'context.revealInExplorer');
    separator();
    item('copy-path', 'context.copyPath');

    let dismiss = null;
    const remove = () => {
      menu.remove();
      forgetMenu(menu);
      if (dismiss) document.removeEventListener('click', dismiss);
    };
    menu.addEventListener('click', (clickEvent) => {
      const target = clickEvent.target instanceof Element ? clickEvent.target.closest('[data-action]') : null;
      const id = this.data.id;
      switch (target?.dataset.action) {
        case 'close': window.requestCloseTab?.(id); break;
        case 'close-others': window.requestCloseOthers?.(id); break;
        case 'close-right': window.requestCloseRight?.(id); break;
        case 'close-all': window.requestCloseAll?.(); break;
        case 'rename': this.startRename(); break;
        case 'reveal': console.log('Reveal in explorer:', tab.path); break;
        case 'copy-path':
          Promise.resolve()
            .then(() => navigator.clipboard.writeText(tab.path || ''))
            .catch(() => {});
          break;
        default: break;
      }
      remove();
    });
    closeOtherMenus(menu);
    registerMenu(menu, remove);
    document.body.appendChild(menu);
    placeMenu(menu, event.clientX, event.clientY);
    setTimeout(() => {
      if (!menu.isConnected) return;
      dismiss = () => remove();
      document.addEventListener('click', dismiss, { once: true });
    }, 0);
  }

  startRename() {
    const oldName = this.data.name;
    const input = document.createElement('input');
    input.type = 'text';
    input.className = 'tab-rename-input';
    input.value = oldName;
    this.label.style.display = 'none';
    this.element.insertBefore(input, this.label);
    input.focus();
    input.select();

    let done = false;
    const finish = (commit) => {
      if (done) return;
      done = true;
      const value = input.value.trim();
      input.remove();
      this.label.style.display = '';
      if (commit && value && value !== oldName) {
        this.tabStore.updateTab(this.data.id, { name: value });
        this.updateDisplay();
      }
    };
    input.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.key === 'Enter') {
        event.preventDefault();
        finish(true);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        finish(false);
      }
    });
    input.addEventListener('blur', () => finish(true));
    input.addEventListener('click', (event) => event.stopPropagation());
    input.addEventListener('dblclick', (event) => event.stopPropagation());
  }
}
