// Editors in the real window: text, dirty marker, undo, tab switches, save and format keys,
// languages, and no errors in the page's console.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, missingTools, waitFor, Keys } from './harness.mjs';
import { recordConsole, pageLog, openPath, activeTab, disposeApp } from './page_support.mjs';

const missing = missingTools();
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;

let app;
let work;
before(async () => {
  if (skip) return;
  app = await launch();
  work = app.folders.work;
  await recordConsole(app);
});
after(async () => {
  await disposeApp(app);
});

const write = (name, text) => {
  const file = path.join(work, name);
  fs.writeFileSync(file, text);
  return file;
};
const focusActive = () => app.executeSync('window.tabStore.getActiveTab().editor.focus()');
const settle = (predicate, message) => waitFor(predicate, { message, timeout: 5000 });

test('a file opened by path shows its text; typing marks the tab and undoing clears the mark', { skip }, async () => {
  const file = write('notes.txt', 'first line\nsecond line\n');
  await openPath(app, file, 'notes.txt');
  let tab = await activeTab(app);
  assert.equal(tab.text, 'first line\nsecond line\n');
  assert.equal(tab.label, 'notes.txt');
  assert.equal(await app.executeSync("return document.querySelector('.tab.active .tab-label').title"), file);
  assert.equal(await app.executeSync("return document.getElementById('welcome').classList.contains('hidden')"), true);

  await focusActive();
  await app.typeText('ab');
  tab = await settle(async () => {
    const t = await activeTab(app);
    return t.isDirty ? t : null;
  }, 'the dirty marker');
  assert.equal(tab.label, 'notes.txt •');
  assert.ok(tab.text.startsWith('ab'), tab.text);

  await app.pressKeys(Keys.Control, 'z');
  tab = await settle(async () => {
    const t = await activeTab(app);
    return !t.isDirty ? t : null;
  }, 'the marker cleared by undo');
  assert.equal(tab.label, 'notes.txt');
  assert.equal(tab.text, 'first line\nsecond line\n');
});

test('switching tabs keeps each editor with its text and undo history', { skip }, async () => {
  const a = write('a.md', '# A\n');
  const b = write('b.md', '# B\n');
  await openPath(app, a, 'a.md');
  await focusActive();
  await app.typeText('x');
  const aId = (await activeTab(app)).id;
  await app.executeSync('window.__firstEditor = window.tabStore.getTab(arguments[0]).editor', [aId]);
  await openPath(app, b, 'b.md');
  await focusActive();
  await app.typeText('y');
  const bId = (await activeTab(app)).id;

  await app.executeSync('window.tabStore.setActiveTab(arguments[0])', [aId]);
  let tab = await activeTab(app);
  assert.equal(tab.text, 'x# A\n');
  assert.equal(tab.label, 'a.md •');
  const hosts = await app.executeSync(
    "return [...document.getElementById('editor-container').children].map((c) => [c.id, c.style.display])");
  assert.deepEqual(hosts.filter(([, d]) => d === 'block').map(([id]) => id), [`editor-${aId}`]);
  assert.equal(
    await app.executeSync('return window.tabStore.getTab(arguments[0]).editor === window.__firstEditor', [aId]),
    true, 'the editor is kept, never re-created');

  await focusActive();
  await app.pressKeys(Keys.Control, 'z');
  tab = await settle(async () => {
    const t = await activeTab(app);
    return !t.isDirty ? t : null;
  }, 'undo in the first tab');
  assert.equal(tab.text, '# A\n');
  const other = await app.executeSync('const t = window.tabStore.getTab(arguments[0]); return [t.editor.getValue(), t.isDirty]', [bId]);
  assert.deepEqual(other, ['y# B\n', true], 'the other tab keeps its own edit');
});

test("the editor's own Ctrl+S writes the file and clears the marker", { skip }, async () => {
  const file = write('save-me.txt', 'old\n');
  await openPath(app, file, 'save-me.txt');
  await focusActive();
  await app.typeText('new ');
  await app.pressKeys(Keys.Control, 's');
  await settle(() => fs.readFileSync(file, 'utf8') === 'new old\n', 'the file written');
  const tab = await settle(async () => {
    const t = await activeTab(app);
    return !t.isDirty ? t : null;
  }, 'the marker cleared');
  assert.equal(tab.label, 'save-me.txt');
});

test('Shift+Alt+F formats only the focused editor', { skip }, async () => {
  const compact = '{"a":[1,2],"b":{"c":true}}\n';
  const first = write('first.json', compact);
  const second = write('second.json', compact);
  await openPath(app, first, 'first.json');
  const firstId = (await activeTab(app)).id;
  await openPath(app, second, 'second.json');
  const secondId = (await activeTab(app)).id;
  await app.executeSync('window.tabStore.setActiveTab(arguments[0])', [firstId]);
  await focusActive();
  await app.pressKeys(Keys.Shift, Keys.Alt, 'f');
  const formatted = await settle(async () => {
    const text = await app.executeSync('return window.tabStore.getTab(arguments[0]).editor.getValue()', [firstId]);
    return text !== compact ? text : null;
  }, 'the first editor formatted');
  assert.equal(formatted, '{\n    "a": [\n        1,\n        2\n    ],\n    "b": {\n        "c": true\n    }\n}\n');
  assert.equal(await app.executeSync('return window.tabStore.getTab(arguments[0]).editor.getValue()', [secondId]), compact);

  // After the other tab is closed, the first tab's binding still acts on the first tab.
  await app.evaluate('await window.appController.closeTab(arguments[0]);', [secondId]);
  await app.executeSync("const e = window.tabStore.getTab(arguments[0]).editor; e.setValue(arguments[1]); e.focus();", [firstId, compact]);
  await app.pressKeys(Keys.Shift, Keys.Alt, 'f');
  await settle(async () => {
    const text = await app.executeSync('return window.tabStore.getTab(arguments[0]).editor.getValue()', [firstId]);
    return text === formatted;
  }, 'the first editor formatted again');
});

test('JavaScript, TypeScript and JSON files get their languages and editing logs no error', { skip }, async () => {
  const cases = [
    { name: 'app.js', text: 'function add(a, b) {\n  return a + b;\n}\n', language: 'javascript' },
    { name: 'types.ts', text: 'interface P { x: number }\nconst p: P = { x: 1 };\n', language: 'typescript' },
    { name: 'data.json', text: '{"k": [1, 2, 3]}\n', language: 'json' },
    { name: 'settings.toml', text: 'a = 1\n', language: 'plaintext' },
  ];
  for (const c of cases) {
    await openPath(app, write(c.name, c.text), c.name);
    const tab = await activeTab(app);
    assert.equal(tab.language, c.language, c.name);
    await focusActive();
    await app.typeText('z');
    await app.pressKeys(Keys.Backspace);
    await app.typeText('{');
    await app.pressKeys(Keys.Control, 'z');
  }
  const registered = await app.executeSync('return window.monaco.languages.getLanguages().map((l) => l.id)');
  const table = ['javascript', 'typescript', 'python', 'rust', 'go', 'java', 'cpp', 'c', 'csharp', 'php',
    'ruby', 'swift', 'kotlin', 'scala', 'json', 'dockerfile', 'powershell', 'xml', 'html', 'css', 'scss',
    'less', 'markdown', 'yaml', 'ini', 'shell', 'sql'];
  for (const id of table) assert.ok(registered.includes(id), `${id} is registered`);
  await app.executeSync('return null');
  const problems = (await pageLog(app)).filter((line) => !/web worker/i.test(line));
  assert.deepEqual(problems, []);
});
