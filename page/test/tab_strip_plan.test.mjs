import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TabStore } from '../src/stores/tab_store.js';
import { planRender } from '../src/tabs/render_rules.js';
import { placeInside } from '../src/tabs/page_menus.js';

const editor = { dispose() {}, removeDecorations() {} };

// Three tabs, the second active, each with an editor; the plan of one change made to it.
function planOf(change) {
  const store = new TabStore();
  for (const name of ['a', 'b', 'c']) {
    const tab = store.createTab(`${name}.txt`, `/w/${name}.txt`, name);
    store.setTabEditor(tab.id, editor);
  }
  store.setActiveTab('tab-2');
  const before = store.getState();
  change(store);
  return planRender(before, store.getState());
}

test('a store change asks the strip for the elements it concerns and no more', () => {
  const none = { removed: [], added: [], changed: [], orderChanged: false, activeChanged: false, showActive: false };
  const cases = [
    { name: 'a keystroke that makes the active tab changed touches its marker only',
      change: (s) => s.setTabContent('tab-2', 'b!'), plan: { ...none, changed: ['tab-2'] } },
    { name: 'a background tab becoming changed leaves the shown tab alone',
      change: (s) => s.setTabContent('tab-3', 'c!'), plan: { ...none, changed: ['tab-3'] } },
    { name: 'find highlights alone show nothing again',
      change: (s) => s.setSearchDecorations('tab-2', ['d1']), plan: { ...none, changed: ['tab-2'] } },
    { name: 'a rename of the active tab shows it again',
      change: (s) => s.updateTab('tab-2', { name: 'x.txt' }), plan: { ...none, changed: ['tab-2'], showActive: true } },
    { name: 'a save under a new path shows it again',
      change: (s) => s.updateTab('tab-2', { path: '/w/x.png' }), plan: { ...none, changed: ['tab-2'], showActive: true } },
    { name: 'another tab made active', change: (s) => s.setActiveTab('tab-1'),
      plan: { ...none, activeChanged: true, showActive: true } },
    { name: 'the active tab made active again', change: (s) => s.setActiveTab('tab-2'), plan: none },
    { name: 'a new tab', change: (s) => s.createTab('d.txt'),
      plan: { ...none, added: ['tab-4'], activeChanged: true, showActive: true } },
    { name: 'closing a background tab', change: (s) => s.closeTab('tab-1'), plan: { ...none, removed: ['tab-1'] } },
    { name: 'closing the active tab', change: (s) => s.closeTab('tab-2'),
      plan: { ...none, removed: ['tab-2'], activeChanged: true, showActive: true } },
    { name: 'a new order', change: (s) => s.setState({ tabs: [...s.getState().tabs].reverse() }),
      plan: { ...none, orderChanged: true } },
    { name: 'closing everything', change: (s) => s.closeAllTabs(),
      plan: { ...none, removed: ['tab-1', 'tab-2', 'tab-3'], activeChanged: true } },
  ];
  for (const c of cases) assert.deepEqual(planOf(c.change), c.plan, c.name);
});

test('the first drawing builds every tab and shows the active one', () => {
  const store = new TabStore();
  store.createTab('a.txt');
  store.createTab('b.txt');
  const plan = planRender(undefined, store.getState());
  assert.deepEqual(plan.added, ['tab-1', 'tab-2']);
  assert.equal(plan.showActive, true);
  assert.equal(planRender(undefined, new TabStore().getState()).showActive, false);
});

test('closing a list of tabs at once leaves what closing them one by one leaves', () => {
  const cases = [
    { ids: ['tab-1', 'tab-2', 'tab-3', 'tab-4', 'tab-5'], active: 3 },
    { ids: ['tab-2', 'tab-4'], active: 2 },
    { ids: ['tab-4', 'tab-5'], active: 5 },
    { ids: ['tab-1', 'tab-3', 'tab-5'], active: 1 },
    { ids: ['tab-3'], active: 3 },
    { ids: ['tab-9', 'tab-2'], active: 2 },
  ];
  for (const c of cases) {
    const build = () => {
      const store = new TabStore();
      const disposed = [];
      for (let i = 1; i <= 5; i += 1) {
        const tab = store.createTab(`f${i}`);
        store.setTabEditor(tab.id, { dispose: () => disposed.push(tab.id) });
      }
      store.setActiveTab(`tab-${c.active}`);
      let notified = 0;
      store.subscribe(() => { notified += 1; });
      return { store, disposed, notified: () => notified };
    };
    const one = build();
    for (const id of c.ids) one.store.closeTab(id);
    const all = build();
    all.store.closeTabs(c.ids);
    const view = (s) => [s.getState().tabs.map((t) => t.id), s.getState().activeTabId];
    assert.deepEqual(view(all.store), view(one.store), c.ids.join());
    assert.deepEqual([...all.disposed].sort(), [...one.disposed].sort(), c.ids.join());
    assert.equal(all.notified(), 1, `${c.ids.join()}: one change`);
  }
  const store = new TabStore();
  store.createTab('a');
  let notified = 0;
  store.subscribe(() => { notified += 1; });
  store.closeTabs(['tab-7']);
  assert.equal(notified, 0, 'nothing to close changes nothing');
});

test('a menu is placed inside the window', () => {
  const view = { width: 800, height: 600 };
  const cases = [
    { name: 'room enough: where asked', at: [100, 50], size: { width: 210, height: 300 }, expected: { left: 100, top: 50 } },
    { name: 'near the right and bottom edges: moved inward to end 4 px before them', at: [790, 590],
      size: { width: 210, height: 300 }, expected: { left: 586, top: 296 } },
    { name: 'wider and taller than the window: starts at the margin', at: [300, 20],
      size: { width: 1200, height: 2600 }, expected: { left: 4, top: 4 } },
    { name: 'asked left of the window', at: [-40, -10], size: { width: 210, height: 100 }, expected: { left: 4, top: 4 } },
  ];
  for (const c of cases) assert.deepEqual(placeInside(c.at[0], c.at[1], c.size, view), c.expected, c.name);
});

test('keystrokes change the store only when they change the changed state', () => {
  const store = new TabStore();
  store.createTab('a.txt', '/w/a.txt', 'a');
  const seen = [];
  store.subscribe((state) => seen.push(state.tabs[0].isDirty));
  for (const text of ['ab', 'abc', 'ab', 'a', 'ax', 'a']) store.setTabContent('tab-1', text);
  assert.deepEqual(seen, [true, false, true, false]);
});
