// Typing in a large file through the real window: after each of 10 typing pauses the page writes
// the tab's draft. Prints the longest gap between the page's task-loop turns seen in each pause
// and over all of them (how long its main thread was held; target <= 50 ms) and how long each
// draft took to reach the disk. Watching starts once the opened file has settled. Nothing is
// asserted.
//   VELLUMAX_BIN=$PWD/build/bin/vellumax node bench/typing_large_file.mjs        (MB=50)
import fs from 'node:fs';
import path from 'node:path';
import { launch } from '../tests/e2e/harness.mjs';

const mb = Number(process.env.MB ?? 50);
const pauses = Number(process.env.PAUSES ?? 10);
const app = await launch();
await app.cmd('POST', '/timeouts', { script: 30 * 60 * 1000 });
const line = 'const value = compute(item, "caf\u00e9") + 42; // typing in a large file\n';
try {
  const file = path.join(app.folders.work, 'large.js');
  fs.writeFileSync(file, line.repeat(Math.ceil((mb * 1024 * 1024) / Buffer.byteLength(line))));
  const opened = Date.now();
  await app.evaluate('await window.appController.openFileByPath(arguments[0], "large.js");', [file]);
  console.log(`${mb} MB file open in ${Date.now() - opened} ms`);
  // The editor's own work on a new model (first layout and drawing) is not typing.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const drafts = path.join(app.folders.dataHome, 'com.vellumax.editor', 'drafts');
  // The page's task loop is watched by a timer for the whole run.
  await app.executeSync(`window.__gaps = []; let last = performance.now();
    const tick = () => { const now = performance.now(); window.__gaps.push([now - last, now]); last = now;
      if (window.__watch) setTimeout(tick, 0); };
    window.__watch = true; setTimeout(tick, 0);`);
  const written = [];
  const starts = [];
  for (let pause = 0; pause < pauses; pause += 1) {
    starts.push(await app.executeSync('return performance.now();'));
    const before = fs.existsSync(drafts) ? fs.readdirSync(drafts).map((n) => fs.statSync(path.join(drafts, n)).mtimeMs) : [];
    const typed = Date.now();
    await app.typeText('x');
    // The draft is written a short while after typing stops.
    for (;;) {
      const now = fs.existsSync(drafts) ? fs.readdirSync(drafts).map((n) => fs.statSync(path.join(drafts, n))) : [];
      if (now.some((st) => st.size > mb * 1024 * 1024 * 0.9 && !before.includes(st.mtimeMs))) break;
      if (Date.now() - typed > 120000) throw new Error('no draft was written');
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    written.push(Date.now() - typed);
  }
  const marks = await app.executeSync('window.__watch = false; return window.__gaps;');
  const perPause = starts.map((start, index) => {
    const end = starts[index + 1] ?? Infinity;
    return Math.max(0, ...marks.filter(([, at]) => at >= start && at < end).map(([gap]) => gap));
  });
  console.log(`longest page task per pause (ms): ${perPause.map((g) => g.toFixed(0)).join(' ')}`);
  const gaps = marks.map(([gap]) => gap).sort((a, b) => b - a);
  console.log(`draft on disk after typing (ms): ${written.join(' ')}`);
  console.log(`longest page tasks (ms): ${gaps.slice(0, 5).map((g) => g.toFixed(0)).join(' ')} ` +
    `(target: none above 50; ${gaps.filter((g) => g > 50).length} above)`);
} finally {
  await app.dispose();
}
