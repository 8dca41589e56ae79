// Shortcuts and menu accelerators on keyboard layouts that do not write Latin letters: real X key
// presses (xdotool) on a Ukrainian layout alone, and on the Ukrainian group of "us,ua".
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ensureDisplay, launch, missingTools, waitFor } from './harness.mjs';
import { activeTab, disposeApp, openPath } from './page_support.mjs';

const missing = missingTools();
for (const tool of ['xdotool', 'setxkbmap']) {
  if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) missing.push(tool);
}
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;

describe('keyboard layouts', { skip }, () => {
  let app;
  let display;
  let windowId;
  let originalLayout = 'us';

  const run = (command, ...args) => {
    const done = spawnSync(command, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
    assert.equal(done.status, 0, `${command} ${args.join(' ')}: ${done.stderr}`);
    return done.stdout.trim();
  };
  // xdotool presses a keysym on the key and in the group that have it: Cyrillic keysyms give the
  // Ukrainian group's keys.
  const press = (...keys) => {
    run('xdotool', 'windowfocus', '--sync', windowId);
    run('xdotool', 'key', '--clearmodifiers', '--delay', '60', ...keys);
  };
  const layout = (...args) => run('setxkbmap', ...args);
  const editorText = () => app.executeSync('return window.tabStore.getActiveTab().editor.getValue()');
  const openFile = async (name, text) => {
    const file = path.join(app.folders.work, name);
    fs.writeFileSync(file, text);
    await openPath(app, file, name);
    await app.executeSync(`const editor = window.tabStore.getActiveTab().editor;
      editor.setPosition({ lineNumber: 1, column: 1 }); editor.focus();`);
    return file;
  };

  before(async () => {
    display = await ensureDisplay();
    const query = spawnSync('setxkbmap', ['-query'], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
    originalLayout = /^layout:\s*(\S+)/m.exec(query.stdout ?? '')?.[1] ?? 'us';
    layout('ua');
    app = await launch();
    await app.recordEvents('menu-event');
    windowId = await waitFor(() => {
      const found = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(app.pid)],
        { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
      return found.status === 0 && found.stdout.trim().split('\n').pop();
    }, { message: 'the window of the application' });
  });
  after(async () => {
    await disposeApp(app);
    if (display) spawnSync('setxkbmap', [originalLayout], { env: { ...process.env, DISPLAY: display } });
  });

  test('on a Ukrainian layout alone Ctrl+S saves, Ctrl+/ comments and the menu accelerators work', async () => {
    layout('ua');
    const file = await openFile('ua.js', 'one();\ntwo();\n');
    // The key of "/" on a US keyboard writes "." here.
    press('ctrl+period');
    await waitFor(async () => (await editorText()) === '// one();\ntwo();\n', { message: 'the line commented' });
    press('ctrl+Ukrainian_i');
    await waitFor(() => fs.readFileSync(file, 'utf8') === '// one();\ntwo();\n', { message: 'the file saved' });
    assert.equal((await activeTab(app)).isDirty, false);
    press('ctrl+shift+Cyrillic_el');
    await waitFor(async () => (await editorText()) === 'two();\n', { message: 'Ctrl+Shift+K deleted the line' });

    // Ctrl+N is an accelerator of the menu only: it arrives as the menu event.
    const events = (await app.events('menu-event')).length;
    await app.executeSync('document.activeElement && document.activeElement.blur()');
    press('ctrl+Cyrillic_te');
    const got = await waitFor(async () => {
      const all = await app.events('menu-event');
      return all.length > events && all;
    }, { message: 'the menu event of Ctrl+N' });
    assert.deepEqual(got.slice(events), ['new_file']);
  });

  test('on the Ukrainian group of "us,ua" Ctrl+D, Ctrl+Shift+K and Ctrl+S act', async () => {
    layout('-layout', 'us,ua');
    const file = await openFile('usua.txt', 'word word\nsecond\nthird\n');
    press('ctrl+Cyrillic_ve', 'ctrl+Cyrillic_ve');
    await waitFor(() => app.executeSync('return window.tabStore.getActiveTab().editor.getSelections().length === 2'),
      { message: 'Ctrl+D selected both words' });
    await app.executeSync(`const editor = window.tabStore.getActiveTab().editor;
      editor.setPosition({ lineNumber: 2, column: 1 }); editor.focus();`);
    press('ctrl+shift+Cyrillic_el');
    await waitFor(async () => (await editorText()) === 'word word\nthird\n', { message: 'Ctrl+Shift+K deleted one line' });
    press('ctrl+Ukrainian_i');
    await waitFor(() => fs.readFileSync(file, 'utf8') === 'word word\nthird\n', { message: 'the file saved' });
    // The Latin group is read as it is.
    await app.executeSync(`const editor = window.tabStore.getActiveTab().editor;
      editor.setPosition({ lineNumber: 1, column: 1 }); editor.focus();`);
    press('ctrl+shift+k');
    await waitFor(async () => (await editorText()) === 'third\n', { message: 'Ctrl+Shift+K on the us group' });
  });
});
