// Prints start-up and bridge figures of the real application (not a test: nothing is asserted).
//   VELLUMAX_BIN=$PWD/build/bin/vellumax node bench/startup_bridge.mjs
// Figures: process start -> the page's navigation start and its first module script; the mean
// round trip of 1,000 sequential invoke calls made inside the page.
import fs from 'node:fs';
import { launch } from '../tests/e2e/harness.mjs';

function processStartEpochMs(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const startTicks = Number(fields[19]); // field 22 of stat
  const bootTime = Number(/^btime (\d+)$/m.exec(fs.readFileSync('/proc/stat', 'utf8'))[1]);
  return bootTime * 1000 + (startTicks * 1000) / 100; // USER_HZ is 100 on Linux
}

const runs = Number(process.env.RUNS ?? 3);
for (let run = 1; run <= runs; run += 1) {
  const app = await launch();
  try {
    const start = processStartEpochMs(app.pid);
    const page = await app.executeSync(`const nav = performance.getEntriesByType('navigation')[0];
      return { origin: performance.timeOrigin, interactive: nav ? nav.domInteractive : null };`);
    const calls = await app.evaluate(`const t0 = performance.now();
      for (let i = 0; i < 1000; i += 1) await window.vellumaxShell.invoke('create_new_file', {});
      return performance.now() - t0;`);
    console.log(`run ${run}: navigation start ${(page.origin - start).toFixed(0)} ms after exec, ` +
      `first script (dom interactive) ${(page.origin + (page.interactive ?? 0) - start).toFixed(0)} ms; ` +
      `1000 invokes ${calls.toFixed(0)} ms (${(calls / 1000).toFixed(3)} ms each)`);
  } finally {
    await app.dispose();
  }
}
