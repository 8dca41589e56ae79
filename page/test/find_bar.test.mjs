import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TabStore } from '../src/stores/tab_store.js';
import { registerTranslations, switchLocale, setI18nEnvironment } from '../src/i18n/i18n.js';
import en from '../src/i18n/tables/en.js';
import { SearchPanel } from '../src/find/find_bar.js';

setI18nEnvironment({ storage: () => null, document: () => null });
registerTranslations('en', en);
switchLocale('en');

class FakeElement {
  constructor() {
    this.classes = new Set();
    this.handlers = {};
    this.value = '';
    this.textContent = '';
    this.focused = 0;
    this.selected = 0;
    const classes = this.classes;
    this.classList = {
      add: (c) => classes.add(c),
      remove: (c) => classes.delete(c),
      contains: (c) => classes.has(c),
      toggle: (c, on) => (on ? classes.add(c) : classes.delete(c)),
    };
  }
  addEventListener(type, handler) {
    (this.handlers[type] ??= []).push(handler);
  }
  fire(type, event = {}) {
    for (const handler of this.handlers[type] ?? []) handler(event);
  }
  focus() {
    this.focused += 1;
  }
  select() {
    this.selected += 1;
  }
}

function fakeDocument() {
  const ids = ['search-panel', 'search-input', 'search-results-count', 'case-sensitive-btn', 'whole-word-btn',
    'regex-btn', 'find-all-btn', 'find-prev-btn', 'find-next-btn', 'close-search-btn'];
  const elements = Object.fromEntries(ids.map((id) => [id, new FakeElement()]));
  elements['search-panel'].classes.add('hidden');
  return { elements, getElementById: (id) => elements[id] ?? null };
}

// A one-line model searched with the same rules as the editor component (limit 999, a pattern
// that does not compile finds nothing).
function fakeModel(text) {
  return {
    searches: 0,
    getFullModelRange: () => ({ startLineNumber: 1, startColumn: 1, endLineNumber: 1, endColumn: text.length + 1 }),
    findMatches(searchString, _scope, isRegex, matchCase) {
      this.searches += 1;
      const source = isRegex ? searchString : searchString.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      let regex;
      try {
        regex = new RegExp(source, matchCase ? 'gu' : 'giu');
      } catch {
        return [];
      }
      return [...text.matchAll(regex)].slice(0, 999).map((m) => ({
        range: { startLineNumber: 1, startColumn: m.index + 1, endLineNumber: 1, endColumn: m.index + m[0].length + 1 },
      }));
    },
  };
}

function fakeEditor(text) {
  let next = 0;
  const editor = {
    model: fakeModel(text),
    decorations: new Map(),
    selection: { startLineNumber: 1, startColumn: 1, endLineNumber: 1, endColumn: 1 },
    position: { lineNumber: 1, column: 1 },
    focused: 0,
    actionsRun: [],
    failDecorations: false,
    getModel: () => editor.model,
    deltaDecorations(old, added) {
      if (editor.failDecorations) throw new Error('decorations failed');
      for (const id of old) editor.decorations.delete(id);
      return added.map((d) => {
        const id = `d${(next += 1)}`;
        editor.decorations.set(id, d);
        return id;
      });
    },
    removeDecorations(ids) {
      for (const id of ids) editor.decorations.delete(id);
    },
    getSelection: () => editor.selection,
    setSelection(range) {
      editor.selection = { ...range };
      editor.position = { lineNumber: range.endLineNumber, column: range.endColumn };
    },
    getPosition: () => editor.position,
    revealRangeInCenter() {},
    focus() {
      editor.focused += 1;
    },
    getAction: (id) => ({ run: async () => editor.actionsRun.push(id) }),
    dispose() {},
  };
  return editor;
}

function setup(text = 'ab xab AB ab') {
  const doc = fakeDocument();
  const tabStore = new TabStore();
  const tab = tabStore.createTab('a.txt', '/a.txt', text);
  const editor = fakeEditor(text);
  tabStore.setTabEditor(tab.id, editor);
  const settings = { visible: false, showSearchPanel() { this.visible = true; }, hideSearchPanel() { this.visible = false; } };
  const panel = new SearchPanel({ tabStore, appSettingsStore: settings, doc });
  const el = doc.elements;
  const type = (value) => {
    el['search-input'].value = value;
    el['search-input'].fire('input');
  };
  const ids = () => tabStore.getTab(tab.id).searchDecorationIds;
  return { panel, el, editor, tabStore, tab, type, ids, settings };
}

test('typing searches once, after the pause, and shows count and highlights', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const s = setup();
  s.panel.show();
  s.type('a');
  s.type('ab');
  t.mock.timers.tick(149);
  assert.equal(s.editor.model.searches, 0, 'no search before the pause');
  t.mock.timers.tick(1);
  assert.equal(s.editor.model.searches, 1, 'one search for quick keys');
  assert.equal(s.el['search-results-count'].textContent, '4 matches');
  assert.equal(s.ids().length, 4);
  assert.equal(s.editor.decorations.size, 4);

  s.type('');
  t.mock.timers.tick(150);
  assert.equal(s.el['search-results-count'].textContent, '');
  assert.equal(s.editor.decorations.size, 0);
  assert.deepEqual(s.panel.lastMatches, []);
});

test('hiding within the pause leaves no highlights and clears those made before', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const s = setup();
  s.panel.show();
  s.type('ab');
  t.mock.timers.tick(150);
  assert.equal(s.editor.decorations.size, 4);
  s.editor.setSelection({ startLineNumber: 1, startColumn: 4, endLineNumber: 1, endColumn: 6 });
  s.type('xab');
  s.panel.hide();
  t.mock.timers.tick(500);
  assert.equal(s.editor.decorations.size, 0);
  assert.equal(s.el['search-panel'].classList.contains('hidden'), true);
  assert.equal(s.settings.visible, false);
  assert.deepEqual(s.editor.selection, { startLineNumber: 1, startColumn: 6, endLineNumber: 1, endColumn: 6 },
    'collapsed to the cursor');
  assert.ok(s.editor.focused > 0);
  assert.equal(s.el['search-input'].value, 'xab', 'the input keeps its text');
  assert.equal(s.el['search-results-count'].textContent, '4 matches', 'the count keeps its text');

  const selectedBefore = s.el['search-input'].selected;
  s.panel.show();
  assert.equal(s.el['search-input'].selected, selectedBefore + 1);
  assert.equal(s.editor.model.searches, 1, 'showing runs no search');
});

test('toggles flip their option and button, and search at once', () => {
  const s = setup('ab AB a.b axb');
  s.el['search-input'].value = 'ab';
  const cases = [
    { name: 'match case on', button: 'case-sensitive-btn', active: true, count: '1 matches' },
    { name: 'match case off', button: 'case-sensitive-btn', active: false, count: '2 matches' },
    { name: 'regex on with an invalid pattern', input: '(', button: 'regex-btn', active: true, count: '0 matches', highlights: 0 },
    { name: 'regex off, the parenthesis is literal', input: '(', button: 'regex-btn', active: false, count: '0 matches' },
    { name: 'whole word on, text escaped', input: 'a.b', button: 'whole-word-btn', active: true, count: '1 matches' },
    { name: 'regex on beside whole word', input: 'a.b', button: 'regex-btn', active: true, count: '2 matches' },
  ];
  for (const c of cases) {
    if (c.input !== undefined) s.el['search-input'].value = c.input;
    const focusedBefore = s.el['search-input'].focused;
    s.el[c.button].fire('click');
    assert.equal(s.el[c.button].classList.contains('active'), c.active, c.name);
    assert.equal(s.el['search-input'].focused, focusedBefore + 1, `${c.name}: the focus back in the search field`);
    assert.equal(s.el['search-results-count'].textContent, c.count, c.name);
    if (c.highlights !== undefined) assert.equal(s.editor.decorations.size, c.highlights, c.name);
  }
});

test('Enter right after typing steps over the new text\'s matches', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const s = setup('ab xab AB ab');
  s.panel.show();
  s.type('ab');
  t.mock.timers.tick(150);
  s.type('xab');
  s.el['search-input'].fire('keydown', { key: 'Enter', preventDefault() {} });
  assert.deepEqual(s.editor.selection, { startLineNumber: 1, startColumn: 4, endLineNumber: 1, endColumn: 7 });
  assert.equal(s.el['search-results-count'].textContent, '1 matches');
  const searches = s.editor.model.searches;
  t.mock.timers.tick(500);
  assert.equal(s.editor.model.searches, searches, 'the waiting search ran once, not again');
});

test('a failing search empties the count and the highlights', () => {
  const s = setup();
  s.el['search-input'].value = 'ab';
  s.panel.updateSearch();
  assert.equal(s.editor.decorations.size, 4);
  s.editor.failDecorations = true;
  s.el['search-input'].value = 'xab';
  s.panel.updateSearch();
  assert.equal(s.el['search-results-count'].textContent, '');
  assert.equal(s.editor.decorations.size, 0);
  assert.deepEqual(s.panel.lastMatches, []);
  assert.equal(s.panel.currentIndex, -1);
});

test('Enter, Shift+Enter and the arrows step through the matches with wrapping', () => {
  const s = setup('ab ab ab');
  let prevented = 0;
  const key = (shiftKey) => ({ key: 'Enter', shiftKey, preventDefault: () => (prevented += 1) });
  s.el['search-input'].value = 'ab';
  const start = (n) => s.panel.lastMatches[n].range.startColumn;
  const steps = [
    { name: 'next from no match searches and goes to the first', act: () => s.el['search-input'].fire('keydown', key(false)), expected: 0 },
    { name: 'next', act: () => s.el['find-next-btn'].fire('click'), expected: 1 },
    { name: 'next', act: () => s.panel.findNext(), expected: 2 },
    { name: 'next wraps', act: () => s.panel.findNext(), expected: 0 },
    { name: 'previous wraps', act: () => s.el['search-input'].fire('keydown', key(true)), expected: 2 },
    { name: 'previous', act: () => s.el['find-prev-btn'].fire('click'), expected: 1 },
  ];
  for (const step of steps) {
    step.act();
    assert.equal(s.panel.currentIndex, step.expected, step.name);
    assert.equal(s.editor.selection.startColumn, start(step.expected), step.name);
  }
  s.editor.setSelection({ startLineNumber: 1, startColumn: 2, endLineNumber: 1, endColumn: 2 });
  s.panel.findPrev();
  assert.equal(s.panel.currentIndex, 2, 'previous from no match goes to the last');
  assert.ok(s.editor.focused > 0);
  assert.equal(prevented, 2, 'Enter types nothing into the editor that now has the focus');
});

test('without an editor nothing is searched, counted or selected', () => {
  const s = setup();
  const image = s.tabStore.createTab('p.png', '/p.png', '');
  s.el['search-input'].value = 'ab';
  s.panel.updateSearch();
  s.panel.findNext();
  s.panel.findPrev();
  s.panel.findAll();
  assert.equal(s.el['search-results-count'].textContent, '');
  assert.equal(s.editor.model.searches, 0);
  assert.equal(s.tabStore.getActiveTab().id, image.id);

  s.tabStore.closeAllTabs();
  s.panel.updateSearch();
  s.panel.hide();
  assert.equal(s.el['search-results-count'].textContent, '');
});

test('Find All selects the first match and runs the select-all-occurrences action', async () => {
  const s = setup('x ab ab');
  s.el['search-input'].value = 'ab';
  s.el['find-all-btn'].fire('click');
  await Promise.resolve();
  assert.equal(s.editor.selection.startColumn, 3);
  assert.deepEqual(s.editor.actionsRun, ['editor.action.selectHighlights']);
  assert.equal(s.el['search-results-count'].textContent, '', 'the count is not touched');
  assert.equal(s.editor.decorations.size, 0, 'nor the highlights');

  s.el['search-input'].value = 'zz';
  s.panel.findAll();
  await Promise.resolve();
  assert.equal(s.editor.actionsRun.length, 1, 'no match, no action');
});

test('Escape in the input hides the bar and keeps the key to itself', () => {
  const s = setup();
  s.panel.show();
  assert.equal(s.panel.isVisible(), true);
  let prevented = 0;
  let stopped = 0;
  s.el['search-input'].fire('keydown', { key: 'Escape', preventDefault: () => (prevented += 1), stopPropagation: () => (stopped += 1) });
  assert.equal(s.panel.isVisible(), false);
  assert.deepEqual([prevented, stopped], [1, 1]);
});

test('only the first 500 of the component\'s 999 matches are highlighted; next visits all', () => {
  const s = setup('a'.repeat(1200));
  s.el['search-input'].value = 'a';
  s.panel.updateSearch();
  assert.equal(s.el['search-results-count'].textContent, '999 matches');
  assert.equal(s.editor.decorations.size, 500);
  const seen = new Set();
  for (let i = 0; i < 999; i += 1) {
    s.panel.findNext();
    seen.add(s.panel.currentIndex);
  }
  assert.equal(seen.size, 999);
});

