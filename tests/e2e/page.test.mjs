// The page's start, skeleton, languages and native menu labels, in the real window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, missingTools, waitFor } from './harness.mjs';
import { recordInvokes, invokes, disposeApp } from './page_support.mjs';

const missing = missingTools();
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;

let app;
before(async () => {
  if (!skip) app = await launch();
});
after(async () => {
  await disposeApp(app);
});

function skeleton() {
  return app.executeSync(`
    const text = (id) => document.getElementById(id).textContent;
    return {
      lang: document.documentElement.lang,
      title: document.title,
      stored: localStorage.getItem('vellumax.locale'),
      browser: navigator.language,
      welcomeHidden: document.getElementById('welcome').classList.contains('hidden'),
      editorDisplay: document.getElementById('editor-container').style.display,
      heading: document.querySelector('.welcome-card h2').textContent,
      openFile: text('welcome-open-file'),
      newFile: text('welcome-new-file'),
      projects: document.querySelector('.sidebar-title').textContent,
      placeholder: document.getElementById('search-input').getAttribute('placeholder'),
      removeProject: text('ctx-remove-project'),
    };
  `);
}

test('with nothing stored the welcome card shows in the language the browser language selects', { skip }, async () => {
  const s = await skeleton();
  const browser = (s.browser || 'en').toLowerCase();
  const expected = ['uk', 'es', 'fr', 'ja', 'de', 'en'].find((code) => browser.startsWith(code)) ?? 'en';
  assert.equal(s.lang, expected);
  assert.equal(s.stored, expected, 'the choice is stored for the next start');
  assert.equal(s.welcomeHidden, false);
  assert.equal(s.editorDisplay, 'none', 'no tab: the editor area is hidden');
  if (expected === 'en') {
    assert.equal(s.title, 'Vellumax - Text Editor (Beta)');
    assert.equal(s.heading, 'Welcome to Vellumax (Beta)');
    assert.equal(s.openFile, 'Open File');
  }
  assert.equal(s.newFile, 'New File');
});

test('a Language item relabels the skeleton and sends the 37 labels to rebuild_menu', { skip }, async () => {
  await recordInvokes(app);
  const cases = [
    { code: 'de', title: 'Vellumax - Texteditor (Beta)', heading: 'Willkommen bei Vellumax (Beta)',
      placeholder: 'Suchen...', file: 'Datei', loadCustom: 'Benutzerdefiniert laden…' },
    { code: 'ja', title: 'Vellumax - テキストエディタ（ベータ）', heading: 'Vellumax（ベータ）へようこそ',
      placeholder: '検索...', file: 'ファイル', loadCustom: 'カスタムを読み込む…' },
    { code: 'en', title: 'Vellumax - Text Editor (Beta)', heading: 'Welcome to Vellumax (Beta)',
      placeholder: 'Find...', file: 'File', loadCustom: 'Load Custom…' },
  ];
  for (const c of cases) {
    const before = (await invokes(app, 'rebuild_menu')).length;
    await app.evaluate("await window.appController.handleMenuEvent('language_' + arguments[0]);", [c.code]);
    const s = await skeleton();
    assert.equal(s.lang, c.code, c.code);
    assert.equal(s.stored, c.code, c.code);
    assert.equal(s.title, c.title, c.code);
    assert.equal(s.heading, c.heading, c.code);
    assert.equal(s.placeholder, c.placeholder, c.code);
    assert.equal(s.newFile, 'New File', `${c.code}: the New File button is not translated`);
    const calls = await invokes(app, 'rebuild_menu');
    assert.equal(calls.length, before + 1, `${c.code}: one rebuild per switch`);
    const labels = calls.at(-1).args.labels;
    assert.equal(Object.keys(labels).length, 37, c.code);
    assert.equal(labels['menu.file'], c.file, c.code);
    assert.equal(labels['menu.item.theme.loadCustom'], c.loadCustom, c.code);
    assert.equal(labels['menu.item.lang.uk'], 'Українська', c.code);
  }
});

test('a stored language is used at the next start', { skip }, async () => {
  await app.executeSync("localStorage.setItem('vellumax.locale', 'uk')");
  await app.restart();
  const s = await waitFor(async () => {
    const value = await skeleton();
    return value.lang === 'uk' ? value : null;
  }, { message: 'the Ukrainian page' });
  assert.equal(s.title, 'Vellumax — Текстовий редактор (Бета)');
  assert.equal(s.projects, 'Проєкти');
  assert.equal(s.removeProject, 'Прибрати проєкт');
});
