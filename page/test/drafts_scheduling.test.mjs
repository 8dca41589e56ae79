import { test, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { DRAFTS, MemoryStorage, makeController, readyController, settle } from './drafts_fakes.mjs';

let storage;
let confirmMessages;
let confirmAnswers;

beforeEach(() => {
  storage = new MemoryStorage();
  confirmMessages = [];
  confirmAnswers = [];
  globalThis.localStorage = storage;
  // The shell's confirmation box: answered from the queue, or left open.
  globalThis.confirm = (message) => {
    confirmMessages.push(message);
    const answer = confirmAnswers.shift();
    return answer === undefined ? new Promise(() => {}) : Promise.resolve(answer);
  };
  mock.timers.enable({ apis: ['setTimeout'] });
});

afterEach(() => {
  mock.timers.reset();
  delete globalThis.localStorage;
  delete globalThis.confirm;
});

// A page that found drafts at start names its own with a tag of its load ("tab-3-<tag>.json").
const untag = (name) => name.replace(/^(tab-\d+)-[0-9a-z]+\.json$/, '$1.json');
const untagged = (drafts) => Object.fromEntries(Object.entries(drafts).map(([k, v]) => [untag(k), v]));

async function tick(ms) {
  mock.timers.tick(ms);
  await settle();
}

test('a draft is written 400 ms after the last change and goes when the text is back', async () => {
  const w = await readyController({ files: { '/w/a.md': 'saved' } });
  await w.controller.openFileByPath('/w/a.md', 'a.md');
  const editor = w.editorOf('tab-1');

  editor.type(' 1');
  await tick(300);
  editor.type(' 2');
  await tick(399);
  assert.deepEqual(w.drafts(), {}, 'typing faster than 400 ms writes nothing');

  await tick(1);
  const record = w.drafts()['tab-1.json'];
  assert.equal(record.content, 'saved 1 2');
  assert.deepEqual({ id: record.id, name: record.name, path: record.path },
    { id: 'tab-1', name: 'a.md', path: '/w/a.md' });
  assert.equal(typeof record.ts, 'number');

  editor.undo();
  editor.undo();
  assert.equal(w.tabStore.getTab('tab-1').isDirty, false);
  await tick(399);
  assert.ok(w.drafts()['tab-1.json'], 'still there before the pause ends');
  await tick(1);
  assert.deepEqual(w.drafts(), {}, 'undone back to the saved text: draft removed');
});

test('a failed draft write warns and the next pause writes again', async (t) => {
  const warn = t.mock.method(console, 'warn', () => {});
  const w = await readyController();
  await w.controller.createNewFile();
  w.failWrites.add(`${DRAFTS}/tab-1.json`);
  w.editorOf('tab-1').type('x');
  await tick(400);
  assert.equal(warn.mock.calls[0].arguments[0], 'Failed to save draft');
  assert.deepEqual(w.drafts(), {});

  w.failWrites.clear();
  w.editorOf('tab-1').type('y');
  await tick(400);
  assert.equal(w.drafts()['tab-1.json'].content, 'xy');
});

test('the timer of a closed tab removes its draft', async () => {
  const w = await readyController();
  await w.controller.createNewFile();
  w.editorOf('tab-1').type('x');
  await tick(400);
  w.editorOf('tab-1').type('y');
  w.answers.push('discard');
  await w.controller.closeTab('tab-1');
  await tick(400);
  assert.deepEqual(w.drafts(), {});
  assert.equal(w.calls.filter(([c]) => c === 'write_file').length, 1, 'nothing written after close');
});

test('without a drafts folder nothing is written, removed or asked', async (t) => {
  const warn = t.mock.method(console, 'warn', () => {});
  const w = makeController({ draftsDir: new Error('unknown path') });
  w.disk.set(`${DRAFTS}/tab-9.json`, '{"id":"tab-9","name":"n","path":"","content":"c","ts":1}');
  await w.controller.prepareDrafts();
  assert.equal(warn.mock.calls[0].arguments[0], 'Drafts unavailable:');
  assert.equal(w.controller.draftsDir, null);

  await w.controller.createNewFile();
  w.editorOf('tab-1').type('x');
  await tick(1000);
  w.answers.push('discard');
  await w.controller.closeTab('tab-1');
  assert.deepEqual(w.calls.map(([c]) => c), ['drafts_dir', 'create_new_file']);
  assert.deepEqual(confirmMessages, []);
});

test('at start: an orderly exit clears, otherwise drafts are offered', async () => {
  const draft = '{"id":"tab-1","name":"n.txt","path":"","content":"kept","ts":1}';
  const cases = [
    { name: 'orderly exit: cleared without a question', flag: 'true', folder: { 'tab-1.json': draft },
      answer: undefined, asked: false, tabs: 0, left: [] },
    { name: 'flag of another value counts as a crash', flag: 'yes', folder: { 'tab-1.json': draft },
      answer: false, asked: true, tabs: 0, left: [] },
    { name: 'crash, restore declined: cleared', flag: null, folder: { 'tab-1.json': draft, 'old.txt': 'x' },
      answer: false, asked: true, tabs: 0, left: [] },
    { name: 'crash, no draft among the files: no question', flag: null, folder: { 'notes.txt': 'x', 'a.JSON': '{}' },
      answer: undefined, asked: false, tabs: 0, left: ['a.JSON', 'notes.txt'] },
    { name: 'crash, restore accepted', flag: null, folder: { 'tab-1.json': draft },
      answer: true, asked: true, tabs: 1, left: ['tab-1.json'] },
  ];
  for (const c of cases) {
    storage = new MemoryStorage(c.flag === null ? {} : { 'vellumax.cleanExit': c.flag });
    globalThis.localStorage = storage;
    confirmMessages = [];
    confirmAnswers = c.answer === undefined ? [] : [c.answer];
    const w = makeController();
    for (const [name, text] of Object.entries(c.folder)) w.disk.set(`${DRAFTS}/${name}`, text);
    await w.controller.prepareDrafts();
    assert.equal(storage.getItem('vellumax.cleanExit'), null, `${c.name}: flag removed`);
    assert.deepEqual(confirmMessages,
      c.asked ? ['Restored unsaved changes from previous session.'] : [], `${c.name}: question`);
    assert.equal(w.tabStore.getState().tabs.length, c.tabs, `${c.name}: tabs`);
    const left = [...w.disk.keys()].filter((p) => p.startsWith(`${DRAFTS}/`)).map((p) => untag(p.slice(DRAFTS.length + 1))).sort();
    assert.deepEqual(left, c.left, `${c.name}: files left`);
  }
});

test('restored drafts are unsaved work compared with the file on disk', async () => {
  const record = (id, name, path, content) => JSON.stringify({ id, name, path, content, ts: 1 });
  const w = makeController({
    files: {
      '/w/changed.md': 'on disk',
      '/w/same.md': 'same text',
      [`${DRAFTS}/tab-7.json`]: record('tab-7', 'changed.md', '/w/changed.md', 'draft text'),
      [`${DRAFTS}/tab-2.json`]: record('tab-2', '', '/w/same.md', 'same text'),
      [`${DRAFTS}/tab-3.json`]: record('tab-3', '', '', 'untitled work'),
      [`${DRAFTS}/tab-4.json`]: record('tab-4', 'gone.md', '/w/gone.md', 'file was deleted'),
    },
  });
  confirmAnswers.push(true);
  await w.controller.prepareDrafts();

  const tabs = w.tabStore.getState().tabs.map((t) => ({
    id: t.id, name: t.name, path: t.path, isDirty: t.isDirty, originalContent: t.originalContent,
    text: t.editor.getValue(),
  }));
  assert.deepEqual(tabs, [
    { id: 'tab-1', name: 'same.md', path: '/w/same.md', isDirty: false, originalContent: 'same text', text: 'same text' },
    { id: 'tab-2', name: 'Untitled', path: '', isDirty: true, originalContent: '', text: 'untitled work' },
    { id: 'tab-3', name: 'gone.md', path: '/w/gone.md', isDirty: true, originalContent: '', text: 'file was deleted' },
    { id: 'tab-4', name: 'changed.md', path: '/w/changed.md', isDirty: true, originalContent: 'on disk', text: 'draft text' },
  ]);
  assert.equal(w.tabStore.getState().activeTabId, 'tab-4', 'the last restored tab is active');

  // Each changed tab's draft now lives under its new id; the unchanged one has none.
  const drafts = untagged(w.drafts());
  assert.deepEqual(Object.keys(drafts).sort(), ['tab-2.json', 'tab-3.json', 'tab-4.json']);
  assert.deepEqual([drafts['tab-2.json'].content, drafts['tab-3.json'].content, drafts['tab-4.json'].content],
    ['untitled work', 'file was deleted', 'draft text']);
  assert.equal(drafts['tab-4.json'].id, 'tab-4');

  // Undo leads back to the file's text, which makes the tab unchanged.
  w.editorOf('tab-4').undo();
  assert.equal(w.editorOf('tab-4').getValue(), 'on disk');
  assert.equal(w.tabStore.getTab('tab-4').isDirty, false);
});

test('a broken draft is skipped with an error, the others come back', async (t) => {
  const error = t.mock.method(console, 'error', () => {});
  const w = makeController({
    files: {
      [`${DRAFTS}/tab-1.json`]: '{"id":"tab-1","name":"ok.txt","path":"","content":"fine","ts":1}',
      [`${DRAFTS}/tab-2.json`]: '{"id":"tab-2", broken',
    },
  });
  confirmAnswers.push(true);
  await w.controller.prepareDrafts();
  assert.deepEqual(w.tabStore.getState().tabs.map((tab) => tab.name), ['ok.txt']);
  assert.equal(error.mock.calls[0].arguments[0], 'Failed to restore draft');
  assert.equal(error.mock.calls[0].arguments[1], `${DRAFTS}/tab-2.json`);
  assert.ok(w.disk.has(`${DRAFTS}/tab-2.json`), 'the broken file is left alone');
});

test('while the restore question is open no old draft is overwritten or removed', async () => {
  const old1 = '{"id":"tab-1","name":"old.txt","path":"","content":"old work","ts":1}';
  const old2 = '{"id":"tab-2","name":"old2.txt","path":"","content":"more old work","ts":1}';
  const w = makeController({
    files: { [`${DRAFTS}/tab-1.json`]: old1, [`${DRAFTS}/tab-2.json`]: old2, '/w/f.txt': 'f' },
  });
  let answer;
  globalThis.confirm = () => new Promise((resolve) => { answer = resolve; });
  const started = w.controller.prepareDrafts();
  await settle();

  // New tabs get tab-1 and tab-2, the ids of the old drafts; their changes, saves and closes
  // touch neither file.
  await w.controller.createNewFile();
  w.editorOf('tab-1').type('new work');
  await tick(1000);
  await w.controller.openFileByPath('/w/f.txt', 'f.txt');
  w.editorOf('tab-2').type('!');
  await w.controller.saveActiveFile();
  await w.controller.closeTab('tab-2');
  await settle();
  assert.equal(w.disk.get(`${DRAFTS}/tab-1.json`), old1);
  assert.equal(w.disk.get(`${DRAFTS}/tab-2.json`), old2);
  // The new tab's work is kept meanwhile, under a name no old draft has.
  const meanwhile = Object.entries(w.drafts()).filter(([, v]) => v.content === 'new work');
  assert.equal(meanwhile.length, 1, 'the draft of the work typed while asked');
  assert.notEqual(meanwhile[0][0], 'tab-1.json');
  assert.equal(untag(meanwhile[0][0]), 'tab-1.json');

  // Quitting now is not recorded as orderly: the next start must still offer the old drafts.
  w.answers.push('discard');
  await w.controller.handleQuitRequest();
  assert.ok(w.calls.some(([c]) => c === 'quit_app'));
  assert.equal(storage.getItem('vellumax.cleanExit'), null);
  assert.equal(w.disk.get(`${DRAFTS}/tab-1.json`), old1, "Don't Save keeps the unexamined drafts");

  answer(true);
  await started;
  await settle();
  const contents = Object.fromEntries(Object.entries(untagged(w.drafts())).map(([k, v]) => [k, v.content]));
  assert.deepEqual(contents, {
    'tab-1.json': 'new work',
    'tab-3.json': 'old work',
    'tab-4.json': 'more old work',
  }, 'old drafts under their new ids, then the held draft of the new tab');
});

test('restored tabs come back in their old order and no move loses a draft', async () => {
  const rec = (n) => JSON.stringify({ id: `tab-${n}`, name: `n${n}.txt`, path: '', content: `c${n}`, ts: 1 });
  const w = makeController({
    files: { [`${DRAFTS}/tab-3.json`]: rec(3), [`${DRAFTS}/tab-1.json`]: rec(1), [`${DRAFTS}/tab-2.json`]: rec(2) },
  });
  // One tab exists before the restore, so the restored ids are shifted up by one.
  confirmAnswers.push(true);
  const started = w.controller.prepareDrafts();
  await w.controller.createNewFile();
  await started;
  const order = w.tabStore.getState().tabs.map((t) => `${t.id}:${t.name}`);
  assert.deepEqual(order, ['tab-1:Untitled-1700000000.txt', 'tab-2:n1.txt', 'tab-3:n2.txt', 'tab-4:n3.txt']);
  const drafts = untagged(w.drafts());
  assert.deepEqual(Object.fromEntries(Object.entries(drafts).map(([k, v]) => [k, v.content])),
    { 'tab-2.json': 'c1', 'tab-3.json': 'c2', 'tab-4.json': 'c3' });
  // No write went into the name of an old draft.
  const writes = w.calls.filter(([c]) => c === 'write_file').map(([, p]) => p.slice(DRAFTS.length + 1));
  assert.equal(writes.length, 3);
  for (const name of writes) assert.ok(!['tab-1.json', 'tab-2.json', 'tab-3.json'].includes(name), name);
});
