import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  registerTranslations, initLocale, switchLocale, translate, translateOr, applyTranslations,
  setI18nEnvironment, getCurrentLanguage, parseAttrSpec,
} from '../src/i18n/i18n.js';
import en from '../src/i18n/tables/en.js';
import uk from '../src/i18n/tables/uk.js';
import es from '../src/i18n/tables/es.js';
import fr from '../src/i18n/tables/fr.js';
import ja from '../src/i18n/tables/ja.js';
import de from '../src/i18n/tables/de.js';
import { FakeStorage } from './fake_storage.mjs';

const TABLES = { en, uk, es, fr, ja, de };
const NOT_IN_FOUR = ['welcome.hintNewFile', 'status.runningCodex', 'button.run'];

// Just enough of an element tree for applyTranslations.
class FakeElement {
  constructor(tag, attrs = {}, children = []) {
    this.tagName = tag;
    this.attrs = new Map(Object.entries(attrs));
    this.children = children;
    this.textContent = '';
  }
  getAttribute(name) { return this.attrs.has(name) ? this.attrs.get(name) : null; }
  setAttribute(name, value) { this.attrs.set(name, String(value)); }
  *walk() {
    for (const child of this.children) {
      yield child;
      yield* child.walk();
    }
  }
  querySelectorAll(selector) {
    const attr = /^\[([\w-]+)\]$/.exec(selector)?.[1];
    return [...this.walk()].filter((el) => attr && el.attrs.has(attr));
  }
  querySelector(selector) {
    return [...this.walk()].find((el) => el.tagName === selector) ?? null;
  }
}

function fakeDocument(children) {
  const root = new FakeElement('html', { lang: 'en' }, children);
  return {
    documentElement: root,
    title: '',
    querySelectorAll: (s) => root.querySelectorAll(s),
    querySelector: (s) => (s === 'title' ? root.querySelector('title') : null),
  };
}

let storage;
beforeEach(() => {
  storage = new FakeStorage();
  setI18nEnvironment({ storage: () => storage, document: () => undefined, browserLanguage: () => 'en-US' });
  for (const [code, table] of Object.entries(TABLES)) registerTranslations(code, table);
  switchLocale('en');
});

test('every table has the English keys (minus the three) and the same placeholders', () => {
  assert.equal(Object.keys(en).length, 99);
  const placeholders = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
  for (const [code, table] of Object.entries(TABLES)) {
    const expected = Object.keys(en).filter((k) => code === 'en' || code === 'uk' || !NOT_IN_FOUR.includes(k));
    assert.deepEqual(Object.keys(table).sort(), expected.sort(), `keys of ${code}`);
    for (const key of expected) {
      assert.equal(typeof table[key], 'string', `${code} ${key}`);
      assert.notEqual(table[key].trim(), '', `${code} ${key} is empty`);
      assert.deepEqual(placeholders(table[key]), placeholders(en[key]), `placeholders of ${code} ${key}`);
    }
    for (const key of Object.keys(table).filter((k) => k.startsWith('menu.item.lang.'))) {
      assert.equal(table[key], en[key], `language names read the same in ${code}`);
    }
    assert.ok(table['app.title'].includes('Vellumax'), `product name in ${code}`);
  }
});

test('translate fills placeholders literally and falls back to the key', () => {
  const cases = [
    { name: 'count first in English', lang: 'en', key: 'search.matches', values: { count: 3 }, expected: '3 matches' },
    { name: 'count last in Ukrainian', lang: 'uk', key: 'search.matches', values: { count: 3 }, expected: 'Збігів: 3' },
    { name: 'no value keeps the placeholder', lang: 'en', key: 'search.matches', values: undefined, expected: '{count} matches' },
    { name: 'an unknown key gives the key', lang: 'en', key: 'no.such.key', values: undefined, expected: 'no.such.key' },
    { name: 'replacement patterns mean nothing', lang: 'en', key: 'confirm.unsavedSingle',
      values: { name: "$&$1$$ a'b.txt" }, expected: 'Save changes to "$&$1$$ a\'b.txt"?' },
    { name: 'markup in a value stays text', lang: 'en', key: 'alert.failedToOpenFile',
      values: { error: '<img src=x onerror=alert(1)>' }, expected: 'Failed to open file: <img src=x onerror=alert(1)>' },
    { name: 'every occurrence is filled, other names stay', lang: 'en', key: 'search.showingNote',
      values: { other: 1, count: 7 }, expected: ' (showing 7)' },
    { name: 'a key missing from German shows as the key', lang: 'de', key: 'button.run', values: undefined, expected: 'button.run' },
  ];
  for (const c of cases) {
    switchLocale(c.lang);
    assert.equal(translate(c.key, c.values), c.expected, c.name);
  }
});

test('built-in defaults apply only where the current table lacks the key', () => {
  for (const lang of ['es', 'fr', 'ja', 'de']) {
    switchLocale(lang);
    assert.equal(translateOr('status.runningCodex', 'Running AI…'), 'Running AI…', lang);
    assert.equal(translateOr('button.run', 'Run'), 'Run', lang);
  }
  switchLocale('uk');
  assert.equal(translateOr('status.runningCodex', 'Running AI…'), 'Працює AI…');
  assert.equal(translateOr('button.run', 'Run'), 'Запустити');
});

test('initLocale: stored codes, browser languages, storing the choice', () => {
  const cases = [
    { name: 'de-CH with nothing stored', stored: null, browser: 'de-CH', expected: 'de' },
    { name: 'pt-BR falls back to English', stored: null, browser: 'pt-BR', expected: 'en' },
    { name: 'en-GB gives English', stored: null, browser: 'en-GB', expected: 'en' },
    { name: 'upper-case browser language', stored: null, browser: 'FR-ca', expected: 'fr' },
    { name: 'no browser language', stored: null, browser: undefined, expected: 'en' },
    { name: 'a stored code wins over the browser', stored: 'ja', browser: 'de-DE', expected: 'ja' },
    { name: 'a stored code other than the six counts as nothing', stored: 'pt', browser: 'uk-UA', expected: 'uk' },
    { name: 'stored codes are exact', stored: 'DE', browser: 'es-ES', expected: 'es' },
  ];
  for (const c of cases) {
    storage = new FakeStorage(c.stored === null ? {} : { 'vellumax.locale': c.stored });
    const doc = fakeDocument([]);
    setI18nEnvironment({ storage: () => storage, document: () => doc, browserLanguage: () => c.browser });
    initLocale();
    assert.equal(getCurrentLanguage(), c.expected, c.name);
    assert.equal(storage.getItem('vellumax.locale'), c.expected, `${c.name}: stored`);
    assert.equal(doc.documentElement.getAttribute('lang'), c.expected, `${c.name}: lang`);
  }
});

test('applyTranslations fills texts, attributes and the title', () => {
  const title = new FakeElement('title', { 'data-i18n': 'app.title' });
  const heading = new FakeElement('h2', { 'data-i18n': 'welcome.title' });
  const emptyKey = new FakeElement('p', { 'data-i18n': '' });
  emptyKey.textContent = 'kept';
  const hint = new FakeElement('p', { 'data-i18n': 'welcome.hintNewFile', 'data-i18n-default': 'Or press Ctrl+N to create a new file.' });
  const input = new FakeElement('input', {
    'data-i18n-attr': ' placeholder : search.placeholder ; ;title:;:common.untitled; aria-label:common.untitled:extra;',
  });
  const doc = fakeDocument([title, heading, emptyKey, hint, input]);
  setI18nEnvironment({ storage: () => storage, document: () => doc });
  switchLocale('fr');
  assert.equal(doc.title, 'Vellumax - Éditeur de texte (Bêta)');
  assert.equal(heading.textContent, 'Bienvenue dans Vellumax (Bêta)');
  assert.equal(emptyKey.textContent, 'kept');
  assert.equal(hint.textContent, 'Or press Ctrl+N to create a new file.', 'French lacks the hint: its default shows');
  assert.equal(input.getAttribute('placeholder'), 'Rechercher...');
  assert.equal(input.getAttribute('title'), null, 'a piece without a key is skipped');
  assert.equal(input.getAttribute('aria-label'), 'Sans titre', 'text after a second ":" is ignored');
  switchLocale('uk');
  assert.equal(hint.textContent, 'Або натисніть Ctrl+N, щоб створити новий файл.');
  applyTranslations(new FakeElement('div', {}, []));
  assert.equal(heading.textContent, 'Ласкаво просимо до Vellumax (Бета)', 'a given root limits the elements');
});

test('parseAttrSpec splits pairs and drops empty pieces', () => {
  assert.deepEqual(parseAttrSpec('placeholder:search.placeholder;'), [['placeholder', 'search.placeholder']]);
  assert.deepEqual(parseAttrSpec(';; :x; y: ;a:b:c'), [['a', 'b']]);
});
