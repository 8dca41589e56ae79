import en from '../i18n/tables/en.js';
import uk from '../i18n/tables/uk.js';
import es from '../i18n/tables/es.js';
import fr from '../i18n/tables/fr.js';
import ja from '../i18n/tables/ja.js';
import de from '../i18n/tables/de.js';
import { registerTranslations, initLocale, applyTranslations } from '../i18n/i18n.js';
import { EditorManager } from '../editor/editor_manager.js';
import { SearchPanel } from '../find/find_bar.js';
import { FileExplorer } from '../sidebar/project_sidebar.js';
import { fileOperations } from './file_operations.js';
import { closeQuit } from './close_quit.js';
import { menuActions } from './menu_actions.js';
import { shortcuts } from './shortcuts.js';
import { themeActions } from '../theme/theme_actions.js';
import { tabStrip } from '../tabs/tab_strip.js';
import { aiControllerMethods } from '../ai/templates.js';

/**
 * The page's controller. Its construction is the page's start.
 * @param {object} deps
 * @param {import('../api/backend_api.js').BackendApi} deps.api
 * @param {import('../stores/tab_store.js').TabStore} deps.tabStore
 * @param {import('../stores/app_settings_store.js').AppSettingsStore} deps.appSettingsStore
 * @param {import('../theme/theme_manager.js').ThemeManager} deps.themeManager
 * @param {object} deps.shell the shell's page-side module (listen, convertFileSrc)
 */
export class AppController {
  constructor({ api, tabStore, appSettingsStore, themeManager, shell }) {
    this.api = api;
    this.tabStore = tabStore;
    this.appSettingsStore = appSettingsStore;
    this.themeManager = themeManager;
    this.shell = shell;

    // 1
    this.tabComponents = new Map();
    this.draftsDir = null;
    this.draftTimers = new Map();
    this.aiOverrides = {};

    // 2
    this.tabsContainer = document.getElementById('tabs');
    this.welcomeContainer = document.getElementById('welcome');
    this.editorContainer = document.getElementById('editor-container');
    this.tabsOverflowBtn = document.getElementById('tabs-overflow-btn');
    this.tabsOverflowMenu = document.getElementById('tabs-overflow-menu');

    // 3
    for (const [code, table] of Object.entries({ en, uk, es, fr, ja, de })) {
      registerTranslations(code, table);
    }

    // 4
    initLocale();
    applyTranslations(document);
    this.updateNativeMenuLabels();

    // 5
    this.applyStoredTheme();

    // 6
    this.editor = new EditorManager(this.editorContainer, { api, tabStore });
    this.editor.onContentChanged = (tab, text) => this.onContentChanged(tab, text);
    this.editor.saveTabFile = (id) => this.saveTabFile(id);

    // 7
    this.searchPanel = new SearchPanel({ tabStore, appSettingsStore });
    this.fileExplorer = new FileExplorer({
      api,
      openFileByPath: (path, name) => this.openFileByPath(path, name),
    });

    // 8
    document.getElementById('welcome-open-file')?.addEventListener('click', () => this.openFile());
    document.getElementById('welcome-new-file')?.addEventListener('click', () => this.createNewFile());

    // 9
    this.setupShortcuts();

    // 10
    this.setupMenuListeners();

    // 11
    this.setupTabsOverflowMenu();

    // 12
    this.tabsContainer?.addEventListener(
      'wheel',
      (event) => {
        if (event.deltaY !== 0 && !event.shiftKey) {
          this.tabsContainer.scrollLeft += event.deltaY;
          event.preventDefault();
        }
      },
      { passive: false },
    );

    // 13
    document.addEventListener('contextmenu', (event) => {
      const target = event.target instanceof Element ? event.target : null;
      if (!target?.closest('.monaco-editor')) event.preventDefault();
    });

    // 14
    this.subscribeToTabs();
    this.updateWelcomeState();

    // 15
    this.prepareDrafts();

    // 16
    this.initConfirmModal();
  }
}

Object.assign(
  AppController.prototype,
  tabStrip,
  themeActions,
  menuActions,
  shortcuts,
  fileOperations,
  closeQuit,
  aiControllerMethods,
);
