// A tool that writes without pause must not freeze the window: calls, a cancel and repaints go on
// while its lines stream to the page, none lost or out of order.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, makeFolders, missingTools, waitFor, REPO_ROOT } from './harness.mjs';
import { disposeApp } from './page_support.mjs';

const missing = missingTools();
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;

let app;
let toolDir;
let work;

before(async () => {
  if (skip) return;
  const folders = makeFolders();
  work = folders.work;
  toolDir = path.join(work, 'tool');
  fs.mkdirSync(toolDir, { recursive: true });
  fs.writeFileSync(path.join(toolDir, 'mode'), 'flood');
  fs.writeFileSync(path.join(toolDir, 'answer'), '');
  app = await launch({
    folders,
    env: {
      CODEX_BIN: path.join(REPO_ROOT, 'tests', 'e2e', 'tools', 'codex'),
      CODEX_HOME: path.join(work, 'codex-home'),
      FAKE_CODEX_DIR: toolDir,
      // Under Xvfb (no GPU) the DMA-BUF renderer draws no frame at all, even at rest: without it
      // the page's frames can be counted.
      WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    },
  });
});
after(async () => {
  await disposeApp(app);
});

function running(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) Z/.test(stat);
  } catch {
    return false;
  }
}

test('during a flood a read and a cancel are answered, the window repaints, no line is lost', { skip, timeout: 180000 }, async () => {
  const file = path.join(work, 'note.txt');
  fs.writeFileSync(file, 'kept ünïcode\r\n');
  // Each wait is bounded, so a frozen bridge gives 'timeout' instead of hanging the test.
  const result = await app.evaluate(`
    const shell = window.vellumaxShell;
    const within = (promise, ms) =>
      Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve('timeout'), ms))]);
    const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    // A killed tool may leave its last line half written: only that one may break the count.
    const seen = { events: 0, last: 0, breaks: [], complete: null, eventsAtComplete: -1 };
    let frames = 0;
    let animating = true;
    const frame = () => { frames += 1; if (animating) requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    const stopStream = await shell.listen('codex-stream', (event) => {
      const p = event.payload;
      if (p.runId !== 'flood') return;
      seen.events += 1;
      const n = Number(p.data);
      if (Number.isInteger(n) && n > 0) {
        if (n !== seen.last + 1 && seen.breaks.length < 10) seen.breaks.push(seen.events);
        if (n === seen.last + 1) seen.last = n;
      }
    });
    const stopComplete = await shell.listen('codex-complete', (event) => {
      if (event.payload.runId !== 'flood') return;
      seen.complete = { ok: event.payload.ok, errorLength: (event.payload.error ?? '').length };
      seen.eventsAtComplete = seen.events;
    });
    const run = shell.invoke('codex_exec_stream', { prompt: 'flood', runId: 'flood', config: {} })
      .then(() => ({ resolved: true }),
            (error) => ({ error, completeBefore: seen.complete !== null, eventsAtReply: seen.events }));
    for (let i = 0; i < 600 && seen.last < 50000; i += 1) await pause(50);
    const flowing = seen.last;

    const framesBefore = frames;
    const read = await within(shell.invoke('read_file', { path: arguments[0] }), 10000);
    await pause(500);
    const repainted = frames - framesBefore;
    const linesBeforeCancel = seen.last;
    const cancel = await within(shell.invoke('codex_cancel', { runId: 'flood' }).then(
      (value) => ({ value }), (error) => ({ error })), 10000);
    const reply = await within(run, 60000);
    animating = false;
    await stopStream();
    await stopComplete();
    return { flowing, read, repainted, linesBeforeCancel, cancel, reply, seen };
  `, [file]);

  assert.ok(result.flowing >= 50000, `the lines flow: ${result.flowing}`);
  assert.equal(result.read, 'kept ünïcode\r\n');
  assert.ok(result.repainted > 0, 'the window repainted during the flood');
  assert.deepEqual(result.cancel, { value: null });
  assert.deepEqual(result.reply.error, 'Command failed: codex exec failed');
  assert.ok(result.reply.completeBefore, 'the completion event came before the reply');
  assert.equal(result.seen.complete.ok, false);
  assert.equal(result.reply.eventsAtReply, result.seen.eventsAtComplete,
    'no stream event after the completion event');
  assert.ok(result.seen.breaks.length === 0 ||
    (result.seen.breaks.length === 1 && result.seen.breaks[0] === result.seen.events),
    `lines lost or out of order at events ${result.seen.breaks}`);
  assert.ok(result.seen.last >= result.linesBeforeCancel);
  assert.ok(result.seen.complete.errorLength > result.seen.last, 'the whole output is in the completion');

  const pid = Number(fs.readFileSync(path.join(toolDir, 'pid'), 'utf8'));
  assert.equal(running(pid), false, 'the tool is gone');
  // The window still answers.
  assert.equal(await app.invoke('read_file', { path: file }), 'kept ünïcode\r\n');
});
