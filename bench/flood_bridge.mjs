// Prints how the real application holds up while a tool writes without pause (not a test:
// nothing is asserted). Figures beside their targets, with the same figure at rest as reference.
//   VELLUMAX_BIN=$PWD/build/bin/vellumax node bench/flood_bridge.mjs
// FLOOD_SECONDS (default 30) is the length of the flood; LINES (default 3,000,000) the length of
// the throughput run.
import fs from 'node:fs';
import path from 'node:path';
import { launch, makeFolders, REPO_ROOT } from '../tests/e2e/harness.mjs';

const floodSeconds = Number(process.env.FLOOD_SECONDS ?? 30);
const lines = Number(process.env.LINES ?? 3000000);

const monoMs = () => Number(process.hrtime.bigint()) / 1e6; // CLOCK_MONOTONIC, as GLib's
function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}
function rssMb(pid) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    return Number(/^VmRSS:\s+(\d+) kB$/m.exec(status)[1]) / 1024;
  } catch {
    return NaN; // the process has ended
  }
}
function alive(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}
/** Gaps between the 16 ms timer's firings (ms) that fall inside [from, to] (monotonic ms). */
function tickGaps(file, from, to) {
  const ticks = fs.readFileSync(file, 'utf8').trim().split('\n').map((t) => Number(t) / 1000)
    .filter((t) => t >= from && t <= to);
  return ticks.slice(1).map((t, i) => t - ticks[i]);
}
const fmt = (value, digits = 1) => (Number.isFinite(value) ? value.toFixed(digits) : String(value));

// Trivial calls made by the page, one every 20 ms, for `ms`; their round trips in ms.
const CALLS = `
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  async function trivialCalls(ms) {
    const times = [];
    const end = performance.now() + ms;
    while (performance.now() < end) {
      const t0 = performance.now();
      await window.vellumaxShell.invoke('create_new_file', {});
      times.push(performance.now() - t0);
      await pause(20);
    }
    return times;
  }`;

const folders = makeFolders();
const toolDir = path.join(folders.work, 'tool');
fs.mkdirSync(toolDir, { recursive: true });
const tickFile = path.join(folders.work, 'ticks');
const app = await launch({
  folders,
  env: {
    CODEX_BIN: path.join(REPO_ROOT, 'bench', 'tools', 'codex'),
    CODEX_HOME: path.join(folders.work, 'codex-home'),
    FAKE_CODEX_DIR: toolDir,
    VELLUMAX_BENCH_TICK_FILE: tickFile,
    WEBKIT_DISABLE_DMABUF_RENDERER: '1', // Xvfb has no GPU: draw frames as a real window does
  },
});
try {
  // The flood's script runs longer than WebDriver's default script time-out of 30 s.
  await app.cmd('POST', '/timeouts', { script: (floodSeconds + 120) * 1000 });
  // At rest: the reference.
  const restFrom = monoMs();
  const rest = await app.evaluate(`${CALLS} return trivialCalls(3000);`);
  const restGaps = tickGaps(tickFile, restFrom, monoMs());

  // The flood.
  fs.writeFileSync(path.join(toolDir, 'mode'), 'flood');
  const rssBefore = rssMb(app.pid);
  let rssMax = rssBefore;
  let rssMaxFlood = rssBefore; // before the cancel, the completion's copies of the output aside
  let toolPid = null;
  let goneAt = null;
  const rssTrace = [];
  const watch = setInterval(() => {
    const now = rssMb(app.pid);
    rssMax = Math.max(rssMax, now);
    if (monoMs() < floodFrom + floodSeconds * 1000) rssMaxFlood = Math.max(rssMaxFlood, now);
    if (process.env.RSS_TRACE) rssTrace.push(`${fmt((monoMs() - floodFrom) / 1000)}s:${fmt(now, 0)}`);
    if (toolPid === null && fs.existsSync(path.join(toolDir, 'pid'))) {
      toolPid = Number(fs.readFileSync(path.join(toolDir, 'pid'), 'utf8')) || null;
    }
  }, 20);
  const watchGone = setInterval(() => {
    if (toolPid !== null && goneAt === null && !alive(toolPid)) goneAt = Date.now();
  }, 1);
  const floodFrom = monoMs();
  const flood = await app.evaluate(`${CALLS}
    const seen = { events: 0, last: 0, breaks: 0, complete: null, atComplete: -1 };
    const stop1 = await window.vellumaxShell.listen('codex-stream', (e) => {
      if (e.payload.runId !== 'flood') return;
      seen.events += 1;
      const n = Number(e.payload.data);
      if (n === seen.last + 1) seen.last = n; else seen.breaks += 1;
    });
    const stop2 = await window.vellumaxShell.listen('codex-complete', (e) => {
      if (e.payload.runId !== 'flood') return;
      seen.complete = e.payload.ok; seen.atComplete = seen.events;
      seen.completeBytes = (e.payload.error ?? e.payload.output ?? '').length;
    });
    const run = window.vellumaxShell.invoke('codex_exec_stream', { prompt: 'p', runId: 'flood', config: {} })
      .then(() => 'resolved', (e) => ({ rejected: e, completeFirst: seen.complete !== null, atReply: seen.events }));
    const calls = await trivialCalls(arguments[0] * 1000);
    const linesAtCancel = seen.last;
    const cancelStart = Date.now();
    const t0 = performance.now();
    await window.vellumaxShell.invoke('codex_cancel', { runId: 'flood' });
    const cancelMs = performance.now() - t0;
    const reply = await run;
    const replyMs = performance.now() - t0;
    await stop1(); await stop2();
    return { calls, linesAtCancel, cancelStart, cancelMs, replyMs, reply, seen };
  `, [floodSeconds]);
  const floodTo = monoMs();
  clearInterval(watch);
  if (process.env.RSS_TRACE) console.log(`UI RSS (MB) over time: ${rssTrace.filter((_, i) => i % 25 === 0).join(' ')}`);
  await new Promise((resolve) => setTimeout(resolve, 300));
  clearInterval(watchGone);
  const floodGaps = tickGaps(tickFile, floodFrom + 500, floodFrom + floodSeconds * 1000);

  // Throughput: a finite run, from the call to the completion event in the page.
  fs.writeFileSync(path.join(toolDir, 'mode'), 'count');
  fs.writeFileSync(path.join(toolDir, 'count'), String(lines));
  const through = await app.evaluate(`
    const seen = { events: 0, last: 0, breaks: 0 };
    let done;
    const completed = new Promise((resolve) => { done = resolve; });
    const stop1 = await window.vellumaxShell.listen('codex-stream', (e) => {
      if (e.payload.runId !== 'count') return;
      seen.events += 1;
      const n = Number(e.payload.data);
      if (n === seen.last + 1) seen.last = n; else seen.breaks += 1;
    });
    const stop2 = await window.vellumaxShell.listen('codex-complete', (e) => {
      if (e.payload.runId === 'count') done(performance.now());
    });
    const t0 = performance.now();
    await window.vellumaxShell.invoke('codex_exec_stream', { prompt: 'p', runId: 'count', config: {} });
    const ms = (await completed) - t0;
    await stop1(); await stop2();
    return { ms, seen };
  `);
  // Reference: the same tool into a plain pipe, read to its end by this process.
  const { spawnSync } = await import('node:child_process');
  const pipeStart = monoMs();
  const raw = spawnSync('sh', ['-c', `seq 1 ${lines} | wc -l`], { encoding: 'utf8' });
  const pipeMs = monoMs() - pipeStart;

  const p99Rest = percentile(rest, 99);
  const p99Flood = percentile(flood.calls, 99);
  const goneMs = goneAt === null ? NaN : goneAt - flood.cancelStart;
  const rate = (lines / through.ms) * 1000;
  const pipeRate = (Number(raw.stdout.trim()) / pipeMs) * 1000;
  console.log(`flood of ${floodSeconds} s: ${flood.seen.last} lines reached the page's listener ` +
    `(${fmt(flood.seen.last / floodSeconds / 1000, 0)} k/s), ${flood.seen.breaks} out of order ` +
    `(1 expected: the killed tool's last, half-written line); completion before reply: ` +
    `${flood.reply.completeFirst}, no stream event after it: ${flood.reply.atReply === flood.seen.atComplete}; ` +
    `completion payload ${fmt(flood.seen.completeBytes / 1048576)} MiB`);
  console.log(`trivial call p99: ${fmt(p99Flood)} ms during the flood (target <= 50), ` +
    `${fmt(p99Rest)} ms at rest; ratio ${fmt(p99Flood / p99Rest, 2)} (${flood.calls.length} calls, p50 ` +
    `${fmt(percentile(flood.calls, 50))} ms during, ${fmt(percentile(rest, 50))} ms at rest, max ${fmt(Math.max(...flood.calls))} ms)`);
  console.log(`codex_cancel answered in ${fmt(flood.cancelMs)} ms (target <= 50); tool gone ` +
    `${fmt(goneMs, 0)} ms after the cancel call (target <= 200); the run's reply after ${fmt(flood.replyMs, 0)} ms`);
  console.log(`16 ms timer gap p99: ${fmt(percentile(floodGaps, 99))} ms during the flood (target <= 33), ` +
    `${fmt(percentile(restGaps, 99))} ms at rest; ratio ${fmt(percentile(floodGaps, 99) / percentile(restGaps, 99), 2)} ` +
    `(max ${fmt(Math.max(...floodGaps))} ms)`);
  const outputMb = flood.seen.completeBytes / 1048576;
  console.log(`UI process RSS: ${fmt(rssBefore)} MB before; at most ${fmt(rssMaxFlood)} MB while the ` +
    `tool wrote (grew ${fmt(rssMaxFlood - rssBefore)} MB, target <= 64; of it the run's output buffer, ` +
    `kept whole for the completion event: ${fmt(outputMb)} MiB), at most ${fmt(rssMax)} MB while the ` +
    `completion event carried the output to the page (grew ${fmt(rssMax - rssBefore)} MB)`);
  console.log(`throughput: ${lines} lines in ${fmt(through.ms, 0)} ms = ${fmt(rate / 1000, 0)} k lines/s to the ` +
    `page's listener (target >= 200 k/s), ${through.seen.events} received, ${through.seen.breaks} out of order; ` +
    `the same tool into a plain pipe: ${fmt(pipeRate / 1000, 0)} k lines/s; ratio ${fmt(rate / pipeRate, 3)}`);
} catch (error) {
  console.log(`failed: ${error.message}\napplication running: ${app.isRunning()}, exit code ${app.exitCode()}, ` +
    `standard error:\n${app.stderr()}`);
  process.exitCode = 1;
} finally {
  await app.dispose({ keep: Boolean(process.env.VELLUMAX_E2E_KEEP) });
}
