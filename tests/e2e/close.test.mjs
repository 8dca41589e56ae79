// Closing and quitting with the unsaved-changes question, in the real window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, missingTools, waitFor, Keys } from './harness.mjs';

const missing = missingTools();
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;

async function start(folders) {
  const app = await launch(folders ? { folders } : {});
  await waitFor(() => app.executeSync('return window.appController && window.appController.draftsHeld === false'),
    { message: 'the drafts folder examined' });
  return app;
}

const draftsDirOf = (app) => path.join(app.folders.dataHome, 'com.vellumax.editor', 'drafts');

function tabs(app) {
  return app.executeSync(`return window.tabStore.getState().tabs.map((t) => ({
    id: t.id, name: t.name, path: t.path, isDirty: t.isDirty }));`);
}

/** The open question's text, or null while the modal is hidden. */
function question(app) {
  return app.executeSync(`const o = document.querySelector('.modal-overlay');
    return o && o.classList.contains('show') && getComputedStyle(o).display !== 'none'
      ? o.querySelector('p').textContent : null;`);
}

function waitForQuestion(app, text) {
  return waitFor(async () => (await question(app)) === text, { message: `the question "${text}"` });
}

function waitForNoQuestion(app) {
  return waitFor(async () => (await question(app)) === null, { message: 'the modal hidden' });
}

async function openFile(app, file) {
  await app.evaluate('await window.appController.openFileByPath(arguments[0], arguments[1]);',
    [file, path.basename(file)]);
}

async function typeInActive(app, text) {
  await app.pressKeys(Keys.Control, Keys.End);
  await app.typeText(text);
  await waitFor(() => app.executeSync('return window.tabStore.getActiveTab().isDirty'), { message: 'changed' });
}

/** A real mouse click at the middle of the element. */
async function clickOn(app, selector) {
  const rect = await app.executeSync(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, [selector]);
  await clickAt(app, rect.x, rect.y);
}

function clickAt(app, x, y) {
  return app.actions([{
    type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
    actions: [
      { type: 'pointerMove', x, y, origin: 'viewport' },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerUp', button: 0 },
    ],
  }]);
}

// For a click that ends the application: the script returns before the click runs, so the
// driver's reply does not race the process's end.
function clickThenQuit(app, selector) {
  return app.executeSync('const el = document.querySelector(arguments[0]); setTimeout(() => el.click(), 0); return !!el;', [selector]);
}

// Ends the application however it stands (a question may be open) and removes its folders; the
// web view's helper processes may still write their caches for a moment after the end.
async function dispose(app) {
  if (app.isRunning()) await app.kill();
  app.stopDriver();
  if (process.env.VELLUMAX_E2E_KEEP) return;
  await fs.promises.rm(app.folders.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 })
    .catch((error) => console.log(`left ${app.folders.root}: ${error.message}`));
}

const confirmRequests = (app) => app.dialogRequests().filter((r) => r.kind === 'confirm');

test('quit without changes ends with 0 and the next start clears drafts without asking', { skip }, async () => {
  const app = await start();
  try {
    await app.evaluate('await window.createNewFile();');
    const leftover = path.join(draftsDirOf(app), 'tab-7.json');
    fs.writeFileSync(leftover, '{"id":"tab-7","name":"x","path":"","content":"old","ts":1}');
    app.requestClose();
    assert.equal(await app.waitForExit(), 0);

    await app.restart();
    await waitFor(() => app.executeSync('return window.appController.draftsHeld === false'), { message: 'start' });
    await waitFor(() => fs.readdirSync(draftsDirOf(app)).length === 0, { message: 'the folder cleared' });
    assert.deepEqual(confirmRequests(app), [], 'an orderly exit asks nothing at the next start');
    assert.deepEqual(await tabs(app), []);
  } finally {
    await dispose(app);
  }
});

test('quit with three changed tabs stops at a cancelled save; Don\'t Save then empties the drafts', { skip }, async () => {
  const app = await start();
  try {
    const a = path.join(app.folders.work, 'a.txt');
    const c = path.join(app.folders.work, 'c.txt');
    fs.writeFileSync(a, 'A');
    fs.writeFileSync(c, 'C');
    await openFile(app, a);
    await typeInActive(app, '1');
    await app.evaluate('await window.createNewFile();');
    await typeInActive(app, 'untitled');
    await openFile(app, c);
    await typeInActive(app, '3');
    const [first, second, third] = await tabs(app);
    await waitFor(() => fs.readdirSync(draftsDirOf(app)).length === 3, { message: 'three drafts' });

    app.answerDialog('save', null);
    app.requestClose();
    await waitForQuestion(app, 'Save changes in 3 tabs before closing?');
    await clickOn(app, '.modal-overlay.show .btn.primary');
    await waitFor(() => app.dialogRequests().some((r) => r.kind === 'save'), { message: 'the save dialog' });
    await waitFor(() => fs.readFileSync(a, 'utf8') === 'A1', { message: 'the first tab saved' });
    await waitFor(async () => (await app.executeSync('return window.tabStore.getState().activeTabId')) === second.id,
      { message: 'the second tab active' });
    assert.equal(app.isRunning(), true);
    assert.equal(fs.readFileSync(c, 'utf8'), 'C', 'the third tab is not saved');
    const now = Object.fromEntries((await tabs(app)).map((t) => [t.id, t.isDirty]));
    assert.deepEqual(now, { [first.id]: false, [second.id]: true, [third.id]: true });

    app.requestClose();
    await waitForQuestion(app, 'Save changes in 2 tabs before closing?');
    assert.equal(await clickThenQuit(app, '.modal-overlay.show [data-choice="discard"]'), true);
    assert.equal(await app.waitForExit(), 0);
    assert.deepEqual(fs.readdirSync(draftsDirOf(app)), [], 'Don\'t Save empties the drafts folder');
    assert.equal(fs.readFileSync(c, 'utf8'), 'C');

    await app.restart();
    await waitFor(() => app.executeSync('return window.appController.draftsHeld === false'), { message: 'start' });
    assert.deepEqual(confirmRequests(app), [], 'the next start asks nothing');
  } finally {
    await dispose(app);
  }
});

test('Escape and a click beside the panel answer Cancel', { skip }, async () => {
  const app = await start();
  try {
    await app.evaluate('await window.createNewFile();');
    await typeInActive(app, 'keep me');
    const cases = [
      { name: 'Escape', answer: () => app.pressKeys(Keys.Escape) },
      {
        name: 'backdrop',
        answer: () => clickAt(app, 5, 5),
      },
    ];
    for (const { name, answer } of cases) {
      app.requestClose();
      await waitForQuestion(app, 'Save changes in 1 tabs before closing?');
      await answer();
      await waitForNoQuestion(app);
      assert.equal(app.isRunning(), true, `${name}: still running`);
      const [tab] = await tabs(app);
      assert.equal(tab.isDirty, true, `${name}: still changed`);
      // The keyboard is back in the editor.
      const before = await app.executeSync('return window.tabStore.getActiveTab().editor.getValue()');
      await app.typeText('.');
      await waitFor(async () => (await app.executeSync('return window.tabStore.getActiveTab().editor.getValue()')) === `${before}.`,
        { message: `${name}: typing reaches the editor` });
    }
    assert.deepEqual(app.dialogRequests().filter((r) => r.kind === 'save'), [], 'nothing saved');
  } finally {
    await dispose(app);
  }
});

test('a close request while a Close question is open replaces that question', { skip }, async () => {
  const app = await start();
  try {
    const file = path.join(app.folders.work, 'first.txt');
    fs.writeFileSync(file, 'disk');
    await openFile(app, file);
    await typeInActive(app, '!');
    const [tab] = await tabs(app);
    await waitFor(() => fs.existsSync(path.join(draftsDirOf(app), `${tab.id}.json`)), { message: 'the draft' });

    await app.executeSync('window.__closed = false; window.requestCloseTab(arguments[0]).then(() => { window.__closed = true; });', [tab.id]);
    await waitForQuestion(app, 'Save changes to "first.txt"?');
    app.requestClose();
    await waitForQuestion(app, 'Save changes in 1 tabs before closing?');
    assert.equal(await clickThenQuit(app, '.modal-overlay.show .btn.primary'), true);
    // Save answers the quit question only; the file tab saves and the application quits.
    assert.equal(await app.waitForExit(), 0);
    assert.equal(fs.readFileSync(file, 'utf8'), 'disk!');
  } finally {
    await dispose(app);
  }
});

test('the answer to a replacing question never reaches the Close that asked first', { skip }, async () => {
  const app = await start();
  try {
    await app.evaluate('await window.createNewFile();');
    await typeInActive(app, 'work');
    const [tab] = await tabs(app);
    await app.executeSync('window.__closed = null; window.requestCloseTab(arguments[0]).then((v) => { window.__closed = v; });', [tab.id]);
    await waitForQuestion(app, `Save changes to "${tab.name}"?`);
    app.requestClose();
    await waitForQuestion(app, 'Save changes in 1 tabs before closing?');
    await clickOn(app, '.modal-overlay.show [data-choice="cancel"]');
    await waitForNoQuestion(app);
    const [after] = await tabs(app);
    assert.deepEqual([after.id, after.isDirty], [tab.id, true], 'neither closed nor saved');
    assert.equal(await app.executeSync('return window.__closed'), null);
    assert.equal(app.isRunning(), true);
  } finally {
    await dispose(app);
  }
});
