// The tab strip in the real window: middle-click close, the tab menu, rename in place, the
// overflow list and the welcome card.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, missingTools, waitFor, Keys } from './harness.mjs';
import { openPath, activeTab, disposeApp } from './page_support.mjs';

const missing = missingTools();
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;

let app;
before(async () => {
  if (!skip) app = await launch();
});
after(async () => {
  await disposeApp(app);
});

const write = (name, text) => {
  const file = path.join(app.folders.work, name);
  fs.writeFileSync(file, text);
  return file;
};
const tabIds = () => app.executeSync('return window.tabStore.getState().tabs.map((t) => t.id)');

// Pointer actions at the centre of the element, in viewport coordinates.
async function pointer(selector, steps) {
  const at = await app.executeSync(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, [selector]);
  await app.actions([{
    type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
    actions: [{ type: 'pointerMove', origin: 'viewport', x: at.x, y: at.y }, ...steps],
  }]);
  await app.cmd('DELETE', '/actions');
}
const middleClick = (selector) => pointer(selector, [{ type: 'pointerDown', button: 1 }, { type: 'pointerUp', button: 1 }]);
const rightClick = (selector) => pointer(selector, [{ type: 'pointerDown', button: 2 }, { type: 'pointerUp', button: 2 }]);
const doubleClick = (selector) => pointer(selector, [
  { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
  { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
]);

test('middle click closes an unchanged tab at once and asks before closing a changed one', { skip }, async () => {
  await openPath(app, write('keep.txt', 'keep\n'), 'keep.txt');
  await openPath(app, write('mid.txt', 'mid\n'), 'mid.txt');
  const [keepId, midId] = await tabIds();
  await middleClick(`.tab[data-tab-id="${midId}"]`);
  await waitFor(async () => !(await tabIds()).includes(midId), { message: 'the tab closed', timeout: 5000 });
  assert.equal(await app.executeSync('return document.getElementById(arguments[0])', [`editor-${midId}`]), null,
    'the host of the closed editor goes');

  await app.executeSync("const e = window.tabStore.getTab(arguments[0]).editor; e.setValue('changed');", [keepId]);
  const confirmsBefore = app.dialogRequests().filter((r) => r.kind === 'confirm').length;
  await middleClick(`.tab[data-tab-id="${keepId}"]`);
  const asked = await waitFor(() => {
    const confirms = app.dialogRequests().filter((r) => r.kind === 'confirm');
    return confirms.length > confirmsBefore ? confirms.at(-1) : null;
  }, { message: 'the question', timeout: 5000 });
  assert.equal(asked.options.message, 'File "keep.txt" has unsaved changes. Close anyway?');
  app.answerDialog('confirm', false);
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.deepEqual(await tabIds(), [keepId], 'No keeps the tab');
  assert.equal((await activeTab(app)).text, 'changed');
});

test('the tab menu of an untitled tab has no Show in Explorer; rename in place keeps the file', { skip }, async () => {
  const id = await app.executeSync("return window.tabStore.createTab('Untitled-1.txt').id");
  await rightClick(`.tab[data-tab-id="${id}"]`);
  const items = await app.executeSync(
    "return [...document.querySelectorAll('.tab-context-menu [data-action]')].map((e) => [e.dataset.action, e.textContent])");
  assert.deepEqual(items, [
    ['close', 'Close'], ['close-others', 'Close Others'], ['close-right', 'Close Tabs to the Right'],
    ['close-all', 'Close All'], ['rename', 'Rename'], ['copy-path', 'Copy Path'],
  ]);
  await app.executeSync('document.body.click()');
  await waitFor(() => app.executeSync("return document.querySelector('.tab-context-menu') === null"),
    { message: 'the menu dismissed', timeout: 5000 });
  assert.equal(await app.executeSync("return document.querySelector('.tab.active .tab-label').title"), 'Untitled-1.txt',
    'an untitled tab\'s tooltip is its name');

  const file = write('named.txt', 'named\n');
  await openPath(app, file, 'named.txt');
  const cases = [
    { name: 'white space only keeps the old name', type: '   ', finish: Keys.Enter, expected: 'named.txt' },
    { name: 'Escape keeps the old name', type: 'other.txt', finish: Keys.Escape, expected: 'named.txt' },
    { name: 'Enter sets the trimmed name', type: '  renamed.md ', finish: Keys.Enter, expected: 'renamed.md' },
  ];
  for (const c of cases) {
    // Clicks close together in time and place count on as triple clicks: let the count reset.
    await new Promise((resolve) => setTimeout(resolve, 800));
    await doubleClick('.tab.active .tab-label');
    await waitFor(() => app.executeSync("return document.activeElement?.classList.contains('tab-rename-input')"),
      { message: `${c.name}: the input`, timeout: 5000 });
    await app.pressKeys(Keys.Control, 'a');
    await app.typeText(c.type + c.finish);
    const tab = await waitFor(async () => {
      const t = await activeTab(app);
      const editing = await app.executeSync("return !!document.querySelector('.tab-rename-input')");
      return editing ? null : t;
    }, { message: c.name, timeout: 5000 });
    assert.equal(tab.name, c.expected, c.name);
    assert.equal(tab.label, c.expected, c.name);
    assert.equal(tab.path, file, `${c.name}: the path stays`);
  }
  assert.equal(fs.readFileSync(file, 'utf8'), 'named\n');
  assert.ok(fs.existsSync(file));

  // A double click on a tab that is not active activates it and still starts the rename.
  const inactive = await app.executeSync("return window.tabStore.getState().tabs.find((t) => t.name === 'Untitled-1.txt').id");
  await new Promise((resolve) => setTimeout(resolve, 800));
  await doubleClick(`.tab[data-tab-id="${inactive}"] .tab-label`);
  await waitFor(() => app.executeSync("return document.activeElement?.classList.contains('tab-rename-input')"),
    { message: 'the input on a tab that was inactive', timeout: 5000 });
  await app.typeText(`draft.txt${Keys.Enter}`);
  const renamed = await waitFor(() => app.executeSync('return window.tabStore.getTab(arguments[0]).name === "draft.txt"', [inactive]),
    { message: 'the inactive tab renamed', timeout: 5000 });
  assert.equal(renamed, true);
  assert.equal((await activeTab(app)).id, inactive);
});

test('the overflow list shows every tab with its marker, and closing the last tab shows the welcome card', { skip }, async () => {
  await app.executeSync("document.getElementById('tabs-overflow-btn').click()");
  const rows = await app.executeSync(`return [...document.querySelectorAll('#tabs-overflow-menu .context-menu-item')]
    .map((r) => [r.firstChild.textContent, r.title])`);
  const tabs = await app.executeSync('return window.tabStore.getState().tabs.map((t) => [t.isDirty ? t.name + " •" : t.name, t.path])');
  assert.deepEqual(rows, tabs);
  assert.equal(await app.executeSync("return document.getElementById('tabs-overflow-menu').classList.contains('hidden')"), false);
  await app.executeSync('document.body.click()');
  assert.equal(await app.executeSync("return document.getElementById('tabs-overflow-menu').classList.contains('hidden')"), true);

  await app.executeSync('window.tabStore.closeAllTabs()');
  const state = await app.executeSync(`return [document.getElementById('welcome').classList.contains('hidden'),
    document.getElementById('editor-container').style.display, document.querySelectorAll('#tabs .tab').length]`);
  assert.deepEqual(state, [false, 'none', 0]);
  await openPath(app, write('again.txt', 'again\n'), 'again.txt');
  assert.equal(await app.executeSync("return document.getElementById('welcome').classList.contains('hidden')"), true);
});

// A closed editor keeps no pixels while it waits for the collector: the canvases it drew
// (minimap, overview ruler) are emptied when its tab closes, by either way of closing.
test('closing tabs empties their editors\' canvases at once and leaves the open ones drawn', { skip }, async () => {
  const cases = [
    { how: 'closeTab', close: 'await window.appController.closeTab(arguments[0][0]);', closed: 1 },
    { how: 'Close All', close: 'await window.appController.closeAllTabs();', closed: 2 },
  ];
  for (const { how, close, closed } of cases) {
    await app.executeSync('window.tabStore.closeAllTabs()');
    const text = Array.from({ length: 80 }, (_, i) => `line ${i} with some words`).join('\n');
    await openPath(app, write(`first-${closed}.txt`, text), `first-${closed}.txt`);
    await openPath(app, write(`second-${closed}.txt`, text), `second-${closed}.txt`);
    const ids = await tabIds();
    const pixels = `return window.__canvases.map((list) => list.reduce((sum, c) => sum + c.width * c.height, 0));`;
    await app.evaluate(`await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      window.__canvases = window.tabStore.getState().tabs
        .map((t) => [...t.editor.getContainerDomNode().querySelectorAll('canvas')]);`);
    const drawn = await app.executeSync(pixels);
    assert.ok(drawn.every((n) => n > 0), `${how}: every editor has drawn canvases (${drawn})`);
    await app.evaluate(close, [ids]);
    const left = await app.executeSync(pixels);
    assert.deepEqual(left.map((n) => n > 0), [false, closed < 2], `${how}: pixels left ${left}`);
  }
});
