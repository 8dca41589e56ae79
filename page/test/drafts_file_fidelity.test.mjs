// Saving never changes what the user did not: byte-order marks, line ends, undecodable bytes,
// lone surrogates, a name the page extends, and failures that must be seen.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { DRAFTS, MemoryStorage, readyController, makeController, settle } from './drafts_fakes.mjs';
import { FileTextState, replaceLoneSurrogates } from '../src/editor/file_text.js';
import { cleanExitKey } from '../src/controller/file_operations.js';

let alerts;
let confirms;
let confirmAnswers;

beforeEach(() => {
  alerts = [];
  confirms = [];
  confirmAnswers = [];
  globalThis.localStorage = new MemoryStorage();
  globalThis.alert = (message) => alerts.push(message);
  globalThis.confirm = (message) => {
    confirms.push(message);
    const answer = confirmAnswers.shift();
    return answer === undefined ? new Promise(() => {}) : Promise.resolve(answer);
  };
});

afterEach(() => {
  delete globalThis.localStorage;
  delete globalThis.alert;
  delete globalThis.confirm;
});

test('the text a save writes keeps the file as it was read', () => {
  const cases = [
    { name: 'BOM, unedited', disk: '\uFEFFab', model: 'ab', editor: 'ab', saved: '\uFEFFab' },
    { name: 'BOM, edited', disk: '\uFEFFab', model: 'ab', editor: 'abc', saved: '\uFEFFabc' },
    { name: 'mixed line ends, unedited', disk: 'a\r\nb\nc\r', model: 'a\nb\nc\n', editor: 'a\nb\nc\n', saved: 'a\r\nb\nc\r' },
    { name: 'mixed line ends, edited', disk: 'a\r\nb\n', model: 'a\nb\n', editor: 'a\nb\nX', saved: 'a\nb\nX' },
    { name: 'lone high surrogate', disk: '', model: '', editor: 'a\uD800b', saved: 'a\uFFFDb' },
    { name: 'lone low surrogate, a pair stays', disk: '', model: '', editor: '\uDC00\uD83D\uDE00', saved: '\uFFFD\uD83D\uDE00' },
  ];
  for (const c of cases) {
    assert.equal(new FileTextState(c.disk, c.model).fileText(c.editor), c.saved, c.name);
  }
  assert.deepEqual(replaceLoneSurrogates('\uD800\uD800x\uDFFF'), { text: '\uFFFD\uFFFDx\uFFFD', count: 3 });
  assert.equal(new FileTextState('caf\uFFFD', 'caf\uFFFD').undecodable, true);
  assert.equal(new FileTextState('café', 'café').undecodable, false);
});

test('a BOM or mixed-line-end file saved unedited is written as read, and undo makes it unchanged', async () => {
  const files = { '/w/bom.txt': '\uFEFFline\r\n', '/w/mixed.txt': 'a\r\nb\nc' };
  const w = await readyController({ files, monacoModel: true });
  for (const [path, text] of Object.entries(files)) {
    await w.controller.openFileByPath(path, path.slice(3));
    const tab = w.tabStore.getActiveTab();
    assert.equal(tab.isDirty, false, `${path} opens unchanged`);
    await w.controller.saveActiveFile();
    assert.equal(w.disk.get(path), text, `${path} saved unedited`);

    tab.editor.type('!');
    assert.equal(w.tabStore.getTab(tab.id).isDirty, true);
    tab.editor.undo();
    assert.equal(w.tabStore.getTab(tab.id).isDirty, false, `${path} unchanged after undo`);
  }
  w.editorOf('tab-1').type('!');
  w.tabStore.setActiveTab('tab-1');
  await w.controller.saveActiveFile();
  assert.equal(w.disk.get('/w/bom.txt'), '\uFEFFline\r\n!', 'an edited BOM file keeps its BOM');
  assert.equal(w.tabStore.getTab('tab-1').isDirty, false);
});

test('a file that was not UTF-8 is overwritten only after a question naming it', async () => {
  const w = await readyController({ files: { '/w/latin1.txt': 'gr\uFFFD\uFFFD' }, monacoModel: true });
  await w.controller.openFileByPath('/w/latin1.txt', 'latin1.txt');
  const cases = [
    { name: 'unedited, declined', edit: '', answer: false, written: false, dirty: false },
    { name: 'edited, declined', edit: '!', answer: false, written: false, dirty: true },
    { name: 'edited, agreed', edit: '?', answer: true, written: true, dirty: false },
  ];
  for (const c of cases) {
    confirms = [];
    confirmAnswers.push(c.answer);
    if (c.edit) w.editorOf('tab-1').type(c.edit);
    const writes = w.calls.filter(([cmd, p]) => cmd === 'write_file' && p === '/w/latin1.txt').length;
    await w.controller.saveActiveFile();
    assert.equal(confirms.length, 1, c.name);
    assert.match(confirms[0], /"\/w\/latin1\.txt" holds bytes that are not valid UTF-8/);
    assert.equal(w.calls.filter(([cmd, p]) => cmd === 'write_file' && p === '/w/latin1.txt').length,
      writes + (c.written ? 1 : 0), `${c.name}: written`);
    assert.equal(w.tabStore.getTab('tab-1').isDirty, c.dirty, `${c.name}: changed marker`);
  }
  assert.equal(w.disk.get('/w/latin1.txt'), 'gr\uFFFD\uFFFD!?');
  // Once written, the file is UTF-8: the next save asks nothing.
  confirms = [];
  await w.controller.saveActiveFile();
  assert.deepEqual(confirms, []);
});

test('a lone surrogate is saved as U+FFFD, said once, and the tab counts as saved', async () => {
  const w = await readyController({ files: { '/w/a.txt': 'A' } });
  await w.controller.openFileByPath('/w/a.txt', 'a.txt');
  w.editorOf('tab-1').type('\uD83D');
  await w.controller.saveActiveFile();
  assert.equal(w.disk.get('/w/a.txt'), 'A\uFFFD');
  assert.equal(alerts.length, 1);
  assert.match(alerts[0], /1 unpaired surrogate/);
  assert.equal(w.tabStore.getTab('tab-1').isDirty, false);
  // Its draft, too, can always be written.
  w.editorOf('tab-1').type('\uDC00x');
  await new Promise((resolve) => setTimeout(resolve, 450));
  await settle();
  assert.equal(JSON.parse(w.disk.get(`${DRAFTS}/tab-1.json`)).content, 'A\uD83D\uDC00x');
});

test('Save of an untitled tab asks before ".txt" makes it replace an existing file', async () => {
  const cases = [
    { name: 'declined', answer: false, content: 'old notes', path: '' },
    { name: 'agreed', answer: true, content: 'typed', path: '/w/notes.txt' },
  ];
  for (const c of cases) {
    confirms = [];
    const w = await readyController({ files: { '/w/notes.txt': 'old notes' } });
    await w.controller.createNewFile();
    w.editorOf('tab-1').type('typed');
    w.saveAnswers.push('/w/notes');
    confirmAnswers.push(c.answer);
    await w.controller.saveActiveFile();
    assert.deepEqual(confirms, ['"/w/notes.txt" already exists. Replace it?'], c.name);
    assert.equal(w.disk.get('/w/notes.txt'), c.content, c.name);
    assert.equal(w.tabStore.getTab('tab-1').path, c.path, c.name);
    assert.equal(w.tabStore.getTab('tab-1').isDirty, !c.answer, c.name);
  }
  // A name the dialog itself confirmed, or a new one, is not asked about again.
  confirms = [];
  const w = await readyController({ files: { '/w/notes.txt': 'old notes' } });
  await w.controller.createNewFile();
  w.saveAnswers.push('/w/fresh');
  await w.controller.saveActiveFile();
  assert.deepEqual(confirms, []);
  assert.equal(w.disk.get('/w/fresh.txt'), '');
});

test('a failed Save, Save As or quit-time save shows the error text', async (t) => {
  t.mock.method(console, 'error', () => {});
  const w = await readyController({ files: { '/w/a.txt': 'A' } });
  await w.controller.openFileByPath('/w/a.txt', 'a.txt');
  w.editorOf('tab-1').type('!');
  w.failWrites.add('/w/a.txt').add('/w/b.txt');
  await w.controller.saveActiveFile();
  w.saveAnswers.push('/w/b.txt');
  await w.controller.saveActiveFileAs();
  w.answers.push('save');
  await w.controller.handleQuitRequest();
  assert.deepEqual(alerts, Array(3).fill('Failed to save file: Permission denied (os error 13)'));
  assert.ok(!w.calls.some(([c]) => c === 'quit_app'), 'the quit stopped');
});

test('the restore question: OK restores, Cancel discards, a dismissed box keeps the drafts', async () => {
  const draft = '{"id":"tab-1","name":"n.txt","path":"","content":"kept","ts":1}';
  const cases = [
    { name: 'OK', answer: true, tabs: 1, oldLeft: false, flagAfterQuit: 'true' },
    { name: 'Cancel', answer: false, tabs: 0, oldLeft: false, flagAfterQuit: 'true' },
    { name: 'dismissed', answer: null, tabs: 0, oldLeft: true, flagAfterQuit: null },
  ];
  for (const c of cases) {
    const storage = new MemoryStorage();
    globalThis.localStorage = storage;
    const w = makeController({ files: { [`${DRAFTS}/tab-1.json`]: draft } });
    let asked;
    w.controller.shell = {
      confirmDialog: (message, options) => {
        asked = { message, options };
        return Promise.resolve(c.answer);
      },
    };
    await w.controller.prepareDrafts();
    assert.deepEqual(asked, { message: 'Restored unsaved changes from previous session.', options: { okDefault: true } });
    assert.equal(w.tabStore.getState().tabs.length, c.tabs, c.name);
    assert.equal(w.disk.get(`${DRAFTS}/tab-1.json`) === draft, c.oldLeft, `${c.name}: old draft`);

    // New work, then Quit with Don't Save: only this run's drafts go, and only an exit that
    // leaves no kept draft behind counts as orderly.
    await w.controller.createNewFile();
    w.tabStore.getActiveTab().editor.type('new');
    await new Promise((resolve) => setTimeout(resolve, 450));
    await settle();
    assert.ok(Object.values(w.drafts()).some((d) => d.content === 'new'), `${c.name}: new draft`);
    w.answers.push('discard');
    await w.controller.handleQuitRequest();
    assert.ok(!Object.values(w.drafts()).some((d) => d.content === 'new'), `${c.name}: new draft gone`);
    assert.equal(w.disk.get(`${DRAFTS}/tab-1.json`) === draft, c.oldLeft, `${c.name}: old draft after quit`);
    assert.equal(storage.getItem('vellumax.cleanExit'), c.flagAfterQuit, `${c.name}: clean-exit flag`);
  }
});

test('a drafts folder deleted while running is made again at the next write', async () => {
  const w = await readyController();
  let folderGone = true;
  const write = w.api.writeFile;
  w.api.writeFile = async (path, content) => {
    if (folderGone && path.startsWith(`${DRAFTS}/`)) throw 'No such file or directory (os error 2)';
    return write(path, content);
  };
  const getDir = w.api.getDraftsDir;
  w.api.getDraftsDir = async () => {
    folderGone = false;
    return getDir();
  };
  await w.controller.createNewFile();
  w.editorOf('tab-1').type('work');
  await new Promise((resolve) => setTimeout(resolve, 450));
  await settle();
  assert.equal(JSON.parse(w.disk.get(`${DRAFTS}/tab-1.json`)).content, 'work');
});

test('each drafts folder has its own clean-exit flag', () => {
  assert.equal(cleanExitKey(DRAFTS), 'vellumax.cleanExit');
  assert.equal(cleanExitKey(null), 'vellumax.cleanExit');
  assert.equal(cleanExitKey(`${DRAFTS}-2`), 'vellumax.cleanExit.drafts-2');
});
