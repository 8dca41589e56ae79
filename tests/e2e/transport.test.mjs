// The bridge under load and at its edges: large texts both ways (through the page's own scheme),
// the order of calls, the guard of the scheme's endpoints, and calls that must all settle.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { REPO_ROOT, launch, missingTools } from './harness.mjs';

const missing = missingTools();
const skip = missing.length > 0 ? `missing: ${missing.join(', ')}` : false;

// Text whose bytes are known: non-ASCII of every UTF-8 length, CR LF and lone CR, NUL.
const LINE = 'caf\u00e9 \u2014 \u65e5\u672c \u{1F600} tab\there\r\nlone CR\rNUL\u0000end\n';

// The file's bytes and the text they read as: a BOM (kept as U+FEFF) and ill-formed sequences
// (each maximal ill-formed subpart one U+FFFD) around `repeat` copies of LINE.
function fixture(repeat) {
  const body = LINE.repeat(repeat);
  const bytes = Buffer.concat([
    Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(body, 'utf8'),
    Buffer.from([0x61, 0xff, 0x62]), // a FF b
    Buffer.from([0xe2, 0x82, 0x41]), // a cut-off three-byte sequence, then A
    Buffer.from([0xf0, 0x9f, 0x98]), // a cut-off four-byte sequence at the end
  ]);
  const text = '\ufeff' + body + 'a\ufffdb' + '\ufffdA' + '\ufffd';
  const written = Buffer.concat([
    Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(body, 'utf8'),
    Buffer.from('a\ufffdb\ufffdA\ufffd', 'utf8'),
  ]);
  return { bytes, text, written };
}

describe('bridge transport', { skip }, () => {
  let app;
  let work;
  let toolDir;
  before(async () => {
    toolDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumax-codex-'));
    fs.writeFileSync(path.join(toolDir, 'answer'), 'answer\n');
    app = await launch({
      env: { CODEX_BIN: path.join(REPO_ROOT, 'tests', 'e2e', 'tools', 'codex'), FAKE_CODEX_DIR: toolDir },
    });
    work = app.folders.work;
  });
  after(async () => {
    await app?.dispose();
    if (toolDir) fs.rmSync(toolDir, { recursive: true, force: true });
  });

  for (const [label, repeat] of [['small', 3], ['large (several upload parts)', 60000]]) {
    test(`a ${label} file reads and writes back byte for byte`, async () => {
      const { bytes, text, written } = fixture(repeat);
      const source = path.join(work, `source-${repeat}.txt`);
      const copy = path.join(work, `copy-${repeat}.txt`);
      fs.writeFileSync(source, bytes);
      const result = await app.evaluate(`const [source, copy, expected] = arguments;
        const read = await window.vellumaxShell.invoke('read_file', { path: source });
        let firstDifference = -1;
        for (let i = 0; i < Math.max(read.length, expected.length); i += 1) {
          if (read.charCodeAt(i) !== expected.charCodeAt(i)) { firstDifference = i; break; }
        }
        await window.vellumaxShell.invoke('write_file', { path: copy, content: read });
        return { length: read.length, firstDifference };`, [source, copy, text]);
      assert.deepEqual(result, { length: text.length, firstDifference: -1 });
      assert.ok(fs.readFileSync(copy).equals(written), 'the written bytes differ');
    });
  }

  test('a surrogate pair where an upload part ends is written whole', async () => {
    // ASCII, then an emoji whose two halves straddle the end of a part (parts are 2^18 units).
    for (const before of [2 ** 18 - 1, 2 ** 20 - 1]) {
      const target = path.join(work, `pair-${before}.txt`);
      await app.evaluate(`const [target, before] = arguments;
        await window.vellumaxShell.invoke('write_file',
          { path: target, content: 'x'.repeat(before) + '\\u{1F600}' + 'tail' });`, [target, before]);
      const bytes = fs.readFileSync(target);
      assert.equal(bytes.length, before + 4 + 4, `emoji after ${before} units`);
      assert.equal(bytes.subarray(before).toString('utf8'), '\u{1F600}tail');
    }
  });

  test('a content given in pieces is written as their concatenation, pairs across pieces whole', async () => {
    const cases = [
      // small pieces, a pair split between two of them, an empty piece
      ['few', ['ab\uD83D', '\uDE00cd', '', 'caf\u00e9\r\n']],
      // pieces larger than an upload part, a pair across a piece border and a part border
      ['large', ['x'.repeat(2 ** 18 - 1) + '\uD83D', '\uDE00' + 'y'.repeat(2 ** 18 + 5), '\u{1F601}end']],
      // a lone half at the very end stays lone (U+FFFD, as a single string writes it)
      ['lone', ['a', 'b\uD83D']],
    ];
    for (const [label, pieces] of cases) {
      const target = path.join(work, `pieces-${label}.txt`);
      await app.evaluate(`const [target, pieces] = arguments;
        await window.vellumaxShell.invoke('write_file', { path: target, content: pieces });`, [target, pieces]);
      assert.ok(fs.readFileSync(target).equals(Buffer.from(pieces.join(''), 'utf8')), label);
    }
  });

  test('errors of read_file and write_file keep their texts on every path', async () => {
    const missingFile = path.join(work, 'missing', 'a.txt');
    const result = await app.evaluate(`const [file] = arguments;
      const outcome = (promise) => promise.then((v) => ['resolved', v], (e) => ['rejected', e]);
      return [
        await outcome(window.vellumaxShell.invoke('read_file', { path: file })),
        await outcome(window.vellumaxShell.invoke('write_file', { path: file, content: 'small' })),
        await outcome(window.vellumaxShell.invoke('write_file', { path: file, content: 'x'.repeat(200000) })),
      ];`, [missingFile]);
    const notFound = ['rejected', 'No such file or directory (os error 2)'];
    assert.deepEqual(result, [notFound, notFound, notFound]);
  });

  test('calls keep their order: a read sees the write made just before it', async () => {
    const target = path.join(work, 'order.txt');
    fs.writeFileSync(target, 'old');
    const result = await app.evaluate(`const [target] = arguments;
      const shell = window.vellumaxShell;
      const large = 'L'.repeat(300000);
      // Neither call is awaited before the next is made.
      const calls = [
        shell.invoke('write_file', { path: target, content: large }),
        shell.invoke('read_file', { path: target }),
        shell.invoke('write_file', { path: target, content: 'small' }),
        shell.invoke('read_file', { path: target }),
      ];
      const [, first, , second] = await Promise.all(calls);
      return [first === large, second];`, [target]);
    assert.deepEqual(result, [true, 'small']);
  });

  test('a listen made just before a run hears the run\u2019s first line', async () => {
    const lines = await app.evaluate(`const shell = window.vellumaxShell;
      const heard = [];
      const stop = shell.listen('codex-stream', (event) => heard.push(event.payload.data));
      await shell.invoke('codex_exec_stream', { prompt: 'p', runId: 'order-run', config: {} });
      (await stop)();
      return heard;`);
    assert.equal(lines[0], '[2026-01-01T00:00:00] OpenAI Codex (stand-in)\n');
  }, { timeout: 60000 });

  test('every call settles, every rejection is a text, and names compare whole', async () => {
    const result = await app.evaluate(`const shell = window.vellumaxShell;
      const settle = (make) => {
        let promise;
        try { promise = make(); } catch (error) { return Promise.resolve(['threw', String(error)]); }
        const timeout = new Promise((resolve) => setTimeout(() => resolve(['pending']), 5000));
        return Promise.race([promise.then((v) => ['resolved', v], (e) => ['rejected', typeof e, e]),
          timeout]);
      };
      return [
        await settle(() => shell.invoke('quit_app\\u0000')),
        await settle(() => shell.invoke(5)),
        await settle(() => shell.invoke('read_file', { path: () => 1 })),
        await settle(() => shell.invoke('read_file', { path: Symbol('p') })),
        await settle(() => shell.invoke('read_file', { path: 1n })),
        await settle(() => shell.invoke('create_new_file', { extra() {} })),
        await settle(() => shell.invoke('read_file', new Uint8Array([1, 2]))),
        await settle(() => shell.invoke('create_new_file', new Uint8Array([1, 2]))),
      ];`);
    const missingPath = 'invalid args `path` for command `read_file`: command read_file missing required key path';
    assert.deepEqual(result[0], ['rejected', 'string', 'Command quit_app\u0000 not found']);
    assert.deepEqual(result[1], ['rejected', 'string', 'invoke needs a command name']);
    assert.deepEqual(result[2], ['rejected', 'string', missingPath]);
    assert.deepEqual(result[3], ['rejected', 'string', missingPath]);
    assert.equal(result[4][0], 'rejected');
    assert.equal(result[4][1], 'string');
    assert.equal(result[5][0], 'resolved');
    // A byte payload: commands with page arguments refuse it, the others run.
    assert.deepEqual(result[6], ['rejected', 'string', 'invalid args `path` for command `read_file`: ' +
      'command read_file expected a value for key path but the IPC call used a bytes payload']);
    assert.equal(result[7][0], 'resolved');
    assert.ok(await app.isRunning(), 'a name cut at U+0000 quit the application');
  });

  test('the scheme endpoints answer only the bridge', async () => {
    const statuses = await app.evaluate(`
      const name = 'ab'.repeat(16);
      const status = (url, init) => fetch(url, init).then((r) => r.status, (e) => 'failed: ' + e);
      return [
        await status('vellumax://localhost/.transfer/' + name),
        await status('vellumax://localhost/.transfer/' + name, { headers: { 'X-Vellumax-Token': 'guess' } }),
        await status('vellumax://localhost/.upload/' + name + '/0', { method: 'POST', body: 'x' }),
      ];`);
    assert.deepEqual(statuses, [403, 403, 403]);
  });
});
