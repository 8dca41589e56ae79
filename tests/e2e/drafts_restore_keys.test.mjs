// The restore question in the real native box, answered with real keys: Enter restores, Escape
// restores nothing now and keeps the drafts for the next start, only Cancel discards them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { launch, makeFolders, missingTools, waitFor, ensureDisplay } from './harness.mjs';

const missing = missingTools();
if (spawnSync('sh', ['-c', 'command -v xdotool']).status !== 0) missing.push('xdotool');
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;

const DRAFT = '{"id":"tab-1","name":"notes.txt","path":"","content":"work of the run before","ts":1}';

async function xdotool(...args) {
  const display = await ensureDisplay();
  const run = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  return { ok: run.status === 0, out: run.stdout.trim(), err: run.stderr };
}

/** Starts on a folder holding a draft of a run that did not end in order, with real dialogs. */
async function startAfterCrash(folders) {
  const dir = path.join(folders.dataHome, 'com.vellumax.editor', 'drafts');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'tab-1.json'), DRAFT);
  const app = await launch({ folders, env: { VELLUMAX_TEST_DIALOG_DIR: '' } });
  return { app, dir };
}

async function answerBox(app, keys) {
  // The box carries the product name as its title; the main window has a longer one.
  const box = await waitFor(async () => {
    const found = await xdotool('search', '--onlyvisible', '--pid', String(app.pid), '--name', 'Vellumax');
    if (!found.ok) return false;
    for (const id of found.out.split('\n')) {
      if ((await xdotool('getwindowname', id)).out === 'Vellumax (Beta)') return id;
    }
    return false;
  }, { message: 'the restore question', timeout: 20000 });
  const focused = await xdotool('windowfocus', '--sync', box);
  assert.ok(focused.ok, focused.err);
  for (const key of keys) {
    const pressed = await xdotool('key', '--clearmodifiers', key);
    assert.ok(pressed.ok, pressed.err);
  }
}

const tabTexts = (app) => app.executeSync('return window.tabStore.getState().tabs.map((t) => t.editor.getValue())');
const decided = (app) => waitFor(
  () => app.executeSync('return window.appController.draftsHeld === false'), { message: 'the answer taken' });

test('the restore question answered with Enter, Escape and Cancel', { skip }, async () => {
  const cases = [
    { name: 'Enter restores', keys: ['Return'], tabs: ['work of the run before'], kept: true },
    { name: 'Escape restores nothing and keeps the drafts', keys: ['Escape'], tabs: [], kept: true, askedAgain: true },
    { name: 'Cancel discards', keys: ['alt+c'], tabs: [], kept: false },
  ];
  for (const c of cases) {
    const folders = makeFolders();
    const { app, dir } = await startAfterCrash(folders);
    try {
      await answerBox(app, c.keys);
      await decided(app);
      await waitFor(async () => JSON.stringify(await tabTexts(app)) === JSON.stringify(c.tabs),
        { message: `${c.name}: tabs` });
      const left = fs.readdirSync(dir);
      assert.equal(left.some((name) => fs.readFileSync(path.join(dir, name), 'utf8').includes('work of the run before')),
        c.kept, `${c.name}: the draft's text on disk`);
      if (c.askedAgain) {
        // An orderly quit now must not make the next start drop the kept drafts.
        await app.evaluate('await window.appController.handleQuitRequest();').catch(() => {});
        assert.equal(await app.waitForExit(), 0);
        const again = await launch({ folders });
        try {
          again.answerDialog('confirm', true);
          await decided(again);
          assert.deepEqual(again.dialogRequests().filter((r) => r.kind === 'confirm').map((r) => r.options),
            [{ message: 'Restored unsaved changes from previous session.', okDefault: true }]);
          assert.deepEqual(await tabTexts(again), ['work of the run before'], `${c.name}: restored next time`);
        } finally {
          await again.dispose();
        }
      }
    } finally {
      await app.dispose();
    }
  }
});
