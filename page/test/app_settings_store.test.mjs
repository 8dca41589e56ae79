import { test } from 'node:test';
import assert from 'node:assert/strict';
import { AppSettingsStore } from '../src/stores/app_settings_store.js';
import { FakeStorage } from './fake_storage.mjs';

const INITIAL = { theme: 'dark', locale: 'en', openFolders: [], aiOverrides: {} };

function loadWith(stored) {
  const warnings = [];
  const original = console.warn;
  console.warn = (...args) => warnings.push(args);
  try {
    const storage = new FakeStorage(stored === undefined ? {} : { 'vellumax-settings': stored });
    const store = new AppSettingsStore(storage);
    const { theme, locale, openFolders, aiOverrides } = store.getState();
    return { settings: { theme, locale, openFolders, aiOverrides }, warnings, storage, store };
  } finally {
    console.warn = original;
  }
}

test('loading the stored settings', () => {
  const cases = [
    { name: 'nothing stored', stored: undefined, expected: INITIAL, warned: false },
    { name: 'the JSON value null warns', stored: 'null', expected: INITIAL, warned: true },
    { name: 'broken JSON warns', stored: '{"theme": "li', expected: INITIAL, warned: true },
    { name: 'a number gives the initial values silently', stored: '42', expected: INITIAL, warned: false },
    { name: 'a list gives the initial values silently', stored: '["light"]', expected: INITIAL, warned: false },
    { name: 'a text gives the initial values silently', stored: '"light"', expected: INITIAL, warned: false },
    { name: 'an object without locale keeps "en"', stored: '{"theme":"light"}',
      expected: { ...INITIAL, theme: 'light' }, warned: false },
    { name: 'empty, false, 0 and null fields fall back', stored: '{"theme":"","locale":false,"openFolders":0,"aiOverrides":null}',
      expected: INITIAL, warned: false },
    { name: 'every field read', stored: '{"theme":"light","locale":"de","openFolders":["/p"],"aiOverrides":{"effort":"low"}}',
      expected: { theme: 'light', locale: 'de', openFolders: ['/p'], aiOverrides: { effort: 'low' } }, warned: false },
  ];
  for (const c of cases) {
    const { settings, warnings } = loadWith(c.stored);
    assert.deepEqual(settings, c.expected, c.name);
    assert.equal(warnings.length, c.warned ? 1 : 0, c.name);
    if (c.warned) assert.equal(warnings[0][0], 'Failed to load app settings from storage:', c.name);
  }
});

test('the store never writes at load; setters write the four stored fields', () => {
  const { storage, store } = loadWith('{"theme":"light"}');
  assert.equal(storage.getItem('vellumax-settings'), '{"theme":"light"}');
  store.addFolder('/p');
  store.addFolder('/p');
  store.toggleSidebar();
  assert.deepEqual(JSON.parse(storage.getItem('vellumax-settings')), {
    theme: 'light', locale: 'en', openFolders: ['/p'], aiOverrides: {},
  });
  assert.equal(store.getState().sidebarVisible, false);
});
