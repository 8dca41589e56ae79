// The native menu bar in the real window: items reach the page as "menu-event", accelerators are
// real X key presses (xdotool), the other items are chosen from the keyboard (F10 and arrows), and
// the labels GTK shows are read from the dump the bar writes under VELLUMAX_TEST_MENU_DUMP.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { REPO_ROOT, ensureDisplay, launch, makeFolders, missingTools, waitFor } from './harness.mjs';

const german = (await import(path.join(REPO_ROOT, 'page/src/i18n/tables/de.js'))).default;
const english = (await import(path.join(REPO_ROOT, 'page/src/i18n/tables/en.js'))).default;

const missing = missingTools();
if (spawnSync('sh', ['-c', 'command -v xdotool']).status !== 0) missing.push('xdotool');

// How to reach each program item from the keyboard: F10 opens File; Right moves to the next
// menu; Down selects the next item (separators are skipped); Right opens a submenu at its first.
const MENUS = ['File', 'Edit', 'View', 'AI', 'Settings', 'Window'];
const ITEMS = [
  { id: 'new_file', menu: 'File', keys: ['Down'] },
  { id: 'open_file', menu: 'File', keys: ['Down', 'Down'] },
  { id: 'open_folder', menu: 'File', keys: ['Down', 'Down', 'Down'] },
  { id: 'save', menu: 'File', keys: ['Down', 'Down', 'Down', 'Down'] },
  { id: 'save_as', menu: 'File', keys: ['Down', 'Down', 'Down', 'Down', 'Down'] },
  { id: 'close_tab', menu: 'File', keys: ['Down', 'Down', 'Down', 'Down', 'Down', 'Down'] },
  { id: 'find', menu: 'Edit', keys: ['Down', 'Down', 'Down', 'Down', 'Down', 'Down'] },
  { id: 'replace', menu: 'Edit', keys: ['Down', 'Down', 'Down', 'Down', 'Down', 'Down', 'Down'] },
  { id: 'select_all_occurrences', menu: 'Edit', keys: Array(8).fill('Down') },
  { id: 'theme_light', menu: 'View', keys: ['Down', 'Right', 'Down'] },
  { id: 'theme_dark', menu: 'View', keys: ['Down', 'Right'] },
  { id: 'theme_load_custom', menu: 'View', keys: ['Down', 'Right', 'Down', 'Down'] },
  { id: 'ai_settings', menu: 'AI', keys: ['Down'] },
  { id: 'ai_manage_templates', menu: 'AI', keys: ['Down', 'Down'] },
  { id: 'language_uk', menu: 'Settings', keys: ['Down', 'Right', 'Down'] },
  { id: 'language_es', menu: 'Settings', keys: ['Down', 'Right', 'Down', 'Down'] },
  { id: 'language_fr', menu: 'Settings', keys: ['Down', 'Right', 'Down', 'Down', 'Down'] },
  { id: 'language_ja', menu: 'Settings', keys: ['Down', 'Right', 'Down', 'Down', 'Down', 'Down'] },
  { id: 'language_de', menu: 'Settings', keys: ['Down', 'Right', ...Array(5).fill('Down')] },
  { id: 'language_en', menu: 'Settings', keys: ['Down', 'Right'] },
  { id: 'reset_settings', menu: 'Settings', keys: ['Down', 'Down'] },
];
const QUIET = [
  { name: 'Undo', menu: 'Edit', keys: ['Down'] },
  { name: 'Redo', menu: 'Edit', keys: ['Down', 'Down'] },
  { name: 'Cut', menu: 'Edit', keys: ['Down', 'Down', 'Down'] },
  { name: 'Copy', menu: 'Edit', keys: ['Down', 'Down', 'Down', 'Down'] },
  { name: 'Paste', menu: 'Edit', keys: ['Down', 'Down', 'Down', 'Down', 'Down'] },
  { name: 'Show Window', menu: 'Window', keys: ['Down'] },
];

describe('native menu bar', { skip: missing.length ? `missing: ${missing.join(', ')}` : false }, () => {
  let app;
  let display;
  let windowId;
  const folders = makeFolders('vellumax-menu-e2e-');
  const dumpFile = path.join(folders.root, 'menu-dump.json');

  const xdotool = (...args) => {
    const run = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
    assert.equal(run.status, 0, `xdotool ${args.join(' ')}: ${run.stderr}`);
    return run.stdout.trim();
  };
  const press = (...keys) => xdotool('key', '--clearmodifiers', '--delay', '40', ...keys);
  const dump = () => JSON.parse(fs.readFileSync(dumpFile, 'utf8'));
  const events = () => app.events('menu-event');
  const visibleWindows = () => {
    const run = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(app.pid)],
      { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
    return run.status === 0 ? run.stdout.trim().split('\n') : [];
  };
  // F10 goes to the web view first and comes back to GTK later; the keys after it must wait for
  // the menu to be open (a popup window of its own), or the editor would take them.
  const choose = async ({ menu, keys }) => {
    await waitFor(() => visibleWindows().length === 1, { message: 'no menu open' });
    xdotool('windowfocus', '--sync', windowId);
    press('F10');
    await waitFor(() => visibleWindows().length > 1, { message: 'the menu opened by F10' });
    press(...Array(MENUS.indexOf(menu)).fill('Right'), ...keys, 'Return');
  };
  /** Takes the keyboard focus out of the page's editors and fields. */
  const blurPage = () => app.executeSync('document.activeElement && document.activeElement.blur()');
  /** Waits until the page has received `count` menu events; returns them all. */
  const eventsReach = (count, message) =>
    waitFor(async () => { const got = await events(); return got.length >= count && got; }, { message });
  // A labelled entry of the dumped bar, by its titles and label.
  const entryIn = (menus, ...labels) => {
    let entries = menus;
    let found;
    for (const label of labels) {
      found = entries.find((entry) => entry.label === label);
      assert.ok(found, `no entry "${label}" in ${JSON.stringify(entries.map((e) => e.label))}`);
      entries = found.entries ?? [];
    }
    return found;
  };
  const accelerators = (menus) => {
    const out = [];
    const walk = (entries, where) => entries.forEach((entry, index) => {
      out.push(`${where}/${index}:${entry.accel ?? ''}`);
      if (entry.entries) walk(entry.entries, `${where}/${index}`);
    });
    walk(menus, '');
    return out;
  };

  // Hidden tabs keep their editors laid out in hidden hosts: the shown one is outside them.
  const VISIBLE_EDITOR = `[...document.querySelectorAll('.monaco-editor')].find((e) => e.offsetParent !== null && !e.closest('.editor-host-hidden'))`;
  const editorText = () => app.executeSync(`const editor = ${VISIBLE_EDITOR};
    return editor ? editor.querySelector('.view-lines').textContent.replace(/\u00a0/g, ' ') : null;`);
  // The page may have a modal open from an earlier item; the keys must go to the editor.
  const focusEditor = () => app.executeSync(`${VISIBLE_EDITOR}.querySelector('textarea').focus();`);
  /** Ctrl+N; waits for its one event and for the new tab's editor to be the one shown. */
  const newTab = async () => {
    await app.executeSync(`document.querySelectorAll('.monaco-editor').forEach((e) => { e.dataset.e2eOld = '1'; });`);
    xdotool('windowfocus', '--sync', windowId);
    const count = (await events()).length;
    press('ctrl+n');
    const got = await eventsReach(count + 1, 'menu-event new_file');
    assert.deepEqual(got.slice(count), ['new_file']);
    await waitFor(() => app.executeSync(`const editor = ${VISIBLE_EDITOR}; return !!editor && !editor.dataset.e2eOld;`),
      { message: 'the editor of the new tab' });
    await focusEditor();
    return got.length;
  };

  before(async () => {
    display = await ensureDisplay();
    app = await launch({ folders, env: { VELLUMAX_TEST_MENU_DUMP: dumpFile } });
    // Dialogs the page opens for some items are answered as cancelled; confirmations declined.
    app.answerDialog('open', ...Array(20).fill(null));
    app.answerDialog('save', ...Array(20).fill(null));
    app.answerDialog('confirm', ...Array(10).fill(false));
    await app.recordEvents('menu-event');
    windowId = await waitFor(() => visibleWindows().pop(), { message: 'the window of the application' });
    // The page sends its English labels once it is up: the Theme submenu then ends in "…".
    await waitFor(() => fs.existsSync(dumpFile) &&
      entryIn(dump().menus, 'View', 'Theme').entries.at(-1).label === 'Load Custom…',
    { message: 'the bar rebuilt with the page labels' });
  });

  after(async () => {
    // The web process may still be writing its cache as it ends: retry the removal.
    if (app) await waitFor(async () => { await app.dispose(); return true; }, { message: 'the clean-up' });
  });

  test('the bar shows the page labels and the accelerators of the program', () => {
    const { menus } = dump();
    assert.deepEqual(menus.map((menu) => menu.label), ['File', 'Edit', 'View', 'AI', 'Settings', 'Window']);
    const cases = [
      { path: ['File', 'New File'], accel: '<Primary>n' },
      { path: ['File', 'Open File...'], accel: '<Primary>o' },
      { path: ['File', 'Open Folder...'], accel: undefined },
      { path: ['File', 'Save'], accel: '<Primary>s' },
      { path: ['File', 'Save As…'], accel: '<Primary><Shift>s' },
      { path: ['File', 'Close Tab'], accel: '<Primary>w' },
      { path: ['File', 'Quit Vellumax (Beta)'], accel: '<Primary>q' },
      { path: ['Edit', 'Undo'], accel: undefined },
      { path: ['Edit', 'Find'], accel: '<Primary>f' },
      { path: ['Edit', 'Replace'], accel: '<Primary>h' },
      { path: ['Edit', 'Select All Occurrences'], accel: '<Primary><Shift>l' },
      { path: ['View', 'Theme', 'Load Custom…'], accel: undefined },
      { path: ['AI', 'Reasoning Settings'], accel: undefined },
      { path: ['Settings', 'Language', '日本語'], accel: undefined },
      { path: ['Settings', 'Reset All Settings'], accel: undefined },
      { path: ['Window', 'Show Window'], accel: undefined },
    ];
    for (const { path: where, accel } of cases) {
      assert.equal(entryIn(menus, ...where).accel, accel, where.join(' > '));
    }
  });

  test('every program item reaches the page with its identifier, once', async () => {
    const before = (await events()).length;
    for (const [index, item] of ITEMS.entries()) {
      const generation = dump().generation;
      await choose(item);
      const got = await eventsReach(before + index + 1, `menu-event ${item.id}`);
      assert.equal(got.at(-1), item.id);
      if (item.id.startsWith('language_')) {
        // The page rebuilds the bar; wait for the new one before the next key press.
        await waitFor(() => dump().generation > generation, { message: `the bar after ${item.id}` });
      }
    }
    assert.deepEqual((await events()).slice(before), ITEMS.map((item) => item.id));
  });

  test('the standard edit items and Show Window send nothing', async () => {
    const before = (await events()).length;
    for (const item of QUIET) await choose(item);
    // Find goes out after them; events keep their order, so anything sent before it shows.
    await choose(ITEMS.find((item) => item.id === 'find'));
    const got = await eventsReach(before + 1, 'menu-event find');
    assert.deepEqual(got.slice(before), ['find']);
  });

  test('a language item relabels the bar; identifiers and accelerators stay', async () => {
    const englishBar = dump();
    const generation = englishBar.generation;
    await choose(ITEMS.find((item) => item.id === 'language_de'));
    await waitFor(() => dump().generation > generation && dump().menus[0].label === german['menu.file'],
      { message: 'the German bar' });
    const { menus } = dump();
    assert.deepEqual(menus.map((menu) => menu.label),
      ['menu.file', 'menu.edit', 'menu.view', 'menu.ai', 'menu.settings', 'menu.window'].map((key) => german[key]));
    const cases = [
      ['menu.file', 'menu.item.saveAs'],
      ['menu.edit', 'menu.item.undo'],
      ['menu.view', 'menu.theme', 'menu.item.theme.loadCustom'],
      ['menu.ai', 'menu.ai.manageTemplates'],
      ['menu.settings', 'menu.language', 'menu.item.lang.uk'],
      ['menu.settings', 'menu.item.resetSettings'],
      ['menu.window', 'menu.item.window.show'],
    ];
    for (const keys of cases) entryIn(menus, ...keys.map((key) => german[key]));
    assert.equal(entryIn(menus, german['menu.settings'], german['menu.language']).entries[1].label, 'Українська');
    assert.deepEqual(accelerators(menus), accelerators(englishBar.menus));

    // Items still carry their identifiers: the same keys choose the same item in German.
    const count = (await events()).length;
    await choose(ITEMS.find((item) => item.id === 'language_en'));
    assert.equal((await eventsReach(count + 1, 'menu-event language_en')).at(-1), 'language_en');
    await waitFor(() => dump().menus[0].label === english['menu.file'], { message: 'the English bar again' });
    assert.deepEqual(dump().menus, englishBar.menus);
  });

  test('a rejected rebuild leaves the bar; an empty map shows every key', async () => {
    const { generation, menus } = dump();
    const rejected = [
      { labels: ['Datei'], reason: 'invalid type: sequence, expected a map' },
      { labels: { 'menu.file': 'Datei', 'menu.edit': 7 }, reason: 'invalid type: integer `7`, expected a string' },
    ];
    for (const { labels, reason } of rejected) {
      const answer = await app.tryInvoke('rebuild_menu', { labels });
      assert.deepEqual(answer, { ok: false, error: `invalid args \`labels\` for command \`rebuild_menu\`: ${reason}` });
    }
    assert.equal(await app.invoke('rebuild_menu', { labels: {} }), null);
    await waitFor(() => dump().generation > generation, { message: 'the rebuilt bar' });
    // One bar came after the rejected calls: they installed none.
    assert.equal(dump().generation, generation + 1);
    const keys = dump().menus;
    assert.deepEqual(keys.map((menu) => menu.label),
      ['menu.file', 'menu.edit', 'menu.view', 'menu.ai', 'menu.settings', 'menu.window']);
    assert.equal(entryIn(keys, 'menu.view', 'menu.theme').entries.at(-1).label, 'menu.item.theme.loadCustom');
    assert.equal(entryIn(keys, 'menu.edit', 'menu.item.paste').accel, undefined);
    assert.deepEqual(accelerators(keys), accelerators(menus));

    const pageLabels = Object.fromEntries(Object.entries(english).filter(([key]) => key.startsWith('menu.')));
    assert.equal(await app.invoke('rebuild_menu', { labels: pageLabels }), null);
    await waitFor(() => dump().generation === generation + 2, { message: 'the English bar again' });
    assert.deepEqual(dump().menus, menus);
  });

  test('accelerators the page does not take arrive as menu events, once per press', async () => {
    // An open page modal takes every accelerator: the modals the items above opened are closed.
    await app.executeSync(`for (const selector of ['.ai-manager-cancel', '.ai-defaults-modal .actions .btn:not(.primary)',
      '.ai-instruction-cancel', '.modal-overlay.show [data-choice="cancel"]']) {
      document.querySelectorAll(selector).forEach((button) => button.click());
    }`);
    await waitFor(() => app.executeSync("return !document.querySelector('.ai-instruction-backdrop, .modal-overlay.show')"),
      { message: 'no page modal open' });
    const cases = [
      { keys: 'ctrl+n', id: 'new_file' },
      { keys: 'ctrl+o', id: 'open_file' },
      { keys: 'ctrl+h', id: 'replace' },
      { keys: 'ctrl+w', id: 'close_tab' },
      { keys: 'ctrl+n', id: 'new_file' },
    ];
    // Ctrl+H is also the editor component's own replace key: with an editor focused it stays
    // there. A new tab focuses its editor, so the focus is taken out before every press.
    const before = (await events()).length;
    for (const [index, { keys, id }] of cases.entries()) {
      await blurPage();
      xdotool('windowfocus', '--sync', windowId);
      press(keys);
      assert.equal((await eventsReach(before + index + 1, `menu-event ${id}`)).at(-1), id);
    }
    assert.deepEqual((await events()).slice(before), cases.map((c) => c.id));
  });

  test('Ctrl+S in the editor saves exactly once', async () => {
    const before = await newTab();
    const saves = () => app.dialogRequests().filter((r) => r.kind === 'save').length;
    const savesBefore = saves();
    press('ctrl+s');
    await waitFor(() => saves() > savesBefore, { message: 'the save dialog of the untitled tab' });
    press('ctrl+o');
    const got = await eventsReach(before + 1, 'menu-event open_file');
    // The page acts on the key, or on the menu event: never on both.
    assert.equal(got.at(-1), 'open_file');
    assert.ok(got.slice(before, -1).every((id) => id === 'save') && got.length - before <= 2,
      `events: ${JSON.stringify(got.slice(before))}`);
    assert.equal(saves(), savesBefore + 1);
  });

  test('Ctrl+Z in a focused editor undoes there and sends no menu event', async () => {
    const before = await newTab();
    xdotool('type', '--delay', '40', 'undo me');
    await waitFor(async () => (await editorText()).includes('undo me'), { message: 'the typed text' });
    press('ctrl+z');
    await waitFor(async () => !(await editorText()).includes('undo me'), { message: 'the text undone' });
    press('ctrl+o');
    const got = await eventsReach(before + 1, 'menu-event open_file');
    assert.deepEqual(got.slice(before), ['open_file']);
  });

  test('Quit is forwarded to the page, which decides (a changed tab keeps it open)', async () => {
    // The editor of the previous case holds no change after the undo; type again so it does.
    await focusEditor();
    xdotool('type', '--delay', '40', 'changed');
    await waitFor(async () => (await editorText()).includes('changed'), { message: 'the change' });
    const before = (await events()).length;
    press('ctrl+q');
    const got = await eventsReach(before + 1, 'menu-event quit_app');
    assert.deepEqual(got.slice(before), ['quit_app']);
    // The page asks about the changed tab instead of quitting.
    await waitFor(() => app.executeSync(
      "return [...document.querySelectorAll('.modal')].some((m) => m.offsetParent !== null)"),
    { message: 'the unsaved-changes question' });
    assert.ok(app.isRunning());
  });
});
