// The page's module: creates the single instances in their order, then the controller.
import { monaco } from './editor/monaco_setup.js';
import * as shell from './vendor/shell.js';
import './styles/index.css';
import { ThemeManager } from './theme/theme_manager.js';
import { BackendApi } from './api/backend_api.js';
import { TabStore } from './stores/tab_store.js';
import { AppSettingsStore } from './stores/app_settings_store.js';
import { AppController } from './controller/app_controller.js';
import { routeWindowClose, runEditCommand } from './controller/menu_actions.js';

const themeManager = new ThemeManager(monaco.editor);
const api = new BackendApi(shell);
const tabStore = new TabStore();
const appSettingsStore = new AppSettingsStore();
const appController = new AppController({ api, tabStore, appSettingsStore, themeManager, shell });

window.requestCloseTab = (id) => appController.closeTab(id);
window.requestCloseAll = () => appController.closeAllTabs();
window.requestCloseOthers = (id) => appController.closeOtherTabs(id);
window.requestCloseRight = (id) => appController.closeTabsToRight(id);
window.createNewFile = () => appController.createNewFile();
window.openFile = () => appController.openFile();
window.saveActiveFile = () => appController.saveActiveFile();

// The native menu's Undo and Redo, and window.close(), which the shell hands to the page.
window.runEditCommand = (kind) => runEditCommand(kind, { editors: monaco.editor.getEditors(), doc: document });
routeWindowClose(window, shell);

window.appController = appController;
window.tabStore = tabStore;
window.appSettingsStore = appSettingsStore;
window.themeManager = themeManager;
window.monaco = monaco;
