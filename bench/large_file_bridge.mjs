// read_file and write_file of large files through the real window, beside the plainest way to
// get the same bytes into the page: a fetch through the page's own scheme and a TextDecoder.
// Prints times and ratios (nothing is asserted), and the longest gap between the page's tasks
// seen during each call (a measure of how long the page's main thread was held).
//   VELLUMAX_BIN=$PWD/build/bin/vellumax node bench/large_file_bridge.mjs      (SIZES=1,16,64,256)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from '../tests/e2e/harness.mjs';

const sizes = (process.env.SIZES ?? '1,16,64,256').split(',').map(Number);
const serveDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumax-bench-'));
const app = await launch({ env: { VELLUMAX_TEST_SERVE_DIR: serveDir } });
await app.cmd('POST', '/timeouts', { script: 30 * 60 * 1000 });
const line = 'The quick brown fox \u2014 jumps over the lazy dog \u2026 caf\u00e9 na\u00efve 0123456789\r\n';

try {
  console.log('size    reference(fetch+decode)  read_file        write_file       longest page task: read / write');
  for (const mb of sizes) {
    const name = `doc-${mb}.txt`;
    const file = path.join(serveDir, name);
    const unit = Buffer.from(line, 'utf8');
    const copies = Math.ceil((mb * 1024 * 1024) / unit.length);
    fs.writeFileSync(file, Buffer.concat(Array(copies).fill(unit)).subarray(0, mb * 1024 * 1024 - (mb * 1024 * 1024) % unit.length));
    const runs = mb >= 256 ? 1 : 3;
    const result = await app.evaluate(`const [name, file, out, runs] = arguments;
      const shell = window.vellumaxShell;
      // The longest time between two turns of the page's task loop while 'work' runs.
      async function watched(work) {
        // A timer (not a message loop, which would starve the page's loading) ticks meanwhile.
        let longest = 0; let last = performance.now(); let on = true;
        const tick = () => {
          const now = performance.now(); longest = Math.max(longest, now - last); last = now;
          if (on) setTimeout(tick, 0);
        };
        setTimeout(tick, 0);
        const start = performance.now();
        const value = await work();
        const took = performance.now() - start;
        on = false;
        return { took, longest, value };
      }
      let best = { ref: Infinity, read: Infinity, write: Infinity, readTask: 0, writeTask: 0 };
      let same = true;
      for (let run = 0; run < runs; run += 1) {
        const ref = await watched(async () => {
          const response = await fetch('vellumax://localhost/.test-files/' + name);
          return new TextDecoder('utf-8', { ignoreBOM: true }).decode(await response.arrayBuffer());
        });
        const read = await watched(() => shell.invoke('read_file', { path: file }));
        same = same && read.value === ref.value;
        const write = await watched(() => shell.invoke('write_file', { path: out, content: read.value }));
        best.ref = Math.min(best.ref, ref.took);
        if (read.took < best.read) { best.read = read.took; best.readTask = read.longest; }
        if (write.took < best.write) { best.write = write.took; best.writeTask = write.longest; }
      }
      return { ...best, same };`, [name, file, path.join(serveDir, `out-${mb}.txt`), runs]);
    const written = fs.readFileSync(path.join(serveDir, `out-${mb}.txt`)).equals(fs.readFileSync(file));
    const f = (ms) => `${ms.toFixed(0).padStart(6)} ms`;
    console.log(`${String(mb).padStart(4)} MB ${f(result.ref)}               ` +
      `${f(result.read)} x${(result.read / result.ref).toFixed(2)}  ${f(result.write)} x${(result.write / result.ref).toFixed(2)}  ` +
      `${result.readTask.toFixed(0)} / ${result.writeTask.toFixed(0)} ms` +
      `${result.same && written ? '' : '  (TEXT DIFFERS)'}`);
    for (const leftover of [file, path.join(serveDir, `out-${mb}.txt`)]) fs.rmSync(leftover, { force: true });
  }
  console.log('targets: read_file <= x1.5 and write_file <= x2 of the reference at 64 MB');
} finally {
  await app.dispose();
  fs.rmSync(serveDir, { recursive: true, force: true });
}
