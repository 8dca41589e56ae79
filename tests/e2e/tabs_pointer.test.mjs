// Tabs and editors under real X pointer clicks and key presses (xdotool): an editor shown again
// after an image tab is whole and takes keys, a click on the active tab keeps the keys in its
// editor, a click on another tab ends a rename and still switches, long lists and menus stay in
// the window, and closed tabs give back their editors.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { ensureDisplay, launch, missingTools, waitFor } from './harness.mjs';
import { recordConsole, pageLog, openPath, activeTab, disposeApp } from './page_support.mjs';

const missing = missingTools();
const noXdotool = spawnSync('sh', ['-c', 'command -v xdotool']).status !== 0;
const skip = missing.length ? `missing: ${missing.join(', ')}` : noXdotool && 'missing: xdotool';

// A 4 by 3 red picture.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAIAAAA7ljmRAAAAEElEQVR4nGM4oaEBRww4OQAHpg0hlLAT/AAAAABJRU5ErkJggg==',
  'base64');

let app;
let display;
let windowId;
let offset;

function xdotool(...args) {
  const run = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  assert.equal(run.status, 0, `xdotool ${args.join(' ')}: ${run.stderr}`);
  return run.stdout.trim();
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Where the page's viewport starts inside the X window: the native menu bar lies above it.
async function calibrate() {
  await app.executeSync(`window.__lastMove = null;
    document.addEventListener('mousemove', (e) => { window.__lastMove = [e.clientX, e.clientY]; }, true);`);
  xdotool('windowfocus', '--sync', windowId);
  xdotool('mousemove', '--window', windowId, '300', '300');
  await pause(50);
  xdotool('mousemove', '--window', windowId, '301', '301');
  const [x, y] = await waitFor(() => app.executeSync('return window.__lastMove'), { message: 'a pointer move in the page' });
  return { x: 301 - x, y: 301 - y };
}

async function centreOf(selector) {
  const at = await app.executeSync(`const el = document.querySelector(arguments[0]);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`, [selector]);
  assert.ok(at, `no element ${selector}`);
  return at;
}

async function click(selector, { button = 1, repeat = 1 } = {}) {
  const [x, y] = await centreOf(selector);
  xdotool('mousemove', '--window', windowId, String(x + offset.x), String(y + offset.y));
  xdotool('click', '--repeat', String(repeat), '--delay', '80', String(button));
  await pause(150);
}

function keys(...names) {
  xdotool('windowfocus', '--sync', windowId);
  xdotool('key', '--clearmodifiers', '--delay', '40', ...names);
}

function type(text) {
  xdotool('windowfocus', '--sync', windowId);
  xdotool('type', '--delay', '40', text);
}

const write = (name, text) => {
  const file = path.join(app.folders.work, name);
  fs.writeFileSync(file, text);
  return file;
};

before(async () => {
  if (skip) return;
  display = await ensureDisplay();
  app = await launch();
  await recordConsole(app);
  windowId = await waitFor(() => {
    const run = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(app.pid)],
      { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
    return run.status === 0 && run.stdout.trim().split('\n').pop();
  }, { message: 'the window of the application' });
  offset = await calibrate();
});
after(async () => {
  await disposeApp(app);
});

// What the user sees of the active text tab's editor.
const shownEditor = () => app.executeSync(`
  const tab = window.tabStore.getActiveTab();
  const editor = tab.editor;
  const area = document.getElementById('editor-container').getBoundingClientRect();
  const host = document.getElementById('editor-' + tab.id);
  const hit = document.elementFromPoint(area.left + area.width / 2, area.top + area.height / 2);
  const layout = editor.getLayoutInfo();
  const sel = editor.getSelection();
  return {
    areaWidth: Math.round(area.width), areaHeight: Math.round(area.height),
    layoutWidth: Math.round(layout.width), layoutHeight: Math.round(layout.height),
    hostInArea: !!host && host.parentElement?.id === 'editor-container',
    hitInside: !!hit && host.contains(hit),
    focused: editor.hasTextFocus(),
    scrollTop: editor.getScrollTop(),
    selection: [sel.startLineNumber, sel.startColumn, sel.endLineNumber, sel.endColumn],
    text: editor.getValue(),
  };`);

test('text, image, text again: the editor is whole, sized, takes typed keys and undo', { skip }, async () => {
  const lines = Array.from({ length: 300 }, (_, i) => `line ${i + 1}`).join('\n');
  await openPath(app, write('long.txt', lines), 'long.txt');
  const textId = (await activeTab(app)).id;
  await app.executeSync(`const e = window.tabStore.getActiveTab().editor;
    e.setSelection({ startLineNumber: 150, startColumn: 1, endLineNumber: 150, endColumn: 5 });
    e.setScrollTop(2000);`);
  const before = await shownEditor();
  assert.ok(before.layoutWidth > 200 && before.layoutHeight > 100, JSON.stringify(before));

  await openPath(app, write('red.png', PNG), 'red.png');
  await waitFor(() => app.executeSync(`const img = document.querySelector('#editor-container .image-viewer img');
    return img && img.complete && img.naturalWidth > 0;`), { message: 'the picture shown', timeout: 10000 });
  const imageId = (await activeTab(app)).id;
  // Store changes while the picture's tab stays active keep the same picture element.
  const kept = await app.executeSync(`window.__img = document.querySelector('.image-viewer img');
    window.tabStore.updateTab(arguments[0], { name: 'red-renamed.png' });
    window.tabStore.setActiveTab(arguments[0]);
    window.tabStore.setTabContent(arguments[1], 'other');
    const img = document.querySelector('.image-viewer img');
    return { same: img === window.__img, alt: img.alt, count: document.querySelectorAll('.image-viewer img').length };`,
  [imageId, textId]);
  assert.deepEqual(kept, { same: true, alt: 'red-renamed.png', count: 1 });
  await app.executeSync('window.tabStore.setTabContent(arguments[0], arguments[1])', [textId, lines]);

  // Back and forth a few times, by real clicks on the tabs.
  for (let round = 0; round < 2; round += 1) {
    await click(`.tab[data-tab-id="${textId}"] .tab-label`);
    await waitFor(async () => (await activeTab(app)).id === textId, { message: 'the text tab active', timeout: 5000 });
    await click(`.tab[data-tab-id="${imageId}"] .tab-label`);
    await waitFor(async () => (await activeTab(app)).id === imageId, { message: 'the image tab active', timeout: 5000 });
    await pause(800);
  }
  await click(`.tab[data-tab-id="${textId}"] .tab-label`);
  await waitFor(async () => (await activeTab(app)).id === textId, { message: 'the text tab active', timeout: 5000 });
  const shown = await waitFor(async () => {
    const s = await shownEditor();
    return s.focused ? s : null;
  }, { message: 'the editor focused after the click', timeout: 5000 });
  assert.equal(shown.hostInArea, true, 'the editor lies in its own host in the editor area');
  assert.equal(shown.hitInside, true, 'the editor is what the user sees');
  assert.deepEqual([shown.layoutWidth, shown.layoutHeight], [before.layoutWidth, before.layoutHeight], 'full size');
  assert.deepEqual([shown.areaWidth, shown.areaHeight], [before.areaWidth, before.areaHeight]);
  assert.deepEqual(shown.selection, [150, 1, 150, 5], 'the selection is kept');
  assert.equal(shown.scrollTop, before.scrollTop, 'the scroll position is kept');

  // Real keys: they replace the selection, then undo brings the line back.
  type('Q');
  await waitFor(async () => (await shownEditor()).text.includes('\nQ 150\n'), { message: 'the typed key in the text', timeout: 5000 });
  keys('ctrl+z');
  await waitFor(async () => (await shownEditor()).text === lines, { message: 'undo restored the text', timeout: 5000 });
  assert.equal((await activeTab(app)).isDirty, false);
});

test('a click on the active tab keeps the typed keys in its editor; a double click still renames', { skip }, async () => {
  await openPath(app, write('active.txt', 'abc'), 'active.txt');
  const id = (await activeTab(app)).id;
  await app.executeSync('window.tabStore.getActiveTab().editor.setPosition({ lineNumber: 1, column: 4 })');
  await pause(800);
  await click(`.tab[data-tab-id="${id}"] .tab-label`);
  type('Z');
  await waitFor(async () => (await activeTab(app)).text === 'abcZ', { message: 'the key landed in the editor', timeout: 5000 });

  await pause(800);
  await click(`.tab[data-tab-id="${id}"] .tab-label`, { repeat: 2 });
  await waitFor(() => app.executeSync("return document.activeElement?.classList.contains('tab-rename-input')"),
    { message: 'the rename input', timeout: 5000 });

  // While renaming, a click on another tab commits the name and switches to that tab.
  const other = await app.executeSync("return window.tabStore.getState().tabs.find((t) => t.id !== arguments[0] && !/\\.png$/.test(t.path)).id", [id]);
  keys('ctrl+a');
  type('renamed.txt');
  await pause(800);
  await click(`.tab[data-tab-id="${other}"] .tab-label`);
  const state = await waitFor(() => app.executeSync(`return document.querySelector('.tab-rename-input') ? null
    : { name: window.tabStore.getTab(arguments[0]).name, active: window.tabStore.getState().activeTabId }`, [id]),
  { message: 'the rename ended', timeout: 5000 });
  assert.deepEqual(state, { name: 'renamed.txt', active: other });
});

test('with 100 tabs and a long name the overflow list and the menus stay inside the window', { skip }, async () => {
  const longName = `${'a-very-long-file-name-'.repeat(11)}end.txt`;
  await app.executeSync(`for (let i = 0; i < 100; i += 1) window.tabStore.createTab('tab ' + i + '.txt');
    window.tabStore.createTab(arguments[0]);`, [longName]);
  const strip = await app.executeSync(`const strip = document.getElementById('tabs');
    const widths = [...strip.querySelectorAll('.tab')].map((t) => t.getBoundingClientRect().width);
    const active = strip.querySelector('.tab.active').getBoundingClientRect();
    const box = strip.getBoundingClientRect();
    return { min: Math.min(...widths), scrolls: strip.scrollWidth > strip.clientWidth,
      activeSeen: active.left >= box.left - 1 && active.right <= box.right + 1 };`);
  assert.ok(strip.min >= 90, `every tab stays wide enough to read and hit: ${strip.min}`);
  assert.equal(strip.scrolls, true, 'the strip scrolls');
  assert.equal(strip.activeSeen, true, 'the new active tab is scrolled into view');
  // The strip shows no bar of its own: the wheel over it scrolls it.
  const scrollLeft = () => app.executeSync("return document.getElementById('tabs').scrollLeft");
  const [sx, sy] = await centreOf('#tabs');
  xdotool('mousemove', '--window', windowId, String(sx + offset.x), String(sy + offset.y));
  const atEnd = await scrollLeft();
  xdotool('click', '--repeat', '3', '--delay', '40', '4');
  await waitFor(async () => (await scrollLeft()) < atEnd, { message: 'the wheel scrolls the strip back', timeout: 5000 });
  const back = await scrollLeft();
  xdotool('click', '--repeat', '2', '--delay', '40', '5');
  await waitFor(async () => (await scrollLeft()) > back, { message: 'and on again', timeout: 5000 });

  await click('#tabs-overflow-btn');
  const list = await waitFor(() => app.executeSync(`const m = document.getElementById('tabs-overflow-menu');
    if (m.classList.contains('hidden')) return null;
    const r = m.getBoundingClientRect();
    const row = [...m.querySelectorAll('.overflow-name')].find((n) => n.textContent === arguments[0]);
    const rr = row.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, w: innerWidth, h: innerHeight,
      rows: m.querySelectorAll('.context-menu-item').length, scrolls: m.scrollHeight > m.clientHeight,
      cut: row.scrollWidth > row.clientWidth, ellipsis: getComputedStyle(row).textOverflow,
      rowLeft: rr.left, rowRight: rr.right };`, [longName]), { message: 'the overflow list open', timeout: 5000 });
  assert.ok(list.left >= 0 && list.top >= 0 && list.right <= list.w && list.bottom <= list.h, JSON.stringify(list));
  assert.ok(list.rowLeft >= 0 && list.rowRight <= list.w, JSON.stringify(list));
  assert.equal(list.scrolls, true, 'the list scrolls');
  assert.equal(list.cut && list.ellipsis === 'ellipsis', true, 'the long name ends with an ellipsis');

  // The last row can be reached and chosen.
  await app.executeSync("const m = document.getElementById('tabs-overflow-menu'); m.scrollTop = m.scrollHeight;");
  const first = await app.executeSync('return window.tabStore.getState().tabs[0].id');
  await app.executeSync("const m = document.getElementById('tabs-overflow-menu'); m.scrollTop = 0;");
  await click('#tabs-overflow-menu .overflow-row .overflow-name');
  await waitFor(async () => (await activeTab(app)).id === first, { message: 'the first row chosen', timeout: 5000 });

  // Two right clicks leave one menu, inside the window even at the bottom right corner.
  await click('.tab.active .tab-label', { button: 3 });
  await click('#tabs-overflow-btn');
  await click('.tab.active .tab-label', { button: 3 });
  const open = await app.executeSync(`return [...document.querySelectorAll('.context-menu')]
    .filter((m) => !m.classList.contains('hidden') && m.isConnected).length`);
  assert.equal(open, 1, 'one page menu open at a time');
  const x = await app.executeSync('return innerWidth - 3');
  const y = await app.executeSync('return innerHeight - 3');
  await app.executeSync(`document.querySelector('.tab.active').dispatchEvent(new MouseEvent('contextmenu',
    { bubbles: true, cancelable: true, clientX: arguments[0], clientY: arguments[1] }));`, [x, y]);
  const menu = await app.executeSync(`const m = [...document.querySelectorAll('.tab-context-menu')];
    const r = m[0].getBoundingClientRect();
    return { count: m.length, inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight };`);
  assert.deepEqual(menu, { count: 1, inside: true });
  await app.executeSync('document.body.click()');
});

test('Close All of unchanged tabs gives back every editor, model and host, and draws the strip once', { skip }, async () => {
  await app.executeSync(`for (const t of window.tabStore.getState().tabs) {
      if (t.isDirty) window.tabStore.saveTab(t.id, t.editor.getValue());
    }
    window.__kept = window.tabStore.getState().tabs.filter((t) => t.editor).length;
    window.__editors = window.tabStore.getState().tabs.filter((t) => t.editor).map((t) => new WeakRef(t.editor));
    window.__changes = 0;
    window.tabStore.subscribe(() => { window.__changes += 1; });`);
  await app.evaluate('await window.appController.closeAllTabs();');
  const after = await app.executeSync(`return {
    tabs: window.tabStore.getState().tabs.length,
    models: window.monaco.editor.getModels().length,
    editors: window.monaco.editor.getEditors().length,
    kept: window.__kept,
    children: document.getElementById('editor-container').children.length,
  }`);
  assert.deepEqual(after, { tabs: 0, models: 0, editors: 0, kept: after.kept, children: 0 });
  assert.ok(after.kept > 100);
  // Nothing keeps a closed editor alive: once the collector has run, every one of them is gone.
  // Callbacks the editors left for the next frames hold them until those frames have run, so each
  // look waits for two frames first; some garbage makes a collection come.
  const alive = await waitFor(() => app.evaluate(`
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    let junk = [];
    for (let i = 0; i < 60; i += 1) junk.push(new Array(50000).fill(i));
    junk = null;
    await new Promise((resolve) => setTimeout(resolve, 50));
    return window.__editors.filter((r) => r.deref()).length === 0 ? 'none' : null;`),
  { message: 'the closed editors collected', timeout: 60000, interval: 500 })
    .catch(async () => app.executeSync('return window.__editors.filter((r) => r.deref()).length'));
  assert.equal(alive, 'none', 'closed editors still alive');
  assert.equal(await app.executeSync('return window.__changes'), 1, 'one change of the store, one drawing, for all the tabs');
});

test('the page logged no errors', { skip }, async () => {
  assert.deepEqual((await pageLog(app)).filter((line) => !line.startsWith('warn')), []);
});
