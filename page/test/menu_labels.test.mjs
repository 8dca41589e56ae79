import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildMenuLabels, MENU_LABEL_KEYS } from '../src/controller/menu_actions.js';
import { registerTranslations, switchLocale, setI18nEnvironment } from '../src/i18n/i18n.js';
import en from '../src/i18n/tables/en.js';
import de from '../src/i18n/tables/de.js';

setI18nEnvironment({ storage: () => undefined, document: () => undefined });

test('the menu labels are the 37 keys in the current language', () => {
  registerTranslations('en', en);
  registerTranslations('de', de);
  switchLocale('de');
  const labels = buildMenuLabels();
  assert.deepEqual(Object.keys(labels), [...MENU_LABEL_KEYS]);
  assert.equal(MENU_LABEL_KEYS.length, 37);
  assert.equal(new Set(MENU_LABEL_KEYS).size, 37);
  assert.equal(labels['menu.file'], 'Datei');
  assert.equal(labels['menu.item.lang.uk'], 'Українська');
  switchLocale('en');
  assert.equal(buildMenuLabels()['menu.item.theme.loadCustom'], 'Load Custom…');
});

test('missing keys fall back to the four built-in texts, else the key', () => {
  registerTranslations('en', { 'menu.file': 'File' });
  switchLocale('en');
  const labels = buildMenuLabels();
  assert.equal(labels['menu.ai'], 'AI');
  assert.equal(labels['menu.ai.reasoning'], 'Reasoning Settings');
  assert.equal(labels['menu.ai.manageTemplates'], 'Manage Templates');
  assert.equal(labels['menu.item.ai'], 'AI');
  assert.equal(labels['menu.edit'], 'menu.edit');
  registerTranslations('en', en);
});
