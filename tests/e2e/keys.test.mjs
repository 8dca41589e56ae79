// Keys, modals and the window with real X input (xdotool): no accelerator acts behind a page
// modal and the focus stays in it; a drag out of a modal's panel keeps the modal; window.close()
// asks like the close box; the page never leaves its origin; Undo and Redo of the menu.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { ensureDisplay, launch, missingTools, waitFor } from './harness.mjs';
import { activeTab, disposeApp, openPath, pageLog, recordConsole } from './page_support.mjs';

const missing = missingTools();
if (spawnSync('sh', ['-c', 'command -v xdotool']).status !== 0) missing.push('xdotool');
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;
const here = path.dirname(fileURLToPath(import.meta.url));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page's modals: how each is opened, and the element of it that the keys are typed into.
const MODALS = [
  {
    name: 'the templates manager',
    open: `window.appController.editor.setMacros([{ id: 't1', name: 'Kept', instruction: 'as typed' }]);
      window.appController.openAiMacrosManager();`,
    root: '.ai-templates-manager',
    field: '.ai-templates-manager .ai-card-instruction',
    close: "document.querySelector('.ai-manager-cancel').click()",
  },
  {
    name: 'the AI defaults',
    open: 'window.appController.openAiDefaultsModal();',
    root: '.ai-defaults-modal',
    field: '.ai-defaults-modal input[type=radio]',
    close: "document.querySelector('.ai-defaults-modal .btn').click()",
  },
  {
    name: 'the unsaved-changes question',
    open: 'window.appController.closeTab(window.tabStore.getActiveTab().id);',
    root: '.modal-overlay.show',
    field: '.modal-overlay.show button[data-choice="cancel"]',
    close: "document.querySelector('.modal-overlay.show button[data-choice=\"cancel\"]').click()",
  },
  {
    name: 'the instruction modal',
    open: 'window.appController.editor.showAiInstructionModal();',
    root: '.ai-instruction-backdrop',
    field: '.ai-instruction-text',
    close: "document.querySelector('.ai-instruction-cancel').click()",
    // Its shortcuts act as everywhere (Ctrl+S saves the active tab, Ctrl+F shows the find bar).
    pageShortcuts: true,
  },
];

describe('keys, modals and the window', { skip }, () => {
  let app;
  let display;
  let windowId;
  let file;

  const xdotool = (...args) => {
    const run = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
    assert.equal(run.status, 0, `xdotool ${args.join(' ')}: ${run.stderr}`);
    return run.stdout.trim();
  };
  const press = (...keys) => xdotool('key', '--clearmodifiers', '--delay', '60', ...keys);
  const visibleWindows = () => {
    const run = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(app.pid)],
      { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
    return run.status === 0 ? run.stdout.trim().split('\n') : [];
  };
  const focusWindow = () => xdotool('windowfocus', '--sync', windowId);
  const modalOpen = (root) => app.executeSync('return !!document.querySelector(arguments[0])', [root]);
  const focusInside = (root) => app.executeSync(
    'const m = document.querySelector(arguments[0]); return !!m && m.contains(document.activeElement);', [root]);
  const menuEvents = () => app.events('menu-event');
  const saves = () => app.dialogRequests().filter((r) => r.kind === 'save').length;
  const state = async () => {
    const tab = await activeTab(app);
    const count = await app.executeSync('return window.tabStore.getState().tabs.length');
    return { count, id: tab?.id, text: tab?.text, isDirty: tab?.isDirty, onDisk: fs.readFileSync(file, 'utf8') };
  };
  // Keys reach the page in order: once a marker key has arrived, every key before it was handled.
  const keysSeen = () => app.executeSync('return window.__e2eKeys.slice()');
  const pressMarker = async () => {
    const count = (await keysSeen()).filter((key) => key === 'F12').length;
    press('F12');
    await waitFor(async () => (await keysSeen()).filter((key) => key === 'F12').length > count,
      { message: 'the marker key' });
    // Menu events are delivered after the key: give one the time it takes to come back.
    await sleep(400);
  };
  // The page's point (x, y) on the screen: the web view fills the window under the menu bar.
  const screenPoint = async (x, y) => {
    const geometry = Object.fromEntries(xdotool('getwindowgeometry', '--shell', windowId)
      .split('\n').map((line) => line.split('=')));
    const inner = await app.executeSync('return window.innerHeight');
    return [Number(geometry.X) + Math.round(x), Number(geometry.Y) + Number(geometry.HEIGHT) - inner + Math.round(y)];
  };
  const pointOf = async (selector) => {
    const rect = await app.executeSync(
      'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height };',
      [selector]);
    return screenPoint(rect.x + Math.min(rect.w / 2, 20), rect.y + Math.min(rect.h / 2, 10));
  };
  const drag = (from, to) => xdotool('mousemove', '--sync', String(from[0]), String(from[1]), 'mousedown', '1',
    'mousemove', '--sync', String(Math.round((from[0] + to[0]) / 2)), String(Math.round((from[1] + to[1]) / 2)),
    'mousemove', '--sync', String(to[0]), String(to[1]), 'mouseup', '1');

  before(async () => {
    display = await ensureDisplay();
    app = await launch();
    await recordConsole(app);
    await app.recordEvents('menu-event', 'request-close');
    app.answerDialog('save', ...Array(10).fill(null));
    windowId = await waitFor(() => visibleWindows().pop(), { message: 'the window of the application' });
    await app.executeSync(`window.__e2eKeys = [];
      window.addEventListener('keydown', (event) => window.__e2eKeys.push(event.key), true);`);
    file = path.join(app.folders.work, 'kept.txt');
    fs.writeFileSync(file, 'kept\n');
    await openPath(app, file, 'kept.txt');
  });
  after(async () => { await disposeApp(app); });

  // A changed tab, so that Save would write and the close question has something to ask.
  const changeTab = async () => {
    await app.executeSync(`const editor = window.tabStore.getActiveTab().editor;
      editor.setValue('changed\\n'); editor.focus();`);
    await waitFor(async () => (await activeTab(app)).isDirty, { message: 'the changed tab' });
  };

  for (const modal of MODALS) {
    test(`no accelerator acts behind ${modal.name}, and the focus stays in it`, async () => {
      await changeTab();
      await app.executeSync(modal.open);
      await waitFor(() => modalOpen(modal.root), { message: modal.name });
      await app.executeSync('document.querySelector(arguments[0]).focus()', [modal.field]);
      const before = await state();
      const events = (await menuEvents()).length;
      const savesBefore = saves();
      focusWindow();
      const chords = ['ctrl+n', 'ctrl+w', 'ctrl+o', 'ctrl+shift+l', 'ctrl+h'];
      if (!modal.pageShortcuts) chords.push('ctrl+s', 'ctrl+shift+s', 'ctrl+f');
      for (const chord of chords) press(chord);
      await pressMarker();
      assert.deepEqual((await menuEvents()).slice(events), [], 'no menu event');
      assert.deepEqual(await state(), before, 'the tabs and the document are unchanged');
      assert.equal(saves(), savesBefore, 'nothing was saved');
      assert.ok(await modalOpen(modal.root), 'the modal is still open');
      assert.ok(await focusInside(modal.root), 'the focus is still in the modal');
      if (modal.pageShortcuts) {
        // Ctrl+F shows the find bar behind; Escape hides it: the focus stays in the modal.
        press('ctrl+f');
        await waitFor(() => app.executeSync('return window.appController.searchPanel.isVisible()'), { message: 'the find bar' });
        press('Escape');
        await waitFor(async () => !(await app.executeSync('return window.appController.searchPanel.isVisible()')),
          { message: 'the find bar hidden' });
        await pressMarker();
        assert.ok(await modalOpen(modal.root), 'the modal is still open');
        assert.ok(await focusInside(modal.root), 'the focus is still in the modal after Escape');
        xdotool('type', '--delay', '40', 'abc');
        await waitFor(() => app.executeSync(`return document.querySelector('.ai-instruction-text').value === 'abc'`),
          { message: 'the typed text in the modal' });
        assert.equal((await activeTab(app)).text, before.text, 'nothing was typed into the document');
      }
      await app.executeSync(modal.close);
      await waitFor(async () => !(await modalOpen(modal.root)), { message: `${modal.name} closed` });
    });
  }

  test('a press in a modal\'s panel released over the backdrop keeps the modal', async () => {
    await changeTab();
    const cases = MODALS.map((modal) => ({ ...modal }));
    for (const modal of cases) {
      await app.executeSync(modal.open);
      await waitFor(() => modalOpen(modal.root), { message: modal.name });
      const field = await pointOf(modal.field);
      const corner = await screenPoint(5, (await app.executeSync('return window.innerHeight')) - 5);
      drag(field, corner);
      await sleep(300);
      assert.ok(await modalOpen(modal.root), `${modal.name}: kept after a drag from the panel to the backdrop`);
      drag(corner, field);
      await sleep(300);
      assert.ok(await modalOpen(modal.root), `${modal.name}: kept after a drag from the backdrop to the panel`);
      // A press and release on the backdrop closes it: the points above were the right ones.
      drag(corner, corner);
      await waitFor(async () => !(await modalOpen(modal.root)), { message: `${modal.name} closed by its backdrop` });
    }
  });

  test('a file dropped on the window does nothing', {
    skip: spawnSync('sh', ['-c', 'command -v cc']).status !== 0 && 'missing: cc',
  }, async () => {
    // A small XDND source, built here: xdotool cannot drag files.
    const helper = path.join(app.folders.root, 'xdnd_drop');
    const built = spawnSync('cc', ['-O1', '-o', helper, path.join(here, 'tools', 'xdnd_drop.c'), '-lX11'], { encoding: 'utf8' });
    assert.equal(built.status, 0, built.stderr);
    const dropped = path.join(app.folders.work, 'dropped.txt');
    fs.writeFileSync(dropped, 'dropped text\n');
    await app.executeSync(`const editor = window.tabStore.getActiveTab().editor;
      editor.setValue('before drop\\n'); editor.focus();`);
    await app.evaluate('await window.appController.saveActiveFile();');
    await waitFor(async () => !(await activeTab(app)).isDirty, { message: 'the saved tab' });
    const before = await state();
    const target = await app.executeSync(`const r = document.querySelector('.monaco-editor .view-lines').getBoundingClientRect();
      return { x: r.x + 40, y: r.y + 8 };`);
    const [x, y] = await screenPoint(target.x, target.y);
    const drop = spawnSync(helper, [windowId, String(x), String(y), `file://${dropped}`],
      { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', timeout: 20000 });
    assert.equal(drop.status, 0, drop.stderr);
    await pressMarker();
    assert.deepEqual(await state(), before, `the document is unchanged (${drop.stdout.trim()})`);
    assert.match(drop.stdout, /^status 0 /, 'the drop was refused');
  });

  test('window.close() goes the way of the close box', async () => {
    await changeTab();
    const asked = (await app.events('request-close')).length;
    await app.executeSync('window.close()');
    await waitFor(async () => (await app.events('request-close')).length > asked, { message: 'request-close' });
    // The changed tab is asked about; the application is still running.
    await waitFor(() => modalOpen('.modal-overlay.show'), { message: 'the unsaved-changes question' });
    assert.ok(app.isRunning());
    await app.executeSync(MODALS[2].close);
  });

  test('the page does not leave its origin', async () => {
    const origin = await app.executeSync('return location.href');
    await app.executeSync("window.__e2eStill = 'here'");
    for (const target of ['about:blank', 'about:srcdoc', 'data:text/html,x']) {
      await app.executeSync('location.href = arguments[0]', [target]);
      await sleep(300);
      assert.equal(await app.executeSync('return location.href'), origin, target);
      assert.equal(await app.executeSync('return window.__e2eStill'), 'here', target);
    }
  });

  test('Edit > Undo and Redo act in the focused editor and in a text field', async () => {
    const MENUS = ['File', 'Edit'];
    const choose = async (keys) => {
      await waitFor(() => visibleWindows().length === 1, { message: 'no menu open' });
      focusWindow();
      press('F10');
      await waitFor(() => visibleWindows().length > 1, { message: 'the menu opened by F10' });
      press(...Array(MENUS.indexOf('Edit')).fill('Right'), ...keys, 'Return');
    };
    const UNDO = ['Down'];
    const REDO = ['Down', 'Down'];
    const editorValue = () => app.executeSync('return window.tabStore.getActiveTab().editor.getValue()');

    await app.executeSync(`const editor = window.tabStore.getActiveTab().editor;
      editor.setValue('start\\n'); editor.setPosition({ lineNumber: 1, column: 6 }); editor.focus();`);
    focusWindow();
    xdotool('type', '--delay', '40', ' typed');
    await waitFor(async () => (await editorValue()) === 'start typed\n', { message: 'the typed text' });
    // The editor rewrites its hidden text field as the caret moves: the web view's own history of
    // that field no longer holds the typing.
    press('Home', 'End', 'Left');
    await waitFor(() => app.executeSync('return window.tabStore.getActiveTab().editor.getPosition().column === 11'),
      { message: 'the caret moved' });
    await choose(UNDO);
    await waitFor(async () => (await editorValue()) === 'start\n', { message: 'the editor undone from the menu' });
    await choose(REDO);
    await waitFor(async () => (await editorValue()) === 'start typed\n', { message: 'the editor redone from the menu' });

    await app.executeSync('window.appController.searchPanel.show()');
    await waitFor(() => app.executeSync("return document.activeElement === document.getElementById('search-input')"),
      { message: 'the find field focused' });
    xdotool('type', '--delay', '40', 'abc');
    const fieldValue = () => app.executeSync("return document.getElementById('search-input').value");
    await waitFor(async () => (await fieldValue()) === 'abc', { message: 'the typed search' });
    await choose(UNDO);
    await waitFor(async () => (await fieldValue()) === '', { message: 'the field undone from the menu' });
    await choose(REDO);
    await waitFor(async () => (await fieldValue()) === 'abc', { message: 'the field redone from the menu' });
    press('Escape');
  });

  test('the page logged no errors', async () => {
    // The editor component cancels its own pending clipboard write at each real key press and
    // click (a WebKit workaround of its own), which WebKit reports as an unhandled rejection.
    const own = (line) => line.startsWith('warn') || line === 'rejection: Canceled: Canceled';
    assert.deepEqual((await pageLog(app)).filter((line) => !own(line)), []);
  });
});
