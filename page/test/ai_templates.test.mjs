import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { templateMethods } from '../src/ai/templates.js';

class MemoryStorage {
  constructor() { this.map = new Map(); }
  getItem(key) { return this.map.has(key) ? this.map.get(key) : null; }
  setItem(key, value) { this.map.set(key, String(value)); }
  removeItem(key) { this.map.delete(key); }
}

/** A back end whose config path and template file are under the test's control. */
function fakeApi({ configPath = '/h/.codex/config.toml', file } = {}) {
  const api = {
    files: new Map(file === undefined ? [] : [['/h/.codex/ai_templates.json', file]]),
    writes: [],
    readGate: null,
    getCodexConfigPath: () => (configPath ? Promise.resolve(configPath) : Promise.reject(new Error('HOME not set'))),
    // The content is taken when the read starts; the gate only delays the reply.
    async readFile(path) {
      const found = api.files.has(path);
      const content = api.files.get(path);
      if (api.readGate) await api.readGate;
      if (!found) throw new Error('No such file or directory (os error 2)');
      return content;
    },
    async writeFile(path, content) {
      api.writes.push([path, content]);
      api.files.set(path, content);
    },
  };
  return api;
}

class FakeEditor {
  constructor() { this.actions = new Map(); }
  getAction(id) { return this.actions.get(id) ?? null; }
  addAction(action) { this.actions.set(action.id, action); }
  getSelection() { return null; }
  getModel() { return null; }
}

function makeManager(api, editors = []) {
  const manager = Object.create(templateMethods);
  manager.api = api;
  manager.tabStore = {
    getState: () => ({ tabs: editors.map((editor, i) => ({ id: i + 1, path: '', editor })) }),
    getTab: (id) => ({ id, path: '' }),
  };
  manager.loadTemplates();
  return manager;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  globalThis.localStorage = new MemoryStorage();
});

test('start-up: the file list wins when it is an array, anything else leaves storage', async () => {
  const stored = JSON.stringify([{ id: 's', name: 'Stored', instruction: '' }]);
  const cases = [
    { name: 'array file', file: '[{"id":"f","name":"File","instruction":"x"}]', expected: ['f'] },
    { name: 'object file', file: '{"id":"f"}', expected: ['s'] },
    { name: 'no json', file: '[{', expected: ['s'] },
    { name: 'no file', file: undefined, expected: ['s'] },
    { name: 'no config folder', file: '[]', configPath: null, expected: ['s'] },
  ];
  for (const c of cases) {
    globalThis.localStorage = new MemoryStorage();
    localStorage.setItem('vellumax.aiTemplates', stored);
    const editor = new FakeEditor();
    const manager = makeManager(fakeApi({ file: c.file, configPath: c.configPath === null ? null : undefined }), [editor]);
    await settle();
    await settle();
    assert.deepEqual(manager.aiTemplates.map((t) => t.id), c.expected, c.name);
    assert.deepEqual([...editor.actions.keys()], c.expected.map((id) => `codex.macro.${id}`), c.name);
    if (c.name === 'array file') assert.equal(localStorage.getItem('vellumax.aiTemplates'), c.file);
  }
});

test('a change saved while the start-up read is pending is not overwritten by the file', async () => {
  const api = fakeApi({ file: '[{"id":"old","name":"Old","instruction":""}]' });
  let open;
  api.readGate = new Promise((resolve) => { open = resolve; });
  const manager = makeManager(api);
  await settle();
  manager.setMacros([{ name: 'New', instruction: 'n' }]);
  open();
  await settle();
  await settle();
  assert.deepEqual(manager.aiTemplates.map((t) => t.name), ['New']);
  assert.deepEqual(JSON.parse(localStorage.getItem('vellumax.aiTemplates')).map((t) => t.name), ['New']);
  assert.deepEqual(JSON.parse(api.files.get('/h/.codex/ai_templates.json')).map((t) => t.name), ['New']);
});

test('setMacros stores the same compact text in storage and file and adds only missing actions', async () => {
  const editor = new FakeEditor();
  const api = fakeApi();
  const manager = makeManager(api, [editor]);
  await settle();
  manager.setMacros([{ id: 'a', name: ' A ', instruction: 'x', effort: '' }]);
  const first = editor.getAction('codex.macro.a');
  assert.equal(first.label, 'A');
  assert.equal(first.contextMenuOrder, 1.49);
  manager.setMacros([{ id: 'a', name: 'Renamed', instruction: 'y' }, { name: 'B' }]);
  assert.equal(editor.getAction('codex.macro.a'), first, 'an existing action stays as it was');
  assert.equal(editor.actions.size, 2);
  await settle();
  const text = localStorage.getItem('vellumax.aiTemplates');
  assert.equal(api.files.get('/h/.codex/ai_templates.json'), text);
  assert.ok(!/\s/.test(text.replace(/"[^"]*"/g, '')), 'compact JSON');
});

test('getMacros gives copies; a failing storage or file write is silent', async () => {
  const api = fakeApi();
  api.writeFile = () => Promise.reject(new Error('disk full'));
  const manager = makeManager(api);
  manager.setMacros([{ id: 'a', name: 'A', instruction: '' }]);
  const copy = manager.getMacros();
  copy[0].name = 'changed';
  assert.equal(manager.aiTemplates[0].name, 'A');
  localStorage.setItem = () => { throw new Error('quota'); };
  assert.doesNotThrow(() => manager.setMacros([]));
  await settle();
});

test('template actions run with their instruction and the effort read when added', async () => {
  localStorage.setItem('vellumax.aiOverrides', '{"effort":"medium"}');
  const editor = new FakeEditor();
  const manager = makeManager(fakeApi(), [editor]);
  const runs = [];
  manager.runCodex = async (...args) => { runs.push(args.slice(2)); };
  manager.setMacros([
    { id: 'i', name: 'Inherit', instruction: '' },
    { id: 'o', name: 'Own', instruction: 'do', effort: 'high' },
  ]);
  localStorage.setItem('vellumax.aiOverrides', '{"effort":"low"}');
  await editor.getAction('codex.macro.i').run();
  await editor.getAction('codex.macro.o').run();
  assert.deepEqual(runs, [['', 'medium', ''], ['do', 'high', '']]);
});
