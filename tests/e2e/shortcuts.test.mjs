// Page shortcuts and the settings reset in the real window: reload keys suppressed, Save As by
// key, the reset declined and accepted, and Ctrl+H in a focused editor reaching the menu.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { REPO_ROOT, ensureDisplay, launch, missingTools, waitFor, Keys } from './harness.mjs';
import { recordConsole, pageLog, recordInvokes, invokes, openPath, disposeApp } from './page_support.mjs';

const english = (await import(path.join(REPO_ROOT, 'page/src/i18n/tables/en.js'))).default;

const missing = missingTools();
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;
const noXdotool = spawnSync('sh', ['-c', 'command -v xdotool']).status !== 0;
const F5 = '\uE035';

let app;
let work;
let display;
before(async () => {
  if (skip) return;
  display = await ensureDisplay();
  app = await launch();
  work = app.folders.work;
  await recordConsole(app);
  await recordInvokes(app);
  await app.recordEvents('menu-event');
});
after(async () => {
  await disposeApp(app);
});

const storageSnapshot = () => app.executeSync(`
  const out = {};
  for (let i = 0; i < localStorage.length; i += 1) {
    const key = localStorage.key(i);
    out[key] = localStorage.getItem(key);
  }
  return out;
`);
const focusActive = () => app.executeSync('window.tabStore.getActiveTab().editor.focus()');

test('F5 and Ctrl+R neither reload the page nor reach the focused element', { skip }, async () => {
  await app.executeSync(`
    window.__e2eMarker = 'still here';
    window.__e2eKeys = [];
    // Seen first (window, capture) and read after the page's own handler has run.
    window.addEventListener('keydown', (event) => {
      setTimeout(() => window.__e2eKeys.push({ key: event.key, prevented: event.defaultPrevented }), 0);
    }, true);
    window.__e2eReached = [];
    document.body.addEventListener('keydown', (event) => window.__e2eReached.push(event.key));
    document.activeElement && document.activeElement.blur();
  `);
  await app.pressKeys(F5);
  await app.pressKeys(Keys.Control, 'r');
  await app.pressKeys(Keys.Control, Keys.Shift, 'R');
  // A key the page does not take goes through; once it has, the three before it were handled.
  await app.pressKeys('q');
  const keys = await waitFor(async () => {
    const got = await app.executeSync('return window.__e2eKeys || null');
    return got && got.some((k) => k.key === 'q') && got;
  }, { message: 'the keys seen by the page' });
  assert.deepEqual(keys.filter((k) => k.key !== 'Control' && k.key !== 'Shift'), [
    { key: 'F5', prevented: true },
    { key: 'r', prevented: true },
    { key: 'R', prevented: true },
    { key: 'q', prevented: false },
  ]);
  assert.deepEqual((await app.executeSync('return window.__e2eReached')).filter((k) => k.length === 1 || k === 'F5'),
    ['q']);
  assert.equal(await app.executeSync('return window.__e2eMarker'), 'still here');
});

test('Ctrl+Shift+S in the editor saves the file under a new name and leaves the old one', { skip }, async () => {
  const original = path.join(work, 'first.txt');
  const copy = path.join(work, 'second.txt');
  fs.writeFileSync(original, 'kept text\n');
  await openPath(app, original, 'first.txt');
  await focusActive();
  await app.typeText('new ');
  await waitFor(() => app.executeSync('return window.tabStore.getActiveTab().isDirty'), { message: 'the change' });
  const savesBefore = app.dialogRequests().filter((r) => r.kind === 'save').length;
  app.answerDialog('save', copy);
  await app.pressKeys(Keys.Control, Keys.Shift, 's');
  await waitFor(() => fs.existsSync(copy) && fs.readFileSync(copy, 'utf8') === 'new kept text\n',
    { message: 'the file saved under the new name' });
  assert.equal(app.dialogRequests().filter((r) => r.kind === 'save').length, savesBefore + 1);
  assert.equal(fs.readFileSync(original, 'utf8'), 'kept text\n');
  const tab = await waitFor(async () => {
    const t = await app.executeSync('const t = window.tabStore.getActiveTab(); return { path: t.path, dirty: t.isDirty };');
    return !t.dirty && t;
  }, { message: 'the tab saved' });
  assert.equal(tab.path, copy);
});

test('a declined reset changes nothing', { skip }, async () => {
  await app.executeSync(`
    localStorage.setItem('vellumax.theme', 'light');
    localStorage.setItem('vellumax.e2eExtra', 'x');
    window.appController.chooseTheme('light');
  `);
  const stored = await storageSnapshot();
  const confirmsBefore = app.dialogRequests().filter((r) => r.kind === 'confirm').length;
  app.answerDialog('confirm', false);
  await app.evaluate('await window.appController.resetAllSettings();');
  const confirms = app.dialogRequests().filter((r) => r.kind === 'confirm');
  assert.equal(confirms.length, confirmsBefore + 1);
  assert.equal(confirms.at(-1).options.message, english['confirm.resetSettings']);
  assert.deepEqual(await storageSnapshot(), stored);
  assert.equal(await app.executeSync("return document.body.getAttribute('data-theme')"), 'light');
});

test('an accepted reset made in German leaves the defaults and an English page and menu', { skip }, async () => {
  app.answerDialog('open', work);
  await app.evaluate('await window.appController.fileExplorer.openFolder();');
  await waitFor(() => app.executeSync("return document.querySelectorAll('[data-root=\"true\"]').length === 1"),
    { message: 'the project root' });
  await app.evaluate("await window.appController.handleMenuEvent('language_de');");
  await app.executeSync(`
    localStorage.setItem('vellumax.aiOverrides', '{}');
    localStorage.setItem('vellumax-settings', '{"wordWrap":true}');
    localStorage.setItem('unrelated.key', 'kept');
  `);
  assert.equal(await app.executeSync('return document.documentElement.lang'), 'de');
  const rebuildsBefore = (await invokes(app, 'rebuild_menu')).length;

  app.answerDialog('confirm', true);
  await app.evaluate('await window.appController.resetAllSettings();');

  const stored = await storageSnapshot();
  const settings = Object.entries(stored).filter(([key]) => key.startsWith('vellumax.') || key === 'vellumax-settings');
  assert.deepEqual(Object.fromEntries(settings), {
    'vellumax.theme': 'dark', 'vellumax.locale': 'en', 'vellumax.projectRoots': '[]',
  });
  assert.equal(stored['unrelated.key'], 'kept');
  assert.equal(await app.executeSync("return document.body.getAttribute('data-theme')"), 'dark');
  assert.equal(await app.executeSync("return document.querySelectorAll('[data-root=\"true\"]').length"), 0);

  // Every static text of the page is English again.
  const texts = await app.executeSync(`
    return [...document.querySelectorAll('[data-i18n]')]
      .filter((el) => el.getAttribute('data-i18n-default') === null)
      .map((el) => [el.getAttribute('data-i18n'), el.textContent]);
  `);
  assert.ok(texts.length > 0);
  for (const [key, text] of texts) assert.equal(text, english[key] ?? key, key);
  assert.equal(await app.executeSync('return document.documentElement.lang'), 'en');
  const rebuilds = await waitFor(async () => {
    const got = await invokes(app, 'rebuild_menu');
    return got.length > rebuildsBefore && got;
  }, { message: 'the menu rebuilt' });
  assert.equal(rebuilds.at(-1).args.labels['menu.file'], english['menu.file']);
  assert.equal(rebuilds.at(-1).args.labels['menu.item.resetSettings'], english['menu.item.resetSettings']);
});

test('Ctrl+H in a focused editor reaches the page as the menu event replace', {
  skip: skip || (noXdotool && 'missing: xdotool'),
}, async () => {
  const xdotool = (...args) => {
    const run = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
    assert.equal(run.status, 0, `xdotool ${args.join(' ')}: ${run.stderr}`);
    return run.stdout.trim();
  };
  const windowId = await waitFor(() => {
    const run = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(app.pid)],
      { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
    return run.status === 0 && run.stdout.trim().split('\n').pop();
  }, { message: 'the window of the application' });
  const file = path.join(work, 'replace.txt');
  fs.writeFileSync(file, 'alpha beta\n');
  await openPath(app, file, 'replace.txt');
  await focusActive();
  assert.equal(await app.executeSync('return window.tabStore.getActiveTab().editor.hasTextFocus()'), true);
  const before = (await app.events('menu-event')).length;
  xdotool('windowfocus', '--sync', windowId);
  xdotool('key', '--clearmodifiers', 'ctrl+h');
  const got = await waitFor(async () => {
    const all = await app.events('menu-event');
    return all.length > before && all;
  }, { message: 'the menu event of Ctrl+H' });
  assert.deepEqual(got.slice(before), ['replace']);
  // The editor's own replace widget stayed closed.
  assert.equal(await app.executeSync(
    "return !!document.querySelector('.monaco-editor .find-widget.visible.replaceToggled')"), false);
});

test('the page logged no errors', { skip }, async () => {
  assert.deepEqual((await pageLog(app)).filter((line) => !line.startsWith('warn')), []);
});
