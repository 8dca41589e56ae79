// Unsaved work survives a killed application: the next start offers the drafts back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, missingTools, waitFor, Keys } from './harness.mjs';

const missing = missingTools();
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;

const draftsDirOf = (app) => path.join(app.folders.dataHome, 'com.vellumax.editor', 'drafts');
const examined = (app) => waitFor(
  () => app.executeSync('return window.appController && window.appController.draftsHeld === false'),
  { message: 'the drafts folder examined' });
const confirmRequests = (app) => app.dialogRequests().filter((r) => r.kind === 'confirm');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function tabs(app) {
  return app.executeSync(`return window.tabStore.getState().tabs.map((t) => ({
    name: t.name, path: t.path, isDirty: t.isDirty, text: t.editor ? t.editor.getValue() : null,
    label: document.querySelector('[data-tab-id="' + t.id + '"] .tab-label')?.textContent ?? null }));`);
}

/** The draft files as {file name: content}. */
function draftContents(app) {
  const dir = draftsDirOf(app);
  return Object.fromEntries(fs.readdirSync(dir).sort()
    .map((name) => [name, JSON.parse(fs.readFileSync(path.join(dir, name), 'utf8')).content]));
}

async function typeInActive(app, text) {
  await app.pressKeys(Keys.Control, Keys.End);
  await app.typeText(text);
}

async function dispose(app) {
  if (app.isRunning()) await app.kill();
  app.stopDriver();
  if (process.env.VELLUMAX_E2E_KEEP) return;
  await fs.promises.rm(app.folders.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 })
    .catch((error) => console.log(`left ${app.folders.root}: ${error.message}`));
}

/** Starts, changes a file tab and an untitled tab, waits for their drafts, and kills -9. */
async function crashWithWork() {
  const app = await launch();
  await examined(app);
  const file = path.join(app.folders.work, 'report.md');
  fs.writeFileSync(file, 'on disk');
  await app.evaluate('await window.appController.openFileByPath(arguments[0], "report.md");', [file]);
  await typeInActive(app, ' and typed');
  await app.evaluate('await window.createNewFile();');
  await typeInActive(app, 'scratch');
  await sleep(600);
  await waitFor(() => JSON.stringify(Object.values(draftContents(app)).sort())
    === JSON.stringify(['on disk and typed', 'scratch']), { message: 'both drafts written' });
  assert.equal(await app.kill(), 137);
  return { app, file };
}

test('after kill -9 the next start offers the drafts, restores them changed, and asks at quit', { skip }, async () => {
  const { app, file } = await crashWithWork();
  try {
    app.answerDialog('confirm', true);
    await app.restart();
    await examined(app);
    assert.deepEqual(confirmRequests(app).map((r) => r.options.message),
      ['Restored unsaved changes from previous session.']);

    const restored = await tabs(app);
    assert.deepEqual(restored.map(({ name, path: p, isDirty, text }) => ({ name, path: p, isDirty, text })), [
      { name: 'report.md', path: file, isDirty: true, text: 'on disk and typed' },
      { name: restored[1].name, path: '', isDirty: true, text: 'scratch' },
    ]);
    assert.match(restored[1].name, /^Untitled-\d+\.txt$/);
    assert.deepEqual(restored.map((t) => t.label), ['report.md •', `${restored[1].name} •`]);
    assert.equal(fs.readFileSync(file, 'utf8'), 'on disk', 'restoring writes no user file');
    assert.deepEqual(Object.values(draftContents(app)).sort(), ['on disk and typed', 'scratch']);

    // An orderly quit asks before dropping the restored work.
    app.requestClose();
    await waitFor(() => app.executeSync(`const o = document.querySelector('.modal-overlay.show');
      return o && o.querySelector('p').textContent;`), { message: 'the quit question' })
      .then((text) => assert.equal(text, 'Save changes in 2 tabs before closing?'));
    await app.pressKeys(Keys.Escape);
    await waitFor(() => app.executeSync("return !document.querySelector('.modal-overlay.show')"), { message: 'cancelled' });
    assert.equal(app.isRunning(), true);
    assert.equal(Object.keys(draftContents(app)).length, 2, 'drafts kept while the work is open');
  } finally {
    await dispose(app);
  }
});

test('a kill while the restore question is open loses no draft', { skip }, async () => {
  const { app } = await crashWithWork();
  try {
    const before = draftContents(app);
    // No answer queued: the question stays open while a new tab is changed.
    await app.restart();
    await waitFor(() => confirmRequests(app).length === 1, { message: 'the restore question' });
    await app.evaluate('await window.createNewFile();');
    await typeInActive(app, 'typed while asked');
    await sleep(600);
    // The old drafts stay as they were; the new work has a draft of its own, under a new name.
    const during = draftContents(app);
    const added = Object.keys(during).filter((name) => !(name in before));
    assert.deepEqual(Object.fromEntries(Object.keys(before).map((name) => [name, during[name]])), before);
    assert.deepEqual(added.map((name) => during[name]), ['typed while asked']);
    assert.equal(await app.kill(), 137);

    app.answerDialog('confirm', true);
    await app.restart();
    await examined(app);
    assert.deepEqual((await tabs(app)).map((t) => t.text).sort(),
      ['on disk and typed', 'scratch', 'typed while asked']);
  } finally {
    await dispose(app);
  }
});
