import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { DRAFTS, MemoryStorage, readyController, settle } from './drafts_fakes.mjs';
import { closeQuit } from '../src/controller/close_quit.js';

let storage;

beforeEach(() => {
  storage = new MemoryStorage();
  globalThis.localStorage = storage;
});

afterEach(() => {
  delete globalThis.localStorage;
});

/** Three tabs: tab-1 file a.txt, tab-2 untitled, tab-3 file c.txt; `changed` get typed into. */
async function threeTabs(changed = []) {
  const w = await readyController({ files: { '/w/a.txt': 'A', '/w/c.txt': 'C' } });
  await w.controller.openFileByPath('/w/a.txt', 'a.txt');
  await w.controller.createNewFile();
  await w.controller.openFileByPath('/w/c.txt', 'c.txt');
  for (const id of changed) {
    w.editorOf(id).type('+');
    await w.controller.writeDraft(w.tabStore.getTab(id), w.editorOf(id).getValue());
  }
  return w;
}

const ids = (w) => w.tabStore.getState().tabs.map((t) => t.id);

test('closing one tab: each answer', async () => {
  const cases = [
    { name: 'unchanged: no question', changed: [], answer: undefined, questions: 0, open: ['tab-1', 'tab-2'], draft: false },
    { name: 'cancel keeps it', changed: ['tab-3'], answer: 'cancel', questions: 1, open: ['tab-1', 'tab-2', 'tab-3'], draft: true },
    { name: "don't save closes it and drops the draft", changed: ['tab-3'], answer: 'discard', questions: 1, open: ['tab-1', 'tab-2'], draft: false },
  ];
  for (const c of cases) {
    const w = await threeTabs(c.changed);
    if (c.answer) w.answers.push(c.answer);
    const closed = await w.controller.closeTab('tab-3');
    await settle();
    assert.equal(w.questions.length, c.questions, `${c.name}: questions`);
    assert.deepEqual(ids(w), c.open, `${c.name}: open tabs`);
    assert.equal(closed, c.open.length === 2, `${c.name}: result`);
    assert.equal(Boolean(w.drafts()['tab-3.json']), c.draft, `${c.name}: draft`);
    assert.equal(w.disk.get('/w/c.txt'), 'C', `${c.name}: file untouched`);
  }
});

test('Save on a changed tab that is not active saves that tab', async () => {
  const w = await threeTabs(['tab-1']);
  assert.equal(w.tabStore.getState().activeTabId, 'tab-3');
  w.answers.push('save');
  await w.controller.closeTab('tab-1');
  await settle();
  assert.equal(w.disk.get('/w/a.txt'), 'A+');
  assert.deepEqual(ids(w), ['tab-2', 'tab-3']);
  assert.deepEqual(w.questions, [{ kind: 'single', name: 'a.txt' }]);
  assert.equal(w.drafts()['tab-1.json'], undefined);
});

test('Save whose dialog is cancelled keeps the untitled tab, changed, with its draft', async () => {
  const w = await threeTabs(['tab-2']);
  w.answers.push('save');
  w.saveAnswers.push(null);
  await w.controller.closeTab('tab-2');
  await settle();
  assert.deepEqual(ids(w), ['tab-1', 'tab-2', 'tab-3']);
  assert.equal(w.tabStore.getTab('tab-2').isDirty, true);
  assert.ok(w.drafts()['tab-2.json']);
});

test('Close All asks per changed tab and removes only the drafts of the tabs it closed', async () => {
  const w = await threeTabs(['tab-1', 'tab-3']);
  w.answers.push('cancel', 'discard');
  await w.controller.closeAllTabs();
  await settle();
  assert.deepEqual(ids(w), ['tab-1']);
  assert.deepEqual(Object.keys(w.drafts()), ['tab-1.json'], 'the kept tab keeps its draft');
  assert.ok(!w.calls.some(([c]) => c === 'clear_dir'), 'folder not cleared');
});

test('Close Others and Close Tabs to the Right', async () => {
  const cases = [
    { name: 'right of the first', op: 'closeTabsToRight', arg: 'tab-1', open: ['tab-1'] },
    { name: 'right of the middle', op: 'closeTabsToRight', arg: 'tab-2', open: ['tab-1', 'tab-2'] },
    { name: 'right of the last', op: 'closeTabsToRight', arg: 'tab-3', open: ['tab-1', 'tab-2', 'tab-3'] },
    { name: 'right of an unknown id', op: 'closeTabsToRight', arg: 'tab-9', open: ['tab-1', 'tab-2', 'tab-3'] },
    { name: 'others of the middle', op: 'closeOtherTabs', arg: 'tab-2', open: ['tab-2'] },
  ];
  for (const c of cases) {
    const w = await threeTabs();
    await w.controller[c.op](c.arg);
    assert.deepEqual(ids(w), c.open, c.name);
  }
  const single = await readyController();
  await single.controller.createNewFile();
  await single.controller.closeOtherTabs('tab-1');
  assert.deepEqual(ids(single), ['tab-1'], 'others of the only tab');
});

test('a tab closed while a batch waits is skipped', async () => {
  const w = await threeTabs(['tab-1']);
  // While tab-1's question is open, tab-2 goes by another way; the batch then answers on.
  let answer;
  w.answers.push(() => new Promise((resolve) => { answer = resolve; }));
  const batch = w.controller.closeAllTabs();
  await settle();
  await w.controller.closeTab('tab-2');
  answer('discard');
  await batch;
  assert.deepEqual(ids(w), []);
});

test('quit: no changes, cancel, don\'t save', async () => {
  const cases = [
    { name: 'no changed tab quits at once', changed: [], answer: undefined, quit: true, flag: 'true', drafts: [] },
    { name: 'cancel stays', changed: ['tab-1'], answer: 'cancel', quit: false, flag: null, drafts: ['tab-1.json'] },
    { name: "don't save empties the folder", changed: ['tab-1', 'tab-3'], answer: 'discard', quit: true, flag: 'true', drafts: [] },
  ];
  for (const c of cases) {
    storage = new MemoryStorage();
    globalThis.localStorage = storage;
    const w = await threeTabs(c.changed);
    if (c.answer) w.answers.push(c.answer);
    await w.controller.handleQuitRequest();
    assert.equal(w.calls.some(([cmd]) => cmd === 'quit_app'), c.quit, `${c.name}: quit`);
    assert.equal(storage.getItem('vellumax.cleanExit'), c.flag, `${c.name}: flag`);
    assert.deepEqual(Object.keys(w.drafts()), c.drafts, `${c.name}: drafts`);
    assert.equal(w.disk.get('/w/a.txt'), 'A', `${c.name}: nothing saved`);
    if (c.answer) assert.deepEqual(w.questions, [{ kind: 'multi', count: c.changed.length }]);
  }
});

test('quit with Save stops at the tab whose save dialog is cancelled', async () => {
  const w = await threeTabs(['tab-1', 'tab-2', 'tab-3']);
  w.answers.push('save');
  w.saveAnswers.push(null);
  await w.controller.handleQuitRequest();
  assert.equal(w.disk.get('/w/a.txt'), 'A+', 'first saved');
  assert.equal(w.disk.get('/w/c.txt'), 'C', 'third not saved');
  assert.equal(w.tabStore.getState().activeTabId, 'tab-2');
  assert.equal(w.tabStore.getTab('tab-2').isDirty, true);
  assert.ok(!w.calls.some(([c]) => c === 'quit_app'));
  assert.equal(storage.getItem('vellumax.cleanExit'), null);

  // Saving every tab then quits with the flag stored right before quit_app.
  w.saveAnswers.push('/w/b');
  w.answers.push('save');
  let flagAtQuit;
  w.api.quitApp = async () => { flagAtQuit = storage.getItem('vellumax.cleanExit'); };
  await w.controller.handleQuitRequest();
  assert.equal(w.disk.get('/w/b.txt'), '+');
  assert.equal(w.disk.get('/w/c.txt'), 'C+');
  assert.equal(flagAtQuit, 'true');
});

test('a storage that fails does not stop the quit', async () => {
  const w = await threeTabs();
  globalThis.localStorage = { setItem() { throw new Error('quota'); }, getItem() { return null; }, removeItem() {} };
  await w.controller.handleQuitRequest();
  assert.ok(w.calls.some(([c]) => c === 'quit_app'));
});

// A stand-in for the few element operations the modal uses.
class FakeElement {
  constructor(tag) {
    this.tagName = tag;
    this.children = [];
    this.style = {};
    this.dataset = {};
    this.listeners = {};
    this.textContent = '';
    this.className = '';
    const classes = new Set();
    this.classList = {
      add: (c) => classes.add(c),
      remove: (c) => classes.delete(c),
      contains: (c) => classes.has(c),
    };
  }
  appendChild(child) { this.children.push(child); return child; }
  append(...children) { this.children.push(...children); }
  addEventListener(type, fn) { (this.listeners[type] ??= []).push(fn); }
  dispatch(type, event = {}) {
    for (const fn of this.listeners[type] ?? []) fn({ target: this, stopPropagation() {}, preventDefault() {}, ...event });
  }
  querySelector() { return null; }
  all() { return [this, ...this.children.flatMap((c) => c.all())]; }
}

function withFakeDocument(run) {
  const body = new FakeElement('body');
  const windowListeners = [];
  globalThis.document = { body, createElement: (tag) => new FakeElement(tag), getElementById: () => null };
  const previous = globalThis.addEventListener;
  globalThis.addEventListener = (type, fn) => windowListeners.push({ type, fn });
  const pressKey = (key) => {
    for (const { type, fn } of windowListeners) if (type === 'keydown') fn({ key, preventDefault() {}, stopPropagation() {} });
  };
  return run({ body, pressKey }).finally(() => {
    delete globalThis.document;
    globalThis.addEventListener = previous;
  });
}

test('the modal: built as text, answered by buttons, backdrop and Escape', async () => {
  await withFakeDocument(async ({ body, pressKey }) => {
    const w = await readyController();
    // Use the real questions instead of the recorded ones.
    Object.assign(w.controller, { askUnsavedSingle: closeQuit.askUnsavedSingle, askUnsavedMulti: closeQuit.askUnsavedMulti });
    w.controller.initConfirmModal();
    const overlay = body.children[0];
    assert.equal(overlay.className, 'modal-overlay');
    assert.equal(overlay.style.display, 'none');
    const [panel] = overlay.children;
    const [message, actions] = panel.children;
    assert.deepEqual(actions.children.map((b) => [b.className, b.textContent]),
      [['btn', 'Cancel'], ['btn', "Don't Save"], ['btn primary', 'Save']]);

    const name = '<img src=x onerror=alert(1)> $& "q"';
    const cases = [
      { name: 'Save button', act: () => actions.children[2].dispatch('click'), expected: 'save' },
      { name: "Don't Save button", act: () => actions.children[1].dispatch('click'), expected: 'discard' },
      { name: 'Cancel button', act: () => actions.children[0].dispatch('click'), expected: 'cancel' },
      { name: 'backdrop', act: () => ['mousedown', 'mouseup', 'click'].forEach((type) => overlay.dispatch(type)), expected: 'cancel' },
      { name: 'Escape', act: () => pressKey('Escape'), expected: 'cancel' },
    ];
    for (const c of cases) {
      const asked = w.controller.askUnsavedSingle(name);
      assert.equal(message.textContent, `Save changes to "${name}"?`, `${c.name}: literal name`);
      assert.ok(overlay.classList.contains('show'));
      assert.deepEqual([overlay.style.display, overlay.style.pointerEvents], ['flex', 'auto']);
      c.act();
      assert.equal(await asked, c.expected, c.name);
      assert.deepEqual([overlay.classList.contains('show'), overlay.style.display], [false, 'none']);
    }

    // A click inside the panel is no answer; Escape while nothing is asked does nothing.
    let answered = false;
    w.controller.askUnsavedMulti(3).then(() => { answered = true; });
    assert.equal(message.textContent, 'Save changes in 3 tabs before closing?');
    overlay.dispatch('click', { target: panel });
    // Nor is a press inside the panel released over the backdrop.
    overlay.dispatch('mousedown', { target: panel });
    overlay.dispatch('mouseup');
    overlay.dispatch('click');
    await settle();
    assert.equal(answered, false);
    w.controller.finishConfirm('cancel');
    pressKey('Escape');
    assert.equal(w.controller.confirmResolve, null);
  });
});

test('a close request while a Close question is open replaces it', async () => {
  await withFakeDocument(async () => {
    const w = await threeTabs(['tab-1']);
    Object.assign(w.controller, { askUnsavedSingle: closeQuit.askUnsavedSingle, askUnsavedMulti: closeQuit.askUnsavedMulti });
    w.controller.initConfirmModal();
    let firstSettled = false;
    w.controller.closeTab('tab-1').then(() => { firstSettled = true; });
    const quit = w.controller.handleQuitRequest();
    assert.equal(w.controller.confirmMessageEl.textContent, 'Save changes in 1 tabs before closing?');
    w.controller.finishConfirm('cancel');
    await quit;
    await settle();
    assert.equal(firstSettled, false, 'the first question never gets an answer');
    assert.deepEqual(ids(w), ['tab-1', 'tab-2', 'tab-3'], 'its tab is neither closed');
    assert.equal(w.disk.get('/w/a.txt'), 'A', 'nor saved');
    assert.ok(w.drafts()['tab-1.json']);
  });
});
