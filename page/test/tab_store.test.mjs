import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TabStore } from '../src/stores/tab_store.js';

function fakeEditor(log, name, { failDispose = false } = {}) {
  return {
    dispose() {
      log.push(name);
      if (failDispose) throw new Error(`dispose ${name} failed`);
    },
    removeDecorations(ids) {
      log.push(`remove:${ids.join(',')}`);
    },
  };
}

// Builds a store with the named tabs (tab-1 ... tab-n), each with a fake editor, and `active`.
function storeWith(count, activeIndex, options = {}) {
  const store = new TabStore();
  const disposed = [];
  for (let i = 1; i <= count; i += 1) {
    const tab = store.createTab(`f${i}.txt`, `/tmp/f${i}.txt`, `text ${i}`);
    store.setTabEditor(tab.id, fakeEditor(disposed, tab.id, { failDispose: options.failing === tab.id }));
  }
  if (activeIndex !== null) store.setActiveTab(`tab-${activeIndex}`);
  let notifications = 0;
  store.subscribe(() => {
    notifications += 1;
  });
  return { store, disposed, notifications: () => notifications };
}

const ids = (store) => store.getState().tabs.map((t) => t.id);

test('close operations choose the remaining tabs and the active one', () => {
  const cases = [
    { name: 'closing the active middle tab activates its right neighbour', count: 3, active: 2,
      op: (s) => s.closeTab('tab-2'), tabs: ['tab-1', 'tab-3'], activeId: 'tab-3', disposed: ['tab-2'], notified: 1 },
    { name: 'closing the active last tab activates its left neighbour', count: 3, active: 3,
      op: (s) => s.closeTab('tab-3'), tabs: ['tab-1', 'tab-2'], activeId: 'tab-2', disposed: ['tab-3'], notified: 1 },
    { name: 'closing an inactive tab keeps the active one', count: 3, active: 3,
      op: (s) => s.closeTab('tab-1'), tabs: ['tab-2', 'tab-3'], activeId: 'tab-3', disposed: ['tab-1'], notified: 1 },
    { name: 'closing the only tab leaves no active tab', count: 1, active: 1,
      op: (s) => s.closeTab('tab-1'), tabs: [], activeId: null, disposed: ['tab-1'], notified: 1 },
    { name: 'closing an unknown id changes nothing but notifies', count: 2, active: 1,
      op: (s) => s.closeTab('tab-9'), tabs: ['tab-1', 'tab-2'], activeId: 'tab-1', disposed: [], notified: 1 },
    { name: 'close all disposes every editor in strip order', count: 3, active: 2,
      op: (s) => s.closeAllTabs(), tabs: [], activeId: null, disposed: ['tab-1', 'tab-2', 'tab-3'], notified: 1 },
    { name: 'close others keeps only the tab and activates it', count: 3, active: 1,
      op: (s) => s.closeOtherTabs('tab-2'), tabs: ['tab-2'], activeId: 'tab-2', disposed: ['tab-1', 'tab-3'], notified: 1 },
    { name: 'close others with an unknown id does nothing and does not notify', count: 2, active: 1,
      op: (s) => s.closeOtherTabs('tab-7'), tabs: ['tab-1', 'tab-2'], activeId: 'tab-1', disposed: [], notified: 0 },
    { name: 'close to the right moves the active tab when it was dropped', count: 4, active: 4,
      op: (s) => s.closeTabsToRight('tab-2'), tabs: ['tab-1', 'tab-2'], activeId: 'tab-2', disposed: ['tab-3', 'tab-4'], notified: 1 },
    { name: 'close to the right keeps an active tab on the left', count: 4, active: 1,
      op: (s) => s.closeTabsToRight('tab-2'), tabs: ['tab-1', 'tab-2'], activeId: 'tab-1', disposed: ['tab-3', 'tab-4'], notified: 1 },
    { name: 'close to the right of the last tab drops nothing but notifies', count: 3, active: 3,
      op: (s) => s.closeTabsToRight('tab-3'), tabs: ['tab-1', 'tab-2', 'tab-3'], activeId: 'tab-3', disposed: [], notified: 1 },
    { name: 'close to the right with an unknown id does nothing', count: 2, active: 2,
      op: (s) => s.closeTabsToRight('tab-5'), tabs: ['tab-1', 'tab-2'], activeId: 'tab-2', disposed: [], notified: 0 },
  ];
  for (const c of cases) {
    const { store, disposed, notifications } = storeWith(c.count, c.active);
    c.op(store);
    assert.deepEqual(ids(store), c.tabs, c.name);
    assert.equal(store.getState().activeTabId, c.activeId, c.name);
    assert.deepEqual(disposed, c.disposed, c.name);
    assert.equal(notifications(), c.notified, c.name);
  }
});

test('a failing disposal stops closeTab, closeAllTabs and closeOtherTabs before the state changes', () => {
  const cases = [
    { name: 'closeTab', op: (s) => s.closeTab('tab-2') },
    { name: 'closeAllTabs', op: (s) => s.closeAllTabs() },
    { name: 'closeOtherTabs', op: (s) => s.closeOtherTabs('tab-1') },
  ];
  for (const c of cases) {
    const { store, notifications } = storeWith(3, 1, { failing: 'tab-2' });
    assert.throws(() => c.op(store), /dispose tab-2 failed/, c.name);
    assert.deepEqual(ids(store), ['tab-1', 'tab-2', 'tab-3'], c.name);
    assert.equal(notifications(), 0, c.name);
  }
});

test('closeTabsToRight ignores a failing disposal and still drops the tabs', () => {
  const { store, disposed } = storeWith(4, 1, { failing: 'tab-3' });
  store.closeTabsToRight('tab-2');
  assert.deepEqual(ids(store), ['tab-1', 'tab-2']);
  assert.deepEqual(disposed, ['tab-3', 'tab-4']);
});

test('ids count up from tab-1 and are never reused; close operations keep nextTabId', () => {
  const store = new TabStore();
  assert.equal(store.createTab('a').id, 'tab-1');
  store.createTab('b');
  store.createTab('c');
  store.closeTab('tab-3');
  store.closeAllTabs();
  const next = store.createTab('d');
  assert.equal(next.id, 'tab-4');
  assert.equal(store.getState().activeTabId, 'tab-4');
  assert.equal(store.getState().nextTabId, 5);
  assert.deepEqual({ ...next }, { id: 'tab-4', name: 'd', path: '', isDirty: false, originalContent: '' });
});

test('records are snapshots: changes replace them and leave unchanged records as they were', () => {
  const store = new TabStore();
  const a = store.createTab('a.txt', '/a.txt', 'one');
  const b = store.createTab('b.txt', '/b.txt', 'two');
  const listBefore = store.getState().tabs;
  store.setTabContent(a.id, 'changed');
  const held = store.getTab(a.id);
  store.saveTab(a.id, 'saved');
  assert.equal(held.isDirty, true, 'a record held from before saveTab keeps its old fields');
  assert.equal(held.originalContent, 'one');
  assert.deepEqual(
    { isDirty: store.getTab(a.id).isDirty, originalContent: store.getTab(a.id).originalContent },
    { isDirty: false, originalContent: 'saved' },
  );
  assert.notEqual(store.getState().tabs, listBefore, 'every change gives a new list');
  assert.equal(store.getTab(b.id), b, 'an unchanged record keeps its identity');
});

test('setTabContent compares with originalContent and never stores the text', () => {
  const cases = [
    { name: 'different text marks the tab changed', original: 'abc', text: 'abcd', dirty: true },
    { name: 'equal text clears the mark', original: 'abc', text: 'abc', dirty: false },
    { name: 'an absent originalContent counts as empty', original: undefined, text: '', dirty: false },
    { name: 'text against an absent originalContent is a change', original: undefined, text: 'x', dirty: true },
  ];
  for (const c of cases) {
    const store = new TabStore();
    const tab = store.createTab('n', '/n', 'seed');
    store.updateTab(tab.id, { originalContent: c.original, isDirty: !c.dirty });
    store.setTabContent(tab.id, c.text);
    assert.equal(store.getTab(tab.id).isDirty, c.dirty, c.name);
    assert.equal(store.getTab(tab.id).originalContent, c.original, c.name);
  }
  const store = new TabStore();
  let notified = 0;
  store.subscribe(() => { notified += 1; });
  store.setTabContent('tab-1', 'x');
  assert.equal(notified, 0, 'an unknown id does nothing');
});

test('notification rules of setActiveTab, updateTab and clearSearchDecorations', () => {
  const log = [];
  const store = new TabStore();
  const a = store.createTab('a');
  store.createTab('b');
  let notified = 0;
  store.subscribe(() => { notified += 1; });

  store.setActiveTab('tab-404');
  assert.equal(notified, 0, 'setActiveTab on an unknown id does not notify');
  store.setActiveTab('tab-2');
  assert.equal(notified, 1, 'setActiveTab notifies even when the tab is already active');

  store.updateTab('tab-404', { name: 'x' });
  assert.equal(notified, 2, 'updateTab notifies also for an unknown id');

  store.clearSearchDecorations(a.id);
  assert.equal(notified, 2, 'no editor: nothing happens');
  store.setTabEditor(a.id, fakeEditor(log, 'a'));
  notified = 0;
  store.clearSearchDecorations(a.id);
  assert.equal(notified, 0, 'decorations never set: nothing happens');
  store.setSearchDecorations(a.id, ['d1', 'd2']);
  store.clearSearchDecorations(a.id);
  assert.deepEqual(log, ['remove:d1,d2']);
  assert.deepEqual(store.getTab(a.id).searchDecorationIds, []);
  store.clearSearchDecorations(a.id);
  assert.deepEqual(log, ['remove:d1,d2', 'remove:'], 'an empty list still counts');
});

test('getTabByPath compares paths exactly', () => {
  const store = new TabStore();
  store.createTab('a', 'C:\\work\\a.txt');
  store.createTab('a', 'C:/work/a.txt');
  assert.equal(store.getTabByPath('C:/work/a.txt').id, 'tab-2');
  assert.equal(store.getTabByPath('C:\\work\\a.txt').id, 'tab-1');
  assert.equal(store.getTabByPath('c:/work/a.txt'), undefined);
});

test('a listener that changes the store sees the state current at each call', () => {
  const store = new TabStore();
  const seen = [];
  store.subscribe((state) => {
    const active = state.tabs.find((t) => t.id === state.activeTabId);
    seen.push(active ? Boolean(active.editor) : null);
    if (active && !active.editor) store.setTabEditor(active.id, { dispose() {} });
  });
  store.createTab('a');
  assert.deepEqual(seen, [false, true]);
  assert.ok(store.getTab('tab-1').editor);
});
