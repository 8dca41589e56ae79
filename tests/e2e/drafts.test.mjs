// New, open, save and the draft files, in the real window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, missingTools, waitFor, Keys } from './harness.mjs';

const missing = missingTools();
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;

let app;
let draftsDir;

/** The page's tabs as plain values. */
function tabs() {
  return app.executeSync(`return window.tabStore.getState().tabs.map((t) => ({
    id: t.id, name: t.name, path: t.path, isDirty: t.isDirty,
    text: t.editor ? t.editor.getValue() : null }));`);
}

function activeTab() {
  return app.executeSync(`const t = window.tabStore.getActiveTab();
    return t ? { id: t.id, name: t.name, path: t.path, isDirty: t.isDirty } : null;`);
}

function draftFiles() {
  return fs.readdirSync(draftsDir).sort();
}

function readDraft(id) {
  try {
    return JSON.parse(fs.readFileSync(path.join(draftsDir, `${id}.json`), 'utf8'));
  } catch {
    return null;
  }
}

function lastRequest(kind) {
  return app.dialogRequests().filter((r) => r.kind === kind).at(-1);
}

async function newFile() {
  const before = (await tabs()).length;
  await app.evaluate('await window.createNewFile();');
  await waitFor(async () => (await tabs()).length === before + 1, { message: 'a new tab' });
  return activeTab();
}

before(async () => {
  if (skip) return;
  app = await launch();
  await waitFor(() => app.executeSync('return window.appController && window.appController.draftsHeld === false'),
    { message: 'the drafts folder examined' });
  draftsDir = await app.executeSync('return window.appController.draftsDir');
  assert.equal(draftsDir, path.join(app.folders.dataHome, 'com.vellumax.editor', 'drafts'));
});

// Ends the application however it stands and removes its folders (the web view's helpers may
// write their caches for a moment after the end).
after(async () => {
  if (!app) return;
  if (app.isRunning()) await app.kill();
  app.stopDriver();
  if (process.env.VELLUMAX_E2E_KEEP) return;
  await fs.promises.rm(app.folders.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 })
    .catch((error) => console.log(`left ${app.folders.root}: ${error.message}`));
});

test('New File twice gives two independent untitled tabs', { skip }, async () => {
  const first = await newFile();
  const second = await newFile();
  assert.match(first.name, /^Untitled-\d+\.txt$/);
  assert.match(second.name, /^Untitled-\d+\.txt$/);
  assert.notEqual(first.id, second.id);
  await app.typeText('only in the second');
  const all = await tabs();
  const byId = Object.fromEntries(all.map((t) => [t.id, t]));
  assert.deepEqual([byId[first.id].text, byId[first.id].isDirty], ['', false]);
  assert.deepEqual([byId[second.id].text, byId[second.id].isDirty], ['only in the second', true]);
});

test('opening a path that is open activates its tab and reads nothing', { skip }, async () => {
  const file = path.join(app.folders.work, 'open-me.md');
  fs.writeFileSync(file, '# heading\n');
  // The shell's bridge object is frozen; the wrap sits where the page's BackendApi hands its
  // calls to the shell's page-side module.
  await app.executeSync(`window.__reads = [];
    const api = window.appController.api;
    const shell = api.shell;
    api.shell = { ...shell, invoke(cmd, args) {
      if (cmd === 'read_file') window.__reads.push(args.path);
      return shell.invoke(cmd, args);
    } };`);
  app.answerDialog('open', file);
  await app.evaluate('await window.openFile();');
  const opened = await activeTab();
  assert.deepEqual([opened.name, opened.path, opened.isDirty], ['open-me.md', file, false]);
  await newFile();
  app.answerDialog('open', file);
  await app.evaluate('await window.openFile();');
  assert.equal((await activeTab()).id, opened.id);
  assert.equal((await tabs()).filter((t) => t.path === file).length, 1);
  assert.deepEqual(await app.executeSync('return window.__reads'), [file], 'one read only');
});

test('Save of an untitled tab named notes proposes notes.txt and adds ".txt"', { skip }, async () => {
  const tab = await newFile();
  await app.executeSync('window.tabStore.updateTab(arguments[0], { name: "notes" });', [tab.id]);
  await app.typeText('saved words');
  const chosen = path.join(app.folders.work, 'notes');
  app.answerDialog('save', chosen);
  await app.evaluate('await window.saveActiveFile();');
  assert.equal(lastRequest('save').options.defaultPath, 'notes.txt');
  assert.equal(fs.readFileSync(`${chosen}.txt`, 'utf8'), 'saved words');
  assert.equal(fs.existsSync(chosen), false);
  const saved = await activeTab();
  assert.deepEqual([saved.name, saved.path, saved.isDirty], ['notes.txt', `${chosen}.txt`, false]);
});

test('Save As writes the chosen path without adding ".txt"', { skip }, async () => {
  await newFile();
  await app.typeText('as chosen');
  const chosen = path.join(app.folders.work, 'plain');
  app.answerDialog('save', chosen);
  await app.evaluate('await window.appController.saveActiveFileAs();');
  assert.equal(fs.readFileSync(chosen, 'utf8'), 'as chosen');
  assert.equal(fs.existsSync(`${chosen}.txt`), false);
  const saved = await activeTab();
  assert.deepEqual([saved.name, saved.path, saved.isDirty], ['plain', chosen, false]);
});

test('a cancelled save dialog changes nothing and keeps the draft', { skip }, async () => {
  const tab = await newFile();
  await app.typeText('unsaved');
  await waitFor(() => readDraft(tab.id)?.content === 'unsaved', { message: 'the draft' });
  const before = await activeTab();
  const filesBefore = fs.readdirSync(app.folders.work).sort();
  for (const op of ['saveActiveFile', 'saveActiveFileAs']) {
    app.answerDialog('save', null);
    await app.evaluate(`await window.appController.${op}();`);
  }
  assert.deepEqual(await activeTab(), before);
  assert.equal(before.isDirty, true);
  assert.deepEqual(fs.readdirSync(app.folders.work).sort(), filesBefore);
  assert.equal(readDraft(tab.id)?.content, 'unsaved');
});

test('a draft appears after typing and goes after Save and after undoing back', { skip }, async () => {
  const file = path.join(app.folders.work, 'draft-me.txt');
  fs.writeFileSync(file, 'start');
  await app.evaluate('await window.appController.openFileByPath(arguments[0], "draft-me.txt");', [file]);
  const { id } = await activeTab();

  await app.pressKeys(Keys.Control, Keys.End);
  await app.typeText(' one');
  const record = await waitFor(() => readDraft(id), { message: 'the draft file' });
  assert.deepEqual(Object.keys(record), ['id', 'name', 'path', 'content', 'ts']);
  assert.deepEqual([record.id, record.name, record.path], [id, 'draft-me.txt', file]);
  await waitFor(() => readDraft(id)?.content === 'start one', { message: 'the draft text' });
  const raw = fs.readFileSync(path.join(draftsDir, `${id}.json`), 'utf8');
  assert.equal(raw, JSON.stringify(JSON.parse(raw)), 'compact JSON');

  await app.evaluate('await window.saveActiveFile();');
  assert.equal(fs.readFileSync(file, 'utf8'), 'start one');
  await waitFor(() => readDraft(id) === null, { message: 'the draft removed after Save' });

  await app.typeText(' two');
  await waitFor(() => readDraft(id)?.content === 'start one two', { message: 'a new draft' });
  for (let i = 0; i < 10 && (await activeTab()).isDirty; i += 1) {
    await app.pressKeys(Keys.Control, 'z');
  }
  assert.equal((await activeTab()).isDirty, false, 'undone back to the saved text');
  await waitFor(() => readDraft(id) === null, { message: 'the draft removed after undoing back' });
  assert.ok(!draftFiles().includes(`${id}.json`));
});

test('a drafts folder deleted while the app runs is made again at the next draft', { skip }, async () => {
  const { id } = await newFile();
  await app.executeSync('window.tabStore.getActiveTab().editor.focus();');
  await app.typeText('first');
  await waitFor(() => readDraft(id)?.content === 'first', { message: 'the first draft' });
  fs.rmSync(draftsDir, { recursive: true });
  await app.typeText(' second');
  await waitFor(() => readDraft(id)?.content === 'first second', { message: 'the draft in a new folder' });
});
