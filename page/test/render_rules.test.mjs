import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TabStore } from '../src/stores/tab_store.js';
import { onlySearchDecorationsChanged } from '../src/tabs/render_rules.js';

test('only a change of find highlights keeps the keyboard focus where it is', () => {
  const editor = { removeDecorations() {}, dispose() {} };
  const cases = [
    { name: 'highlights stored', change: (s) => s.setSearchDecorations('tab-1', ['d']), expected: true },
    { name: 'highlights cleared', change: (s) => { s.setSearchDecorations('tab-1', ['d']); s.clearSearchDecorations('tab-1'); }, expected: true },
    { name: 'an edit', change: (s) => s.setTabContent('tab-1', 'other'), expected: false },
    { name: 'highlights and an edit together', change: (s) => s.updateTab('tab-1', { searchDecorationIds: ['d'], isDirty: true }), expected: false },
    { name: 'another tab activated', change: (s) => s.setActiveTab('tab-2'), expected: false },
    { name: 'the same tab activated again', change: (s) => s.setActiveTab('tab-2') || s.setActiveTab('tab-2'), expected: false },
    { name: 'a tab created', change: (s) => s.createTab('c'), expected: false },
    { name: 'a rename', change: (s) => s.updateTab('tab-1', { name: 'x' }), expected: false },
  ];
  for (const c of cases) {
    const store = new TabStore();
    store.createTab('a', '/a', 'text');
    store.createTab('b', '/b', 'text');
    store.setActiveTab('tab-1');
    store.setTabEditor('tab-1', editor);
    const before = store.getState();
    c.change(store);
    assert.equal(onlySearchDecorationsChanged(before, store.getState()), c.expected, c.name);
  }
  assert.equal(onlySearchDecorationsChanged(undefined, new TabStore().getState()), false);
});
