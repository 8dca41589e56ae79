import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { menuActions, removeSettingsKeys } from '../src/controller/menu_actions.js';
import {
  registerTranslations, switchLocale, getCurrentLanguage, setI18nEnvironment,
} from '../src/i18n/i18n.js';
import en from '../src/i18n/tables/en.js';
import de from '../src/i18n/tables/de.js';

// Local storage as the web view keeps it: indexed keys that shift when one is removed.
class ListedStorage {
  constructor(entries = {}, { failing = [] } = {}) {
    this.map = new Map(Object.entries(entries));
    this.failing = new Set(failing);
  }
  get length() { return this.map.size; }
  key(index) { return [...this.map.keys()][index] ?? null; }
  getItem(key) { return this.map.has(key) ? this.map.get(key) : null; }
  setItem(key, value) { this.map.set(key, String(value)); }
  removeItem(key) {
    if (this.failing.has(key)) throw new Error(`cannot remove ${key}`);
    this.map.delete(key);
  }
  entries() { return Object.fromEntries(this.map); }
}

let storage;
registerTranslations('en', en);
registerTranslations('de', de);
beforeEach(() => {
  storage = new ListedStorage();
  globalThis.localStorage = storage;
  setI18nEnvironment({ storage: () => storage, document: () => undefined });
  switchLocale('en');
});

const deferred = () => {
  let resolve;
  const promise = new Promise((r) => { resolve = r; });
  return { promise, resolve };
};
const settledWithin = async (promise) => {
  let settled = false;
  promise.then(() => { settled = true; }, () => { settled = true; });
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
  return settled;
};

// A controller whose every operation records its name and stays pending until `finish()`.
function controllerFake({ activeTab = { id: 't7', editor: null }, sidebar = {} } = {}) {
  const calls = [];
  const pending = deferred();
  const op = (name) => (...args) => { calls.push(args.length ? `${name} ${args.join(' ')}` : name); return pending.promise; };
  const editor = { getAction: (id) => ({ run: op(`run ${id}`) }) };
  const tab = activeTab && { ...activeTab, editor: activeTab.editor === 'editor' ? editor : activeTab.editor };
  const controller = {
    ...menuActions,
    calls,
    finish: () => pending.resolve(),
    tabStore: { getActiveTab: () => tab },
    searchPanel: { show: op('show find'), isVisible: () => false },
    fileExplorer: { openFolder: op('openFolder'), clearAllRoots: op('clearAllRoots'), ...sidebar },
    createNewFile: op('createNewFile'),
    openFile: op('openFile'),
    saveActiveFile: op('saveActiveFile'),
    saveActiveFileAs: op('saveActiveFileAs'),
    closeTab: op('closeTab'),
    handleQuitRequest: op('handleQuitRequest'),
    chooseTheme: (choice) => { calls.push(`chooseTheme ${choice}`); storage.setItem('vellumax.theme', choice); },
    loadCustomThemeFromFile: op('loadCustomThemeFromFile'),
    openAiDefaultsModal: op('openAiDefaultsModal'),
    openAiMacrosManager: op('openAiMacrosManager'),
    resetAllSettings: op('resetAllSettings'),
    updateNativeMenuLabels: op('updateNativeMenuLabels'),
  };
  return controller;
}

test('each menu id reaches its operation, waited for only where the id asks for it', async () => {
  const cases = [
    { id: 'new_file', calls: ['createNewFile'], waits: true },
    { id: 'open_file', calls: ['openFile'], waits: true },
    { id: 'open_folder', calls: ['openFolder'], waits: true },
    { id: 'save', calls: ['saveActiveFile'], waits: true },
    { id: 'save_as', calls: ['saveActiveFileAs'], waits: true },
    { id: 'close_tab', calls: ['closeTab t7'], waits: true },
    { id: 'find', calls: ['show find'], waits: false },
    { id: 'replace', calls: ['show find'], waits: false },
    { id: 'select_all_occurrences', tab: { id: 't7', editor: 'editor' }, calls: ['run editor.action.selectHighlights'], waits: false },
    { id: 'quit_app', calls: ['handleQuitRequest'], waits: true },
    { id: 'theme_dark', calls: ['chooseTheme dark'], waits: false },
    { id: 'theme_light', calls: ['chooseTheme light'], waits: false },
    { id: 'theme_load_custom', calls: ['loadCustomThemeFromFile'], waits: true },
    { id: 'ai_settings', calls: ['openAiDefaultsModal'], waits: true },
    { id: 'ai_manage_templates', calls: ['openAiMacrosManager'], waits: false },
    { id: 'reset_settings', calls: ['resetAllSettings'], waits: false },
    { id: 'language_de', calls: ['updateNativeMenuLabels'], waits: true },
    { id: 'show_window', calls: [], waits: false },
    { id: 'language_xx', calls: [], waits: false },
    { id: 'close_tab', tab: null, calls: [], waits: false },
    { id: 'select_all_occurrences', tab: { id: 't7' }, calls: [], waits: false },
    { id: undefined, calls: [], waits: false },
  ];
  for (const c of cases) {
    const controller = controllerFake(c.tab !== undefined ? { activeTab: c.tab } : {});
    const done = controller.handleMenuEvent(c.id);
    const label = `${c.id} ${JSON.stringify(c.tab)}`;
    assert.deepEqual(controller.calls, c.calls, label);
    assert.equal(await settledWithin(done), !c.waits, `${label}: waited for`);
    controller.finish();
    await done;
  }
  switchLocale('en');
});

test('a language id switches the page language before the menu labels are rebuilt', async () => {
  const controller = controllerFake();
  let languageAtRebuild;
  controller.updateNativeMenuLabels = async () => { languageAtRebuild = getCurrentLanguage(); };
  await controller.handleMenuEvent('language_de');
  assert.equal(languageAtRebuild, 'de');
  assert.equal(storage.getItem('vellumax.locale'), 'de');
});

test('the settings keys are removed, the others stay, a failing removal skips only itself', () => {
  const cases = [
    {
      name: 'every settings key goes, even adjacent ones',
      entries: {
        'vellumax.theme': 'light', 'vellumax.locale': 'de', 'vellumax-settings': '{}',
        'vellumax.aiTemplates': '[]', 'vellumax.somethingNew': '1', other: 'x', vellumax: 'y',
        'vellumax-other': 'z', 'VELLUMAX.theme': 'w',
      },
      expected: { other: 'x', vellumax: 'y', 'vellumax-other': 'z', 'VELLUMAX.theme': 'w' },
    },
    {
      name: 'a key that cannot be removed stays alone',
      entries: { 'vellumax.a': '1', 'vellumax.b': '2', 'vellumax.c': '3' },
      failing: ['vellumax.b'],
      expected: { 'vellumax.b': '2' },
    },
  ];
  for (const c of cases) {
    const listed = new ListedStorage(c.entries, { failing: c.failing });
    removeSettingsKeys(listed);
    assert.deepEqual(listed.entries(), c.expected, c.name);
  }
});

function withConfirm(answer) {
  const questions = [];
  globalThis.confirm = async (text) => {
    questions.push(text);
    if (answer instanceof Error) throw answer;
    return answer;
  };
  return questions;
}

function captureConsoleErrors(run) {
  const errors = [];
  const original = console.error;
  console.error = (...args) => errors.push(args.map(String).join(' '));
  return Promise.resolve(run()).finally(() => { console.error = original; }).then(() => errors);
}

const SETTINGS = {
  'vellumax.theme': 'custom:Solar', 'vellumax.locale': 'de', 'vellumax.projectRoots': '["/w"]',
  'vellumax.customThemes': '{}', 'vellumax.aiOverrides': '{}', 'vellumax.cleanExit': '1',
  'vellumax-settings': '{"x":1}', unrelated: 'kept',
};

test('the reset asks first; declined or failing, it changes nothing', async () => {
  const cases = [
    { name: 'declined', answer: false, errors: [] },
    { name: 'the question fails', answer: new Error('no dialog'), errors: ['Failed to reset settings: Error: no dialog'] },
  ];
  for (const c of cases) {
    for (const [key, value] of Object.entries(SETTINGS)) storage.setItem(key, value);
    switchLocale('de');
    const questions = withConfirm(c.answer);
    const controller = controllerFake();
    const errors = await captureConsoleErrors(() => menuActions.resetAllSettings.call(controller));
    assert.deepEqual(questions, [de['confirm.resetSettings']], c.name);
    assert.deepEqual(storage.entries(), { ...SETTINGS, 'vellumax.locale': 'de' }, c.name);
    assert.deepEqual(controller.calls, [], c.name);
    assert.deepEqual(errors, c.errors, c.name);
    assert.equal(getCurrentLanguage(), 'de', c.name);
  }
});

test('an accepted reset leaves only the defaults, without waiting for the menu', async () => {
  for (const [key, value] of Object.entries(SETTINGS)) storage.setItem(key, value);
  switchLocale('de');
  withConfirm(true);
  const controller = controllerFake({
    sidebar: { clearAllRoots: () => { controller.calls.push('clearAllRoots'); storage.setItem('vellumax.projectRoots', '[]'); } },
  });
  // The menu rebuild never answers here: the reset must still complete.
  controller.updateNativeMenuLabels = () => { controller.calls.push('updateNativeMenuLabels'); return new Promise(() => {}); };
  await menuActions.resetAllSettings.call(controller);
  assert.deepEqual(controller.calls, ['chooseTheme dark', 'updateNativeMenuLabels', 'clearAllRoots']);
  assert.equal(getCurrentLanguage(), 'en');
  assert.deepEqual(storage.entries(), {
    unrelated: 'kept', 'vellumax.theme': 'dark', 'vellumax.locale': 'en', 'vellumax.projectRoots': '[]',
  });
});

test('a sidebar that fails or lacks clearAllRoots does not spoil the reset', async () => {
  const cases = [
    { name: 'throws', sidebar: { clearAllRoots: () => { throw new Error('boom'); } } },
    { name: 'rejects', sidebar: { clearAllRoots: () => Promise.reject(new Error('boom')) } },
    { name: 'missing', sidebar: { clearAllRoots: undefined } },
  ];
  for (const c of cases) {
    storage.setItem('vellumax.theme', 'light');
    withConfirm(true);
    const controller = controllerFake({ sidebar: c.sidebar });
    controller.updateNativeMenuLabels = async () => {};
    const errors = await captureConsoleErrors(() => menuActions.resetAllSettings.call(controller));
    assert.deepEqual(errors, [], c.name);
    assert.equal(storage.getItem('vellumax.theme'), 'dark', c.name);
    assert.equal(getCurrentLanguage(), 'en', c.name);
  }
});
