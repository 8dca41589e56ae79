// Opening and saving never change what the user did not: odd line separators, byte-order marks,
// bytes that are not UTF-8, a name the page extends with ".txt"; a failed save is shown.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { launch, missingTools, waitFor, Keys } from './harness.mjs';

const missing = missingTools();
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let app;
before(async () => {
  if (skip) return;
  app = await launch();
  await waitFor(() => app.executeSync('return window.appController.draftsHeld === false'),
    { message: 'the drafts folder examined' });
});
after(async () => { await app?.dispose(); });

const requests = (kind) => app.dialogRequests().filter((r) => r.kind === kind).map((r) => r.options.message);
const draftsDir = () => path.join(app.folders.dataHome, 'com.vellumax.editor', 'drafts');
const activeTab = () => app.executeSync(`const t = window.tabStore.getActiveTab();
  return t && { id: t.id, name: t.name, path: t.path, isDirty: t.isDirty, text: t.editor.getValue() };`);

async function open(file) {
  await app.evaluate('await window.appController.openFileByPath(arguments[0], arguments[1]);',
    [file, path.basename(file)]);
  // Monaco's checks of a new model run after it is shown.
  await sleep(500);
  return activeTab();
}
const save = () => app.evaluate('await window.saveActiveFile();');
const closeActive = () => app.evaluate(
  'return await window.appController.closeTab(window.tabStore.getActiveTab().id);');

test('a file holding U+2028 and U+2029 opens unchanged and closes without a question', { skip }, async () => {
  const file = path.join(app.folders.work, 'separators.txt');
  const bytes = Buffer.from('one\u2028two\u2029three\n', 'utf8');
  fs.writeFileSync(file, bytes);
  const confirmsBefore = requests('confirm').length;
  const tab = await open(file);
  assert.equal(tab.isDirty, false);
  assert.equal(tab.text, 'one\u2028two\u2029three\n');
  await sleep(500);
  assert.equal(requests('confirm').length, confirmsBefore, 'nothing asked about the separators');
  assert.deepEqual(fs.readdirSync(draftsDir()), [], 'no draft');
  assert.equal(await closeActive(), true, 'closed at once, with no unsaved-changes question');
  assert.ok(fs.readFileSync(file).equals(bytes));
});

test('Latin-1 and BOM files saved unedited keep their bytes; undo returns to unchanged', { skip }, async () => {
  const latin1 = path.join(app.folders.work, 'latin1.txt');
  const latinBytes = Buffer.from([0x47, 0x72, 0xfc, 0xdf, 0x0a]);
  fs.writeFileSync(latin1, latinBytes);
  app.answerDialog('confirm', false);
  await open(latin1);
  await save();
  assert.deepEqual(requests('confirm').slice(-1), [
    `"${latin1}" holds bytes that are not valid UTF-8. Saving replaces each of them with the character U+FFFD. Save anyway?`,
  ]);
  assert.ok(fs.readFileSync(latin1).equals(latinBytes), 'declined: the file is as it was');
  assert.equal((await activeTab()).isDirty, false);
  await closeActive();

  const bom = path.join(app.folders.work, 'bom.txt');
  const bomBytes = Buffer.from('\uFEFFfirst\r\nsecond\nthird\r\n', 'utf8');
  fs.writeFileSync(bom, bomBytes);
  const confirms = requests('confirm').length;
  const tab = await open(bom);
  assert.equal(tab.isDirty, false);
  await save();
  assert.ok(fs.readFileSync(bom).equals(bomBytes), 'BOM and line ends kept');
  assert.equal(requests('confirm').length, confirms);

  await app.executeSync('window.tabStore.getActiveTab().editor.focus();');
  await app.pressKeys(Keys.Control, Keys.End);
  await app.typeText('x');
  await waitFor(async () => (await activeTab()).isDirty, { message: 'changed' });
  await app.executeSync("window.tabStore.getActiveTab().editor.trigger('keyboard', 'undo', null);");
  await waitFor(async () => !(await activeTab()).isDirty, { message: 'unchanged after undo' });

  await app.typeText('!');
  await save();
  assert.equal(fs.readFileSync(bom, 'utf8').startsWith('\uFEFF'), true, 'an edited BOM file keeps it');
  await closeActive();
});

test('a large BOM file with mixed line ends is changed exactly when its saved text would differ', { skip }, async () => {
  // Over a million units: a keystroke does not compare the whole text here.
  const file = path.join(app.folders.work, 'large-bom.txt');
  const text = '\uFEFF' + 'first line\r\nsecond line\n'.repeat(50000) + 'end';
  fs.writeFileSync(file, text, 'utf8');
  const dirty = async () => (await activeTab()).isDirty;
  assert.equal((await open(file)).isDirty, false);
  await app.executeSync('window.tabStore.getActiveTab().editor.focus();');
  await app.pressKeys(Keys.Control, Keys.End);

  // Typed and undone: unchanged at once.
  await app.typeText('x');
  await waitFor(dirty, { message: 'changed' });
  await app.executeSync("window.tabStore.getActiveTab().editor.trigger('keyboard', 'undo', null);");
  assert.equal(await dirty(), false, 'unchanged after undo');

  // Typed and deleted: the same text again, unchanged once the pause has passed; a close at
  // once asks nothing either.
  await app.typeText('x');
  await app.typeText(Keys.Backspace);
  await waitFor(async () => !(await dirty()), { message: 'unchanged after the pause' });
  await app.typeText('y');
  await app.typeText(Keys.Backspace);
  const outcome = await app.evaluate(`const id = window.tabStore.getActiveTab().id;
    return await Promise.race([window.appController.closeTab(id),
      new Promise((resolve) => setTimeout(() => resolve('asked'), 5000))]);`);
  assert.equal(outcome, true, 'closed without a question');

  // One character replaced by another (same length): changed, and still so after the pause.
  await open(file);
  await app.executeSync('window.tabStore.getActiveTab().editor.focus();');
  await app.pressKeys(Keys.Control, Keys.End);
  await app.pressKeys(Keys.Shift, Keys.ArrowLeft);
  await app.typeText('E');
  await waitFor(dirty, { message: 'changed' });
  await sleep(1500);
  assert.equal(await dirty(), true, 'still changed after the pause');
  await app.executeSync("window.tabStore.getActiveTab().editor.trigger('keyboard', 'undo', null);");
  assert.equal(await dirty(), false, 'unchanged after undo');
  await save();
  assert.ok(fs.readFileSync(file).equals(Buffer.from(text, 'utf8')), 'saved as it was');
  await closeActive();
});

test('Save of an untitled tab onto an existing name without extension asks first', { skip }, async () => {
  const notes = path.join(app.folders.work, 'notes.txt');
  fs.writeFileSync(notes, 'old notes');
  await app.evaluate('await window.createNewFile();');
  await sleep(300);
  await app.executeSync('window.tabStore.getActiveTab().editor.focus();');
  await app.typeText('typed');
  for (const answer of [false, true]) {
    app.answerDialog('save', path.join(app.folders.work, 'notes'));
    app.answerDialog('confirm', answer);
    await save();
    assert.equal(requests('confirm').at(-1), `"${notes}" already exists. Replace it?`);
    assert.equal(fs.readFileSync(notes, 'utf8'), answer ? 'typed' : 'old notes');
    const tab = await activeTab();
    assert.equal(tab.isDirty, !answer);
    assert.equal(tab.path, answer ? notes : '');
  }
  await closeActive();
});

test('a failed save shows the error text in a message box', { skip }, async () => {
  const folder = path.join(app.folders.work, 'going');
  fs.mkdirSync(folder);
  const file = path.join(folder, 'doc.txt');
  fs.writeFileSync(file, 'doc');
  await open(file);
  await app.executeSync('window.tabStore.getActiveTab().editor.focus();');
  await app.typeText('!');
  fs.rmSync(folder, { recursive: true });
  const before = requests('message').length;
  await save();
  await waitFor(() => requests('message').length > before, { message: 'the message box' });
  assert.deepEqual(requests('message').slice(before),
    ['Failed to save file: No such file or directory (os error 2)']);
  assert.equal((await activeTab()).isDirty, true);
});

const canBindMount = process.getuid?.() === 0
  && spawnSync('sh', ['-c', 'command -v mount && command -v umount']).status === 0;

test('a bind-mounted file saves', { skip: skip || (!canBindMount && 'needs root and mount') }, async (t) => {
  const source = path.join(app.folders.work, 'source.txt');
  const target = path.join(app.folders.work, 'mounted.txt');
  fs.writeFileSync(source, 'on the host');
  fs.writeFileSync(target, '');
  const mounted = spawnSync('mount', ['--bind', source, target], { encoding: 'utf8' });
  if (mounted.status !== 0) {
    t.skip(`no bind mount here: ${mounted.stderr.trim()}`);
    return;
  }
  try {
    await open(target);
    await app.executeSync('window.tabStore.getActiveTab().editor.focus();');
    await app.pressKeys(Keys.Control, Keys.End);
    await app.typeText(' and saved');
    const before = requests('message').length;
    await save();
    assert.deepEqual(requests('message').slice(before), []);
    assert.equal((await activeTab()).isDirty, false);
    assert.equal(fs.readFileSync(source, 'utf8'), 'on the host and saved');
  } finally {
    spawnSync('umount', [target]);
  }
});
