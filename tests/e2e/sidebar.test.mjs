// The projects sidebar in the real window: a folder added through the dialog, its tree read one
// level at a time, files opened from it, the roots kept across a restart, and the project menu.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, missingTools, waitFor, Keys } from './harness.mjs';
import { recordConsole, pageLog, activeTab, disposeApp } from './page_support.mjs';

const missing = missingTools();
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;
const W3C_ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const ROOTS_KEY = 'vellumax.projectRoots';

let app;
let project;
before(async () => {
  if (skip) return;
  // Names sort in the web view's locale order; an English one makes that order alpha, Beta, gamma
  // (under the C locale the web view compares code points).
  app = await launch({ env: { LANG: 'en_US.UTF-8' } });
  project = path.join(app.folders.work, 'proj');
  fs.mkdirSync(path.join(project, 'sub'), { recursive: true });
  fs.mkdirSync(path.join(project, 'Zdir'));
  for (const [name, text] of [
    ['gamma.txt', 'g\n'], ['Beta.md', '# B\n'], ['alpha.txt', 'alpha text\n'], ['.hidden', 'h\n'],
    [path.join('sub', 'inner.txt'), 'inner\n'],
  ]) {
    fs.writeFileSync(path.join(project, name), text);
  }
  await recordConsole(app);
});
after(async () => {
  await disposeApp(app);
});

const settle = (predicate, message) => waitFor(predicate, { message, timeout: 5000 });

/** The tree as plain data: one line per row, indented by its depth of subtrees. */
const tree = () => app.executeSync(`
  const lines = [];
  const walk = (el, depth) => {
    for (const child of el.children) {
      if (child.classList.contains('subtree')) { walk(child, depth + 1); continue; }
      const kind = child.classList.contains('file-item') ? 'f'
        : child.classList.contains('expanded') ? 'v' : '>';
      lines.push('  '.repeat(depth) + kind + ' ' + child.textContent);
    }
  };
  walk(document.getElementById('folder-tree'), 0);
  return lines;
`);
const storedRoots = () => app.executeSync('return localStorage.getItem(arguments[0])', [ROOTS_KEY]);
const rootPaths = () => app.executeSync(
  "return [...document.querySelectorAll('#folder-tree > .folder-item')].map((r) => [r.dataset.root, r.dataset.path])");

/** A row found by its shown name (a live element reference). */
const row = (name) => app.executeSync(
  "return [...document.querySelectorAll('#folder-tree .folder-item, #folder-tree .file-item')].find((r) => r.textContent === arguments[0]) || null",
  [name]);
async function clickRow(name) {
  const element = await row(name);
  assert.ok(element, `row ${name} in\n${(await tree()).join('\n')}`);
  await app.cmd('POST', `/element/${element[W3C_ELEMENT]}/click`, {});
}
// WebKitWebDriver releases a right button as the left one (a stray click), so the context-menu
// press is raised in the page itself, at the row's centre, as the web view would raise it.
async function rightClickRow(name, at = null) {
  const element = await row(name);
  assert.ok(element, `row ${name} in\n${(await tree()).join('\n')}`);
  await app.executeSync(`
    const el = arguments[0];
    const r = el.getBoundingClientRect();
    el.dispatchEvent(new MouseEvent('contextmenu', {
      bubbles: true, cancelable: true, button: 2,
      clientX: arguments[1]?.x ?? r.left + r.width / 2, clientY: arguments[1]?.y ?? r.top + r.height / 2 }));
  `, [element, at]);
}
const menuOpen = () => app.executeSync(
  "return !document.getElementById('sidebar-context-menu').classList.contains('hidden')");

async function addFolderThroughDialog(answer) {
  const before = app.dialogRequests().length;
  app.answerDialog('open', answer);
  await app.click('#add-folder-btn');
  await settle(() => app.dialogRequests().length > before, 'the folder dialog');
  return app.dialogRequests().at(-1);
}

test('a folder added through the dialog becomes a collapsed root, stored; again or cancelled adds nothing', { skip }, async () => {
  const request = await addFolderThroughDialog(project);
  assert.equal(request.kind, 'open');
  assert.equal(request.options.directory, true);
  assert.equal(request.options.multiple, false);
  await settle(async () => (await tree()).length === 1, 'the root row');
  assert.deepEqual(await tree(), ['> proj']);
  assert.deepEqual(await rootPaths(), [['true', project]]);
  assert.equal(await storedRoots(), JSON.stringify([project]));

  await addFolderThroughDialog(project);
  await addFolderThroughDialog(null);
  // The welcome card's button asks through the same dialog.
  const before = app.dialogRequests().length;
  app.answerDialog('open', project);
  await app.click('#welcome-open-folder');
  await settle(() => app.dialogRequests().length > before, 'the dialog from the welcome card');
  // A failing dialog is only written to the console.
  await app.evaluate(`
    const api = window.appController.api;
    const real = api.openFolderDialog;
    api.openFolderDialog = () => Promise.reject(new Error('no portal'));
    try { await window.appController.fileExplorer.openFolder(); } finally { api.openFolderDialog = real; }
  `);
  assert.ok((await pageLog(app)).some((l) => l.startsWith('error: openFolder failed')), (await pageLog(app)).join('\n'));
  // Both dialogs have been answered; give their answers a moment to be handled.
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.deepEqual(await tree(), ['> proj']);
  assert.equal(await storedRoots(), JSON.stringify([project]));
});

test('expanding shows folders first, then files, in locale order; folders open one level at a time', { skip }, async () => {
  await clickRow('proj');
  await settle(async () => (await tree()).length > 1, 'the project listing');
  const lines = await tree();
  assert.deepEqual(lines.filter((l) => l !== '  f .hidden'),
    ['v proj', '  > sub', '  > Zdir', '  f alpha.txt', '  f Beta.md', '  f gamma.txt']);
  assert.ok(lines.includes('  f .hidden'), 'hidden files are listed');
  const subtree = await app.executeSync(`
    const s = document.querySelector('#folder-tree > .subtree');
    return { parent: s.dataset.parentPath, pad: s.style.paddingLeft,
             paths: [...s.querySelectorAll('.file-item')].map((r) => r.dataset.path) };
  `);
  assert.equal(subtree.parent, project);
  assert.equal(subtree.pad, '16px');
  assert.ok(subtree.paths.includes(path.join(project, 'alpha.txt')), subtree.paths.join());

  await clickRow('sub');
  await settle(async () => (await tree()).includes('    f inner.txt'), 'the nested listing');
  assert.ok((await tree()).includes('  v sub'));

  // Collapsing discards the subtree; expanding again reads the folder's current content.
  await clickRow('sub');
  assert.ok(!(await tree()).includes('    f inner.txt'));
  assert.ok((await tree()).includes('  > sub'));
  fs.writeFileSync(path.join(project, 'sub', 'added.txt'), 'new\n');
  await clickRow('sub');
  await settle(async () => (await tree()).includes('    f added.txt'), 'the folder read anew');
  const subLines = (await tree()).filter((l) => l.startsWith('    '));
  assert.deepEqual(subLines, ['    f added.txt', '    f inner.txt']);
});

test('a click on a file row opens it in a tab', { skip }, async () => {
  await clickRow('alpha.txt');
  const tab = await settle(async () => {
    const t = await activeTab(app);
    return t?.path === path.join(project, 'alpha.txt') ? t : null;
  }, 'the opened tab');
  assert.equal(tab.name, 'alpha.txt');
  assert.equal(tab.text, 'alpha text\n');
});

test('an answer that arrives after the folder was collapsed adds no subtree', { skip }, async () => {
  // Hold the folder reads until the test lets them go.
  await app.executeSync(`
    const api = window.appController.api;
    window.__realReadDir = api.readDir;
    window.__heldReads = [];
    api.readDir = (p) => new Promise((resolve, reject) => window.__heldReads.push({ p, resolve, reject }));
  `);
  try {
    await clickRow('Zdir');
    await clickRow('Zdir');
    await clickRow('Zdir');
    await settle(() => app.executeSync('return window.__heldReads.length === 2'), 'two held reads');
    // The first (stale) read answers last; only the newer answer may fill the row.
    await app.executeSync(`
      window.__heldReads[1].resolve([{ is_dir: false, name: 'newer.txt', path: arguments[0] + '/newer.txt' }]);
      window.__heldReads[0].resolve([{ is_dir: false, name: 'stale.txt', path: arguments[0] + '/stale.txt' }]);
    `, [path.join(project, 'Zdir')]);
    await settle(async () => (await tree()).includes('    f newer.txt'), 'the newer answer');
    await new Promise((resolve) => setTimeout(resolve, 200));
    let lines = await tree();
    assert.ok(!lines.includes('    f stale.txt'), lines.join('\n'));
    assert.equal(lines.filter((l) => l === '    f newer.txt').length, 1);

    // Collapsed while the read is on its way: the row stays collapsed without a subtree.
    await clickRow('Zdir');
    await clickRow('Zdir');
    await clickRow('Zdir');
    await app.executeSync(`window.__heldReads.at(-1).resolve([{ is_dir: false, name: 'late.txt', path: '/x/late.txt' }]);`);
    await new Promise((resolve) => setTimeout(resolve, 200));
    lines = await tree();
    assert.ok(lines.includes('  > Zdir'), lines.join('\n'));
    assert.ok(!lines.includes('    f late.txt'), lines.join('\n'));

    // A failed read leaves the row expanded and empty; the next clicks collapse and read again.
    await clickRow('Zdir');
    await app.executeSync(`window.__heldReads.at(-1).reject('No such file or directory (os error 2)');`);
    await new Promise((resolve) => setTimeout(resolve, 200));
    lines = await tree();
    const at = lines.indexOf('  v Zdir');
    assert.ok(at >= 0 && !(lines[at + 1] ?? '').startsWith('    '), lines.join('\n'));
    const log = await pageLog(app);
    assert.ok(log.some((l) => l.startsWith('error: Failed to load subdirectory')), log.join('\n'));
  } finally {
    await app.executeSync('window.appController.api.readDir = window.__realReadDir;');
  }
  await clickRow('Zdir');
  await clickRow('Zdir');
  await settle(async () => (await tree()).includes('  v Zdir'), 'expanded again');
});

test('the project menu opens on root rows only and closes on Escape or a click elsewhere', { skip }, async () => {
  await rightClickRow('gamma.txt');
  assert.equal(await menuOpen(), false, 'no menu on a file row');
  await rightClickRow('sub');
  assert.equal(await menuOpen(), false, 'no menu on a folder inside a project');

  await rightClickRow('proj');
  await settle(menuOpen, 'the project menu');
  assert.equal(await app.executeSync('return window.appController.fileExplorer.contextTargetPath'), project);
  await app.pressKeys(Keys.Escape);
  await settle(async () => !(await menuOpen()), 'closed by Escape');
  assert.equal(await app.executeSync('return window.appController.fileExplorer.contextTargetPath'), null);

  await rightClickRow('proj');
  await settle(menuOpen, 'the project menu');
  await clickRow('gamma.txt');
  await settle(async () => !(await menuOpen()), 'closed by a click on a file row');

  for (const event of ['resize', 'blur']) {
    // Away from the tree, so that the menu covers no row.
    await rightClickRow('proj', { x: 600, y: 300 });
    await settle(menuOpen, 'the project menu');
    await clickRow('sub');
    assert.equal(await menuOpen(), true, 'a click on a folder row leaves the menu open');
    await clickRow('sub');
    await app.executeSync('window.dispatchEvent(new Event(arguments[0]))', [event]);
    assert.equal(await menuOpen(), false, `closed by ${event}`);
  }

  // Near the bottom right corner the menu is pulled in to stay 4 px inside the window.
  const placed = await app.executeSync(`
    const fe = window.appController.fileExplorer;
    fe.showContextMenu(window.innerWidth - 1, window.innerHeight - 1);
    const r = fe.ctxMenu.getBoundingClientRect();
    const out = { right: window.innerWidth - r.right, bottom: window.innerHeight - r.bottom };
    fe.hideContextMenu();
    return out;
  `);
  assert.equal(Math.round(placed.right), 4);
  assert.equal(Math.round(placed.bottom), 4);
  assert.equal(await menuOpen(), false);
});

test('roots survive a restart in order, cleaned of stored repeats and empty entries', { skip }, async () => {
  const second = path.join(app.folders.work, 'second');
  fs.mkdirSync(second);
  await addFolderThroughDialog(second);
  await settle(async () => (await tree()).includes('> second'), 'the second root');
  // A stored list with a repeat and an empty entry, as an older page may have left it.
  const missingRoot = path.join(app.folders.work, 'gone');
  await app.executeSync('localStorage.setItem(arguments[0], arguments[1])',
    [ROOTS_KEY, JSON.stringify([project, '', second, project, missingRoot])]);

  await app.restart();
  await recordConsole(app);
  await settle(async () => (await rootPaths()).length === 3, 'the restored roots');
  assert.deepEqual(await rootPaths(), [['true', project], ['true', second], ['true', missingRoot]]);
  assert.deepEqual(await tree(), ['> proj', '> second', '> gone'], 'restored collapsed');
  assert.equal(await storedRoots(), JSON.stringify([project, second, missingRoot]));

  // A root whose folder is gone keeps its row and shows no entries.
  await clickRow('gone');
  await settle(async () => (await pageLog(app)).some((l) => l.startsWith('error: Failed to load subdirectory')),
    'the failed read');
  assert.deepEqual(await tree(), ['> proj', '> second', 'v gone']);
});

test('Remove Project in the root menu removes the root with its tree; clearing removes all', { skip }, async () => {
  await clickRow('proj');
  await settle(async () => (await tree()).includes('  f alpha.txt'), 'the project listing');
  await rightClickRow('proj');
  await settle(menuOpen, 'the project menu');
  await app.click('#ctx-remove-project');
  await settle(async () => !(await tree()).includes('v proj'), 'the root removed');
  assert.deepEqual(await tree(), ['> second', 'v gone']);
  assert.equal(await menuOpen(), false);
  const stored = JSON.parse(await storedRoots());
  assert.deepEqual(stored, [path.join(app.folders.work, 'second'), path.join(app.folders.work, 'gone')]);

  await app.executeSync('window.appController.fileExplorer.clearAllRoots()');
  assert.deepEqual(await tree(), []);
  assert.equal(await app.executeSync("return document.getElementById('folder-tree').children.length"), 0);
  assert.equal(await storedRoots(), '[]');

  const log = (await pageLog(app)).filter((l) => !l.startsWith('error: Failed to load subdirectory'));
  assert.deepEqual(log, []);
});
