import { switchLocale, applyTranslations, translateOr, LANGUAGES } from '../i18n/i18n.js';

const RESET_QUESTION_KEY = 'confirm.resetSettings';
const RESET_QUESTION_DEFAULT = 'Reset all settings to defaults?';

/** Whether the settings reset removes this local-storage key. */
export function isSettingsKey(key) {
  return typeof key === 'string' && (key === 'vellumax-settings' || key.startsWith('vellumax.'));
}

/**
 * Removes every settings key of `storage`. The keys are listed first: removing while walking
 * the indices would skip the key that moves into a removed one's place.
 */
export function removeSettingsKeys(storage) {
  const keys = [];
  for (let index = 0; index < storage.length; index += 1) keys.push(storage.key(index));
  for (const key of keys) {
    if (!isSettingsKey(key)) continue;
    try {
      storage.removeItem(key);
    } catch {
      // A key that cannot be removed is left; the others still go.
    }
  }
}

// The 37 label keys of the native menu, in the order they are written.
export const MENU_LABEL_KEYS = Object.freeze([
  'menu.file', 'menu.edit', 'menu.view', 'menu.window', 'menu.settings', 'menu.language',
  'menu.theme', 'menu.item.newFile', 'menu.item.openFile', 'menu.item.openFolder',
  'menu.item.save', 'menu.item.saveAs', 'menu.item.closeTab', 'menu.item.quit',
  'menu.item.undo', 'menu.item.redo', 'menu.item.cut', 'menu.item.copy', 'menu.item.paste',
  'menu.item.find', 'menu.item.replace', 'menu.item.selectAllOccurrences',
  'menu.item.theme.dark', 'menu.item.theme.light', 'menu.item.theme.loadCustom',
  'menu.item.window.show', 'menu.item.lang.en', 'menu.item.lang.uk', 'menu.item.lang.es',
  'menu.item.lang.fr', 'menu.item.lang.ja', 'menu.item.lang.de', 'menu.item.resetSettings',
  'menu.ai', 'menu.ai.reasoning', 'menu.ai.manageTemplates', 'menu.item.ai',
]);

// Keys with a built-in text of the page; any other missing key goes out as the key itself.
const MENU_LABEL_DEFAULTS = Object.freeze({
  'menu.ai': 'AI',
  'menu.ai.reasoning': 'Reasoning Settings',
  'menu.ai.manageTemplates': 'Manage Templates',
  'menu.item.ai': 'AI',
});

export function buildMenuLabels() {
  const labels = {};
  for (const key of MENU_LABEL_KEYS) {
    labels[key] = translateOr(key, MENU_LABEL_DEFAULTS[key] ?? key);
  }
  return labels;
}

/**
 * Undo or Redo of the native menu. The web view's own commands reach a text field's history but
 * not an editor's, which the editor keeps itself: the editor holding the focus runs its own.
 * @param {'undo'|'redo'} kind
 * @param {{ editors: object[], doc: Document }} where the page's editors and document
 * @returns {boolean} whether a command ran
 */
export function runEditCommand(kind, { editors, doc }) {
  if (kind !== 'undo' && kind !== 'redo') return false;
  const focused = doc?.activeElement ?? null;
  const editor = focused && editors.find((candidate) => candidate.getContainerDomNode?.()?.contains?.(focused));
  if (editor) {
    editor.focus();
    editor.trigger('menu', kind, null);
    return true;
  }
  return Boolean(doc?.execCommand?.(kind));
}

/**
 * Makes `window.close()` ask to close, as the window's close box does, instead of ending the
 * application at once past the unsaved-changes question.
 */
export function routeWindowClose(win, shell) {
  Object.defineProperty(win, 'close', {
    value: function close() {
      Promise.resolve(shell.invoke('plugin:event|emit', { event: 'request-close', payload: null }))
        .catch((error) => console.error('Failed to request the close:', error));
    },
    writable: false,
    configurable: false,
  });
}

export const menuActions = {
  async updateNativeMenuLabels() {
    try {
      await this.api.rebuildMenu(buildMenuLabels());
    } catch (error) {
      console.warn('Failed to rebuild native menu:', error);
    }
  },

  async setupMenuListeners() {
    try {
      await this.shell.listen('menu-event', (event) => this.handleMenuEvent(event?.payload));
      await this.shell.listen('request-close', () => this.handleQuitRequest());
    } catch (error) {
      console.error('Failed to set up menu listeners:', error);
    }
  },

  async handleMenuEvent(id) {
    const activeEditor = () => this.tabStore.getActiveTab()?.editor;
    switch (id) {
      case 'new_file':
        return this.createNewFile();
      case 'open_file':
        return this.openFile();
      case 'save':
        return this.saveActiveFile();
      case 'save_as':
        return this.saveActiveFileAs();
      case 'close_tab': {
        const active = this.tabStore.getActiveTab();
        if (active) return this.closeTab(active.id);
        return undefined;
      }
      case 'open_folder':
        return this.fileExplorer?.openFolder?.();
      case 'find':
      case 'replace':
        // The find bar has no replace field: Replace shows it too.
        this.searchPanel?.show?.();
        return undefined;
      case 'select_all_occurrences':
        activeEditor()?.getAction('editor.action.selectHighlights')?.run();
        return undefined;
      case 'ai_settings':
        return this.openAiDefaultsModal?.();
      case 'ai_manage_templates':
        this.openAiMacrosManager?.();
        return undefined;
      case 'reset_settings':
        this.resetAllSettings();
        return undefined;
      case 'quit_app':
        return this.handleQuitRequest();
      case 'theme_dark':
        return this.chooseTheme('dark');
      case 'theme_light':
        return this.chooseTheme('light');
      case 'theme_load_custom':
        return this.loadCustomThemeFromFile();
      default:
        break;
    }
    if (typeof id === 'string' && id.startsWith('language_')) {
      const code = id.slice('language_'.length);
      if (LANGUAGES.includes(code)) {
        switchLocale(code);
        applyTranslations();
        return this.updateNativeMenuLabels();
      }
    }
    return undefined;
  },

  /** Back to the defaults, after the user's consent; open tabs and prompt templates stay. */
  async resetAllSettings() {
    try {
      const accepted = await globalThis.confirm(translateOr(RESET_QUESTION_KEY, RESET_QUESTION_DEFAULT));
      if (!accepted) return;
      removeSettingsKeys(globalThis.localStorage);
      this.chooseTheme('dark');
      switchLocale('en');
      applyTranslations();
      this.updateNativeMenuLabels();
    } catch (error) {
      console.error('Failed to reset settings:', error);
      return;
    }
    try {
      await this.fileExplorer?.clearAllRoots?.();
    } catch {
      // The roots stay listed; the rest of the reset is done.
    }
  },
};
