// Prints figures of the page's tabs and editors in the real window (not a test: nothing is
// asserted). Each figure stands beside a reference measured in the same run, in the same web
// view: a bare Monaco editor of the same build and options, created visible in a plain element
// of the editor area's size, with none of the page's listeners.
//   VELLUMAX_BIN=$PWD/build/bin/vellumax node bench/tabs_page.mjs
// Set STREAM_LINES (default 100000) and BIG_MB (default 10) to change the sizes.
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { launch, makeFolders, waitFor, REPO_ROOT } from '../tests/e2e/harness.mjs';

const STREAM_LINES = Number(process.env.STREAM_LINES ?? 100000);
const BIG_MB = Number(process.env.BIG_MB ?? 10);
const fmt = (ms) => `${ms.toFixed(2)} ms`;
const ratio = (a, b) => (b > 0 ? `×${(a / b).toFixed(2)}` : 'n/a');

function processStartEpochMs(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const bootTime = Number(/^btime (\d+)$/m.exec(fs.readFileSync('/proc/stat', 'utf8'))[1]);
  return bootTime * 1000 + (Number(fields[19]) * 1000) / 100;
}

// The application's web process: a descendant named WebKitWebProcess.
function webProcessPid(rootPid) {
  const children = (pid) => {
    try {
      return fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
    } catch {
      return [];
    }
  };
  const queue = [rootPid];
  while (queue.length) {
    const pid = queue.shift();
    for (const child of children(pid)) {
      let name = '';
      try {
        name = fs.readFileSync(`/proc/${child}/comm`, 'utf8').trim();
      } catch {
        continue;
      }
      if (name.startsWith('WebKitWebProces')) return child;
      queue.push(child);
    }
  }
  return null;
}

/** The CPU time of a process (all its threads) in milliseconds. */
function cpuMs(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
}

/** The web process's CPU time over `ms` of idle, once the work that new editors put off is done. */
async function idleCpuMs(pid, ms) {
  if (!pid) return NaN;
  await sleep(6000);
  const before = cpuMs(pid);
  await sleep(ms);
  return cpuMs(pid) - before;
}

// A process's PSS, and its own pages alone (Private_Clean + Private_Dirty), in MB; NaN without
// a process. PSS also counts a share of the library pages, which falls when other WebKit
// processes of the machine map the same libraries: tens of megabytes that come and go with what
// else runs.
function memoryMb(pid) {
  if (!pid) return { pss: NaN, own: NaN };
  const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)[1]);
  return { pss: kb('Pss') / 1024, own: (kb('Private_Clean') + kb('Private_Dirty')) / 1024 };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Page helpers installed once: a bare editor of the app's options, and the next frame.
const HELPERS = `
  window.__bench = {
    nextFrame: () => new Promise((resolve) => requestAnimationFrame(() => resolve())),
    bare(value, language) {
      const area = document.getElementById('editor-container').getBoundingClientRect();
      const div = document.createElement('div');
      Object.assign(div.style, { position: 'fixed', left: area.left + 'px', top: area.top + 'px',
        width: Math.max(area.width, 400) + 'px', height: Math.max(area.height, 300) + 'px', zIndex: 5 });
      document.body.appendChild(div);
      const options = window.__benchOptions;
      const editor = window.monaco.editor.create(div, { ...options, value, language });
      return { editor, dispose: () => { editor.dispose(); div.remove(); } };
    },
    typeChars(editor, count) {
      editor.focus();
      const t0 = performance.now();
      for (let i = 0; i < count; i += 1) editor.trigger('keyboard', 'type', { text: 'a' });
      return (performance.now() - t0) / count;
    },
  };
`;

const text200 = Array.from({ length: 200 }, (_, i) => `line ${i} of a file with some words to fill it`).join('\n');

async function typing(app, tabs) {
  return app.evaluate(`
    const text = arguments[0];
    const want = arguments[1];
    while (window.tabStore.getState().tabs.length < want) window.tabStore.createTab('t' + window.tabStore.getState().tabs.length + '.txt', '', text);
    await window.__bench.nextFrame();
    const editor = window.tabStore.getActiveTab().editor;
    window.__bench.typeChars(editor, 20);
    await window.__bench.nextFrame();
    const app = window.__bench.typeChars(editor, 300);
    await window.__bench.nextFrame();
    const bare = window.__bench.bare(text, 'plaintext');
    window.__bench.typeChars(bare.editor, 20);
    const ref = window.__bench.typeChars(bare.editor, 300);
    bare.dispose();
    return { app, ref };
  `, [text200, tabs]);
}

const FIRST_KEY = `
  await new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const t0 = performance.now();
  let editor;
  if (arguments[0]) {
    const area = document.getElementById('editor-container');
    area.style.display = 'block';
    document.getElementById('welcome')?.classList.add('hidden');
    const div = document.createElement('div');
    div.style.cssText = 'position:absolute;inset:0';
    area.appendChild(div);
    editor = window.monaco.editor.create(div, { ...arguments[0], value: '', language: 'plaintext' });
    window.__firstBare = { editor, div };
  } else {
    await window.appController.createNewFile();
    editor = window.tabStore.getActiveTab().editor;
  }
  editor.focus();
  editor.trigger('keyboard', 'type', { text: 'a' });
  const t1 = performance.now();
  return { origin: performance.timeOrigin, at: t1, step: t1 - t0, options: editor.getRawOptions() };
`;

function toolEnv(folders) {
  const toolDir = path.join(folders.work, 'tool');
  fs.mkdirSync(toolDir, { recursive: true });
  fs.writeFileSync(path.join(toolDir, 'mode'), 'answer');
  return {
    toolDir,
    env: {
      CODEX_BIN: path.join(REPO_ROOT, 'tests', 'e2e', 'tools', 'codex'),
      CODEX_HOME: path.join(folders.work, 'codex-home'),
      FAKE_CODEX_DIR: toolDir,
    },
  };
}

async function main() {
  // exec -> first typed character: New File in the application, against a bare editor created
  // first thing in the same page of another start (all cold). The starts alternate, app first,
  // and each side's figure is the mean of two: a start's time moves by hundreds of milliseconds
  // from one to the next here, and the later starts were the faster ones.
  const starts = async (bareOptions, keep, env) => {
    const started = await launch({ folders: keep ? keep.folders : makeFolders('vellumax-bench-'), env });
    try {
      const r = await started.evaluate(FIRST_KEY, [bareOptions]);
      const figure = { ms: r.origin + r.at - processStartEpochMs(started.pid), step: r.step, options: r.options };
      if (keep) return { ...figure, app: started };
      await started.dispose();
      return figure;
    } catch (error) {
      await started.dispose();
      throw error;
    }
  };
  const appStarts = [await starts(null)];
  const options = { ...appStarts[0].options, automaticLayout: true };
  const bareStarts = [await starts(options)];
  appStarts.push(await starts(null));
  const folders = makeFolders('vellumax-bench-');
  const { toolDir, env } = toolEnv(folders);
  const last = await starts(options, { folders }, env);
  bareStarts.push(last);
  const app = last.app;
  try {
    const mean = (list, key) => list.reduce((sum, one) => sum + one[key], 0) / list.length;
    const each = (list) => list.map((one) => fmt(one.ms)).join(', ');
    const appFirst = { ms: mean(appStarts, 'ms'), step: mean(appStarts, 'step') };
    const bareFirst = { ms: mean(bareStarts, 'ms'), step: mean(bareStarts, 'step') };
    console.log(`exec -> first typed character in a new tab: ${fmt(appFirst.ms)} (${each(appStarts)}; New File + key ${fmt(appFirst.step)}); ` +
      `bare editor first thing in the page: ${fmt(bareFirst.ms)} (${each(bareStarts)}; create + key ${fmt(bareFirst.step)}); ` +
      `${ratio(appFirst.ms, bareFirst.ms)}; target ≤ ×1.05`);
    await app.executeSync(`window.__benchOptions = arguments[0];
      window.__firstBare.editor.dispose(); window.__firstBare.div.remove();
      window.appController.updateWelcomeState();`, [options]);
    await app.evaluate(HELPERS);

    const webPid = webProcessPid(app.pid);
    await sleep(1500);
    const before = memoryMb(webPid);

    // Page work per typed character with 1 and with 100 tabs.
    const one = await typing(app, 1);
    console.log(`typed character, 1 tab: ${fmt(one.app)} (bare Monaco ${fmt(one.ref)}; page work ${fmt(one.app - one.ref)}; target ≤ 2 ms)`);
    // Its editor focused, as the new tab's is below: a blinking caret alone costs the web
    // process far more than a hundred quiet tabs while the GPU is emulated.
    await app.executeSync('window.tabStore.getActiveTab().editor.focus();');
    const idleOne = await idleCpuMs(webPid, 5000);
    const hundred = await typing(app, 100);
    console.log(`typed character, 100 tabs: ${fmt(hundred.app)} (bare Monaco ${fmt(hundred.ref)}; page work ${fmt(hundred.app - hundred.ref)}; target ≤ 2 ms)`);
    // One more tab the user's way (New File), which scrolls the strip to it; then closed again.
    const extra = await app.evaluate(`await window.appController.createNewFile(); return window.tabStore.getActiveTab().id;`);
    const idleHundred = await idleCpuMs(webPid, 5000);
    await app.evaluate('await window.appController.closeTab(arguments[0]);', [extra]);
    console.log(`web process CPU over 5 s idle: ${fmt(idleHundred)} with 101 tabs, ${fmt(idleOne)} with 1 (${ratio(idleHundred, idleOne)})`);

    // Tab switch with 100 tabs (the store change, which shows and focuses the editor), against
    // two bare editors of the same text shown and hidden the same way and focused.
    const sw = await app.evaluate(`
      const median = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
      const tabs = window.tabStore.getState().tabs;
      const sync = [];
      const framed = [];
      for (let i = 0; i < 20; i += 1) {
        const id = tabs[(i * 37) % tabs.length].id;
        await window.__bench.nextFrame();
        const t0 = performance.now();
        window.tabStore.setActiveTab(id);
        sync.push(performance.now() - t0);
        await window.__bench.nextFrame();
        framed.push(performance.now() - t0);
      }
      const a = window.__bench.bare(arguments[0], 'plaintext');
      const b = window.__bench.bare(arguments[0], 'plaintext');
      const pair = [a, b];
      const ref = [];
      for (let i = 0; i < 20; i += 1) {
        const show = pair[i % 2];
        const hide = pair[(i + 1) % 2];
        await window.__bench.nextFrame();
        const t0 = performance.now();
        hide.editor.getContainerDomNode().classList.add('editor-host-hidden');
        show.editor.getContainerDomNode().classList.remove('editor-host-hidden');
        show.editor.focus();
        ref.push(performance.now() - t0);
      }
      a.dispose();
      b.dispose();
      return { sync: median(sync), framed: median(framed), ref: median(ref) };
    `, [text200]);
    console.log(`tab switch, 100 tabs: ${fmt(sw.sync)} in the page (median of 20; two bare editors shown and focused the same way ${fmt(sw.ref)}, ` +
      `page work ${fmt(sw.sync - sw.ref)}), ${fmt(sw.framed)} to the next frame; target ≤ 16 ms`);
    const idle = await app.evaluate(`
      const gaps = [];
      let last = performance.now();
      await new Promise((resolve) => {
        const tick = (now) => { gaps.push(now - last); last = now; if (gaps.length < 10) requestAnimationFrame(tick); else resolve(); };
        requestAnimationFrame(tick);
      });
      return gaps.sort((x, y) => x - y)[5];
    `);
    console.log(`(this window's frame interval while idle with 100 tabs: median ${fmt(idle)})`);
    await sleep(1000);
    const withTabs = memoryMb(webPid);

    // Close All of 100 unchanged tabs.
    const closeAll = await app.evaluate(`
      for (const t of window.tabStore.getState().tabs) if (t.isDirty) window.tabStore.saveTab(t.id, t.editor.getValue());
      const n = window.tabStore.getState().tabs.length;
      const t0 = performance.now();
      await window.appController.closeAllTabs();
      const done = performance.now() - t0;
      await window.__bench.nextFrame();
      return { n, done, framed: performance.now() - t0 };
    `);
    console.log(`Close All of ${closeAll.n} unchanged tabs: ${fmt(closeAll.done)} (${fmt(closeAll.framed)} to the next frame); target ≤ 500 ms`);
    // The collector and the allocator give memory back some seconds after; the lowest reading of
    // the next 15 s counts, with some garbage made so that a collection runs.
    const closed = { pss: Infinity, own: Infinity };
    for (let i = 0; i < 15; i += 1) {
      await app.executeSync('let junk = []; for (let i = 0; i < 100; i += 1) junk.push(new Array(50000).fill(i)); junk = null;');
      await sleep(1000);
      const now = memoryMb(webPid);
      closed.pss = Math.min(closed.pss, now.pss);
      closed.own = Math.min(closed.own, now.own);
    }
    console.log(`web process PSS: ${before.pss.toFixed(0)} MB before 100 tabs of 200 lines, ${withTabs.pss.toFixed(0)} MB with them, ` +
      `${closed.pss.toFixed(0)} MB after closing them (${ratio(closed.pss, before.pss)} of before; target ≤ ×1.2)`);
    console.log(`(its private memory: ${before.own.toFixed(0)} MB before, ${withTabs.own.toFixed(0)} MB with them, ` +
      `${closed.own.toFixed(0)} MB after closing them, ${ratio(closed.own, before.own)})`);

    // A big file to its model, against the same read and a bare editor of the same options.
    const big = path.join(folders.work, 'big.txt');
    const line = 'the quick brown fox jumps over the lazy dog, 0123456789 and some more text here\n';
    fs.writeFileSync(big, line.repeat(Math.ceil((BIG_MB * 1024 * 1024) / line.length)));
    const open = await app.evaluate(`
      const file = arguments[0];
      const t0 = performance.now();
      await window.appController.openFileByPath(file, 'big.txt');
      const model = window.tabStore.getActiveTab().editor.getModel();
      const app = performance.now() - t0;
      const length = model.getValueLength();
      await window.appController.closeTab(window.tabStore.getActiveTab().id);
      await window.__bench.nextFrame();
      const r0 = performance.now();
      const text = await window.appController.api.readFile(file);
      const bare = window.__bench.bare(text, 'plaintext');
      const ref = performance.now() - r0;
      bare.dispose();
      return { app, ref, length };
    `, [big]);
    console.log(`open a ${BIG_MB} MB file to its model: ${fmt(open.app)} (the same read + bare Monaco ${fmt(open.ref)}; ` +
      `${ratio(open.app, open.ref)}; target ≤ ×1.5)`);

    // A long streamed answer from the stand-in tool.
    const answer = path.join(toolDir, 'answer');
    fs.writeFileSync(answer, Array.from({ length: STREAM_LINES }, (_, i) => `streamed line ${i}\n`).join(''));
    const t0 = process.hrtime.bigint();
    spawnSync(path.join(REPO_ROOT, 'tests', 'e2e', 'tools', 'codex'), ['prompt'], {
      env: { ...process.env, FAKE_CODEX_DIR: toolDir }, stdio: ['ignore', 'ignore', 'ignore'],
    });
    const toolMs = Number(process.hrtime.bigint() - t0) / 1e6;
    fs.writeFileSync(path.join(toolDir, 'mode'), 'answer');
    await app.evaluate(`
      await window.appController.createNewFile();
      const editor = window.tabStore.getActiveTab().editor;
      // The texts of the app's writes, to be written again into a bare editor.
      window.__writes = [];
      const executeEdits = editor.executeEdits.bind(editor);
      editor.executeEdits = (source, edits, ...rest) => {
        window.__writes.push(edits.map((edit) => edit.text ?? ''));
        return executeEdits(source, edits, ...rest);
      };
      window.__gaps = [];
      window.__ticking = true;
      let last = performance.now();
      const tick = (now) => { window.__gaps.push(now - last); last = now; if (window.__ticking) requestAnimationFrame(tick); };
      requestAnimationFrame(tick);
      window.__runStart = 0;
      editor.getAction('codex.runOnSelection').run();
    `);
    await waitFor(() => app.executeSync("return !!document.querySelector('.ai-instruction-text')"), { message: 'modal' });
    await app.executeSync(`document.querySelector('.ai-instruction-text').value = 'lines';
      window.__runStart = performance.now();
      document.querySelector('.ai-instruction-run').click();`);
    const stream = await waitFor(() => app.executeSync(`
      const model = window.tabStore.getActiveTab().editor.getModel();
      if (model.getLineCount() < arguments[0]) return null;
      window.__ticking = false;
      const gaps = [...window.__gaps].sort((a, b) => a - b);
      return { ms: performance.now() - window.__runStart, lines: model.getLineCount(),
        p99: gaps[Math.floor(gaps.length * 0.99)] ?? 0, p90: gaps[Math.floor(gaps.length * 0.9)] ?? 0, max: gaps.at(-1) ?? 0, frames: gaps.length };`, [STREAM_LINES]),
    { message: 'every streamed line in the document', timeout: 600000, interval: 100 });
    console.log(`${STREAM_LINES} streamed lines in the document: ${fmt(stream.ms)} (the tool alone ${fmt(toolMs)}; ` +
      `target ≤ ${fmt(2 * toolMs + 1000)}); frame gaps p99 ${fmt(stream.p99)}, p90 ${fmt(stream.p90)}, max ${fmt(stream.max)} over ${stream.frames} frames (target p99 ≤ 50 ms)`);
    // Monaco's own share: the same writes, one a frame, into a bare editor of the same options
    // (at the end of its text, the caret after them, as the app writes).
    const replay = await app.evaluate(`
      const bare = window.__bench.bare('', 'plaintext');
      const model = bare.editor.getModel();
      const t0 = performance.now();
      let edits = 0;
      const gaps = [];
      let last = t0;
      for (const texts of window.__writes) {
        await window.__bench.nextFrame();
        const t = performance.now();
        gaps.push(t - last);
        last = t;
        for (const text of texts) {
          const end = model.getPositionAt(model.getValueLength());
          const at = { startLineNumber: end.lineNumber, startColumn: end.column, endLineNumber: end.lineNumber, endColumn: end.column };
          bare.editor.executeEdits('bench', [{ range: at, text, forceMoveMarkers: true }]);
          bare.editor.setPosition(model.getPositionAt(model.getValueLength()));
        }
        edits += performance.now() - t;
      }
      await window.__bench.nextFrame();
      const ms = performance.now() - t0;
      gaps.push(ms + t0 - last);
      gaps.sort((a, b) => a - b);
      const n = window.__writes.length;
      window.__writes = [];
      bare.dispose();
      return { ms, edits, n, max: gaps.at(-1) ?? 0, p90: gaps[Math.floor(gaps.length * 0.9)] ?? 0 };
    `);
    console.log(`  the same ${replay.n} writes, one a frame, into a bare editor: ${fmt(replay.ms)} (its edits ${fmt(replay.edits)}; ` +
      `frame gaps p90 ${fmt(replay.p90)}, max ${fmt(replay.max)}); the app ${ratio(stream.ms, replay.ms)} of that`);
  } finally {
    await app.dispose();
  }
}

await main();
