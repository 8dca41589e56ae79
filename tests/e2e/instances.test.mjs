// Two launches of the application for the same user: with a session bus the second one hands
// over to the first and ends; without one both run, and neither touches the other's drafts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawn, spawnSync } from 'node:child_process';
import { launch, runDirect, makeFolders, missingTools, waitFor } from './harness.mjs';

const missing = missingTools();
if (spawnSync('sh', ['-c', 'command -v dbus-daemon']).status !== 0) missing.push('dbus-daemon');
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const appDir = (app) => path.join(app.folders.dataHome, 'com.vellumax.editor');
const examined = (app) => waitFor(
  () => app.executeSync('return window.appController && window.appController.draftsHeld === false'),
  { message: 'the drafts folder examined' });

/** Every draft's text, per drafts folder of the user. */
function draftsByFolder(app) {
  const out = {};
  for (const folder of fs.readdirSync(appDir(app)).filter((name) => name.startsWith('drafts')).sort()) {
    const full = path.join(appDir(app), folder);
    if (!fs.statSync(full).isDirectory()) continue;
    out[folder] = fs.readdirSync(full).sort()
      .map((name) => JSON.parse(fs.readFileSync(path.join(full, name), 'utf8')).content);
  }
  return out;
}

async function typeInNewTab(app, text) {
  await app.evaluate('await window.createNewFile();');
  await app.executeSync('window.tabStore.getActiveTab().editor.focus();');
  await app.typeText(text);
  await sleep(600);
}

/** A private session bus; ends with the test. */
async function startBus(t) {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  t.after(() => daemon.kill());
  let text = '';
  daemon.stdout.on('data', (chunk) => { text += chunk; });
  return waitFor(() => text.includes('\n') && text.trim(), { message: 'the session bus' });
}

test('with a session bus a second launch hands over to the running window and exits 0', { skip }, async (t) => {
  const bus = await startBus(t);
  const env = { DBUS_SESSION_BUS_ADDRESS: bus };
  const first = await launch({ env });
  try {
    await examined(first);
    await typeInNewTab(first, 'live work');
    await waitFor(() => draftsByFolder(first).drafts?.length === 1, { message: 'the draft of the first' });

    const second = await runDirect({ folders: first.folders, env, timeout: 30000 });
    assert.equal(second.signal, null, second.stderr);
    assert.equal(second.code, 0, second.stderr);
    assert.equal(first.isRunning(), true);
    assert.deepEqual(draftsByFolder(first), { drafts: ['live work'] }, 'the second made no folder and touched nothing');
    assert.equal(await first.executeSync('return window.tabStore.getState().tabs.length'), 1);
  } finally {
    await first.dispose();
  }
});

test('without a session bus two instances never offer, remove or overwrite each other\'s drafts', { skip }, async () => {
  const first = await launch();
  let second;
  try {
    await examined(first);
    await typeInNewTab(first, 'work of the first');
    await waitFor(() => draftsByFolder(first).drafts?.length === 1, { message: 'the draft of the first' });

    // The same user's data folder; the harness keeps each process's own records apart.
    second = await launch({ folders: { ...makeFolders(), dataHome: first.folders.dataHome } });
    await examined(second);
    assert.equal(await second.invoke('drafts_dir'), path.join(appDir(first), 'drafts-2'));
    assert.deepEqual(second.dialogRequests().filter((r) => r.kind === 'confirm'), [], 'the second offers nothing');
    // The same tab id in both: each draft stays in its own folder.
    await typeInNewTab(second, 'work of the second');
    await waitFor(() => draftsByFolder(first)['drafts-2']?.length === 1, { message: 'the draft of the second' });
    assert.deepEqual(draftsByFolder(first), { drafts: ['work of the first'], 'drafts-2': ['work of the second'] });

    // The second quits with Don't Save: only its own folder is emptied.
    second.executeSync('window.appController.handleQuitRequest();');
    await waitFor(() => second.executeSync("return !!document.querySelector('.modal-overlay.show')"),
      { message: 'the quit question' });
    await second.executeSync("document.querySelector('.modal-overlay.show button[data-choice=\"discard\"]').click();");
    assert.equal(await second.waitForExit(), 0);
    assert.deepEqual(draftsByFolder(first), { drafts: ['work of the first'], 'drafts-2': [] });

    // The first then crashes: its next start offers its work back.
    assert.equal(await first.kill(), 137);
    first.answerDialog('confirm', true);
    await first.restart();
    await examined(first);
    assert.equal(first.dialogRequests().filter((r) => r.kind === 'confirm').length, 1);
    assert.deepEqual(await first.executeSync('return window.tabStore.getState().tabs.map((t) => t.editor.getValue())'),
      ['work of the first']);
  } finally {
    await second?.dispose();
    await first.dispose();
  }
});
