import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { DRAFTS, MemoryStorage, readyController, settle } from './drafts_fakes.mjs';

let alerts;

beforeEach(() => {
  alerts = [];
  globalThis.localStorage = new MemoryStorage();
  globalThis.alert = (message) => alerts.push(message);
});

afterEach(() => {
  delete globalThis.localStorage;
  delete globalThis.alert;
});

test('New File twice gives two independent untitled tabs with the back end\'s name', async () => {
  const w = await readyController();
  await w.controller.createNewFile();
  await w.controller.createNewFile();
  const tabs = w.tabStore.getState().tabs;
  assert.deepEqual(tabs.map((t) => [t.id, t.name, t.path, t.originalContent]), [
    ['tab-1', 'Untitled-1700000000.txt', '', ''],
    ['tab-2', 'Untitled-1700000000.txt', '', ''],
  ]);
  w.editorOf('tab-1').type('only here');
  assert.equal(w.editorOf('tab-2').getValue(), '');
  assert.deepEqual([...w.disk.keys()], [], 'nothing written to disk');
});

test('New File names: empty answer, names with an extension, a failing back end', async (t) => {
  const error = t.mock.method(console, 'error', () => {});
  const cases = [
    { name: 'empty answer', answer: '', expected: ['Untitled.txt'] },
    { name: 'answer with an extension', answer: 'notes.md', expected: ['notes.md'] },
    { name: 'rejected', answer: new Error('boom'), expected: [] },
  ];
  for (const c of cases) {
    const w = await readyController();
    w.api.createNewFile = async () => {
      if (c.answer instanceof Error) throw c.answer;
      return c.answer;
    };
    await w.controller.createNewFile();
    assert.deepEqual(w.tabStore.getState().tabs.map((tab) => tab.name), c.expected, c.name);
  }
  assert.equal(error.mock.calls[0].arguments[0], 'createNewFile failed');
});

test('opening a path that is open only activates its tab', async () => {
  const w = await readyController({ files: { '/w/a.txt': 'A', '/w/b.txt': 'B', '/w/./a.txt': 'A' } });
  await w.controller.openFileByPath('/w/a.txt', 'a.txt');
  await w.controller.openFileByPath('/w/b.txt', 'b.txt');
  await w.controller.openFileByPath('/w/a.txt', 'a.txt');
  await w.controller.openFileByPath('/w/./a.txt', 'a.txt');
  assert.deepEqual(w.calls.filter(([c]) => c === 'read_file').map(([, p]) => p),
    ['/w/a.txt', '/w/b.txt', '/w/./a.txt'], 'no second read of an open path');
  assert.equal(w.tabStore.getState().tabs.length, 3, 'another spelling opens a second tab');
  const first = w.tabStore.getTab('tab-1');
  assert.deepEqual([first.originalContent, first.isDirty], ['A', false]);
});

test('Open File: dialog answer, cancel, unreadable file, image', async (t) => {
  t.mock.method(console, 'error', () => {});
  const w = await readyController({ files: { '/w/doc.md': 'text' } });
  w.openAnswers.push(null, '/w/doc.md', '/w/missing.txt', '/w/pic.PNG');
  await w.controller.openFile();
  assert.equal(w.tabStore.getState().tabs.length, 0, 'cancelled dialog: nothing');
  await w.controller.openFile();
  assert.deepEqual(w.tabStore.getActiveTab().name, 'doc.md');
  await w.controller.openFile();
  assert.equal(w.tabStore.getState().tabs.length, 1, 'unreadable: no tab');
  assert.deepEqual(alerts, ['Failed to open file: No such file or directory (os error 2)']);
  await w.controller.openFile();
  const image = w.tabStore.getActiveTab();
  assert.deepEqual([image.name, image.path, image.editor], ['pic.PNG', '/w/pic.PNG', undefined]);
  assert.ok(!w.calls.some(([c, p]) => c === 'read_file' && p === '/w/pic.PNG'), 'an image is not read');
});

test('Save of an untitled tab: proposal, ".txt" rule, cancel, and Save As', async () => {
  const cases = [
    { name: 'Save adds .txt', tabName: 'notes', op: 'saveActiveFile', chosen: '/out/notes',
      proposed: 'notes.txt', path: '/out/notes.txt', tabAfter: 'notes.txt' },
    { name: 'Save keeps an extension', tabName: 'notes', op: 'saveActiveFile', chosen: '/out/n.md',
      proposed: 'notes.txt', path: '/out/n.md', tabAfter: 'n.md' },
    { name: 'Save As writes the path as chosen', tabName: 'notes', op: 'saveActiveFileAs', chosen: '/out/notes',
      proposed: 'notes.txt', path: '/out/notes', tabAfter: 'notes' },
    { name: 'a name with an extension is proposed as it is', tabName: 'r.md', op: 'saveActiveFile',
      chosen: '/out/r.md', proposed: 'r.md', path: '/out/r.md', tabAfter: 'r.md' },
  ];
  for (const c of cases) {
    const w = await readyController();
    const { id } = w.tabStore.createTab(c.tabName, '', '');
    w.editorOf(id).type('hello');
    w.saveAnswers.push(c.chosen);
    await w.controller[c.op]();
    assert.deepEqual(w.saveRequests, [c.proposed], `${c.name}: proposal`);
    assert.equal(w.disk.get(c.path), 'hello', `${c.name}: written`);
    const tab = w.tabStore.getTab(id);
    assert.deepEqual([tab.path, tab.name, tab.isDirty, tab.originalContent],
      [c.path, c.tabAfter, false, 'hello'], `${c.name}: tab`);
  }
});

test('a cancelled save dialog changes nothing and keeps the draft', async () => {
  const w = await readyController();
  await w.controller.createNewFile();
  w.controller.draftsDir = DRAFTS;
  w.disk.set(`${DRAFTS}/tab-1.json`, '{}');
  w.editorOf('tab-1').type('work');
  const before = w.tabStore.getTab('tab-1');
  for (const op of ['saveActiveFile', 'saveActiveFileAs']) {
    w.saveAnswers.push(null);
    await w.controller[op]();
  }
  const after = w.tabStore.getTab('tab-1');
  assert.deepEqual([after.name, after.path, after.isDirty], [before.name, '', true]);
  assert.ok(w.disk.has(`${DRAFTS}/tab-1.json`));
  assert.ok(!w.calls.some(([c]) => c === 'write_file'));
});

test('Save writes a file tab again, removes its draft, and a failed write keeps it changed', async (t) => {
  const error = t.mock.method(console, 'error', () => {});
  const w = await readyController({ files: { '/w/a.txt': 'A' } });
  await w.controller.openFileByPath('/w/a.txt', 'a.txt');
  await w.controller.saveActiveFile();
  assert.equal(w.calls.filter(([c, p]) => c === 'write_file' && p === '/w/a.txt').length, 1,
    'unchanged tab with a path is written');

  w.editorOf('tab-1').type('!');
  w.disk.set(`${DRAFTS}/tab-1.json`, '{}');
  w.failWrites.add('/w/a.txt');
  await w.controller.saveActiveFile();
  assert.equal(error.mock.calls[0].arguments[0], 'saveActiveFile failed');
  assert.equal(w.tabStore.getTab('tab-1').isDirty, true);
  assert.ok(w.disk.has(`${DRAFTS}/tab-1.json`), 'draft kept after a failed write');

  w.failWrites.clear();
  await w.controller.saveActiveFile();
  await settle();
  assert.equal(w.disk.get('/w/a.txt'), 'A!');
  assert.equal(w.tabStore.getTab('tab-1').isDirty, false);
  assert.ok(!w.disk.has(`${DRAFTS}/tab-1.json`), 'draft removed after Save');
});

test('a failed write of an untitled tab keeps the path Save gave it; Save As keeps the old one', async (t) => {
  t.mock.method(console, 'error', () => {});
  const w = await readyController({ files: { '/w/a.txt': 'A' } });
  w.failWrites.add('/out/new.txt');
  w.failWrites.add('/out/other.txt');

  w.tabStore.createTab('new', '', '');
  w.editorOf('tab-1').type('x');
  w.saveAnswers.push('/out/new');
  await w.controller.saveActiveFile();
  assert.deepEqual([w.tabStore.getTab('tab-1').path, w.tabStore.getTab('tab-1').isDirty], ['/out/new.txt', true]);

  await w.controller.openFileByPath('/w/a.txt', 'a.txt');
  w.editorOf('tab-2').type('y');
  w.saveAnswers.push('/out/other.txt');
  await w.controller.saveActiveFileAs();
  const tab = w.tabStore.getTab('tab-2');
  assert.deepEqual([tab.path, tab.name, tab.isDirty], ['/w/a.txt', 'a.txt', true]);
});

test('text typed while the write is in flight keeps the tab changed', async () => {
  const w = await readyController({ files: { '/w/a.txt': 'A' } });
  await w.controller.openFileByPath('/w/a.txt', 'a.txt');
  const editor = w.editorOf('tab-1');
  editor.type('1');
  const write = w.api.writeFile;
  w.api.writeFile = async (path, content) => {
    if (path === '/w/a.txt') editor.type('2');
    return write(path, content);
  };
  await w.controller.saveActiveFile();
  const tab = w.tabStore.getTab('tab-1');
  assert.deepEqual([w.disk.get('/w/a.txt'), tab.originalContent, tab.isDirty], ['A1', 'A1', true]);
});

test('Save with no active tab or an image tab does nothing', async () => {
  const w = await readyController();
  await w.controller.saveActiveFile();
  w.tabStore.createTab('p.png', '/w/p.png', '');
  await w.controller.saveActiveFile();
  await w.controller.saveActiveFileAs();
  assert.deepEqual(w.saveRequests, []);
  assert.ok(!w.calls.some(([c]) => c === 'write_file'));
});
