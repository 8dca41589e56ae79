// A long streamed answer against the stand-in codex tool: written once per animation frame at
// most, in order, nothing lost, the caret after it, and frames keep coming while it streams.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, makeFolders, missingTools, waitFor, REPO_ROOT } from './harness.mjs';
import { disposeApp, recordConsole, pageLog } from './page_support.mjs';

const missing = missingTools();
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;

let app;
let toolDir;

before(async () => {
  if (skip) return;
  const folders = makeFolders();
  toolDir = path.join(folders.work, 'tool');
  fs.mkdirSync(toolDir, { recursive: true });
  fs.writeFileSync(path.join(toolDir, 'mode'), 'answer');
  app = await launch({
    folders,
    env: {
      CODEX_BIN: path.join(REPO_ROOT, 'tests', 'e2e', 'tools', 'codex'),
      CODEX_HOME: path.join(folders.work, 'codex-home'),
      FAKE_CODEX_DIR: toolDir,
      // Xvfb has no GPU: without this WebKit draws no frames at all, as a hidden window would not.
      WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    },
  });
  await recordConsole(app);
});
after(async () => {
  await disposeApp(app);
});

test('a streamed answer of many lines lands whole, in order, at most one write per frame', { skip }, async () => {
  const lines = Array.from({ length: 4000 }, (_, i) => `answer line ${i} with some words in it`);
  fs.writeFileSync(path.join(toolDir, 'answer'), `${lines.join('\n')}\n`);
  await app.evaluate('await window.appController.createNewFile();');
  await app.executeSync(`
    const editor = window.tabStore.getActiveTab().editor;
    editor.setValue('Hello TAIL');
    editor.setPosition(editor.getModel().getPositionAt(6));
    window.__writes = 0;
    window.__frames = 0;
    window.__running = true;
    window.__started = performance.now();
    editor.onDidChangeModelContent(() => { window.__writes += 1; });
    const tick = () => { window.__frames += 1; if (window.__running) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    window.__aiDone = editor.getAction('codex.runOnSelection').run();
  `);
  await waitFor(() => app.executeSync("return !!document.querySelector('.ai-instruction-text')"), { message: 'modal' });
  await app.executeSync(`
    document.querySelector('.ai-instruction-text').value = 'Write lines';
    document.querySelector('.ai-instruction-run').click();
  `);
  await waitFor(() => app.executeSync("return !document.querySelector('.ai-instruction-text') && document.querySelectorAll('.ai-status-box').length === 0"),
    { message: 'the run ended', timeout: 60000 });
  const s = await app.executeSync(`
    window.__running = false;
    const editor = window.tabStore.getActiveTab().editor;
    return { text: editor.getValue(), caret: editor.getModel().getOffsetAt(editor.getPosition()),
      writes: window.__writes, frames: window.__frames, elapsed: performance.now() - window.__started };`);
  const answer = lines.join('\n');
  assert.equal(s.text, `Hello ${answer}TAIL`, 'every line, in order, at the caret');
  assert.equal(s.caret, 6 + answer.length, 'the caret stands after the answer');
  // One write per frame at most, one more at the end (the final line feed taken away), and one
  // for each 100 ms that no frame came (text never waits longer than that for a frame).
  const waits = Math.ceil(s.elapsed / 100);
  assert.ok(s.writes <= s.frames + waits + 2, `${s.writes} writes in ${s.frames} frames and ${waits} waits`);
  assert.deepEqual((await pageLog(app)).filter((line) => !line.startsWith('warn')), []);
});
