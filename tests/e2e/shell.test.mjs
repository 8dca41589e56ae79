// The desktop shell end to end: window, page origin, bridge, events, close veto, quit, storage,
// dialogs' page side, image files and start-up failures.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { InvokeError, launch, makeFolders, missingTools, runDirect, waitFor } from './harness.mjs';

const missing = missingTools();
const skip = missing.length > 0 ? `missing: ${missing.join(', ')}` : false;

// A payload no layer may alter: quotes, a closing script tag, the line and paragraph separators.
const TRICKY = 'He said "hi" & \'bye\' \\ </script><script>window.__hacked = 1</script> \u2028 \u2029 … 日本';

// A 2x1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAEUlEQVR4nGP4z8DwnwEIQAwAOv8E/A0sRc8AAAAASUVORK5CYII=', 'base64');

function fileUrl(file) {
  return 'vellumax-file://localhost' + file.split('/').map(encodeURIComponent).join('/');
}

describe('shell', { skip }, () => {
  let app;
  before(async () => { app = await launch(); });
  after(async () => { await app?.dispose(); });

  test('the window has its title and size and keeps its minimum size', async () => {
    const found = spawnSync('xdotool', ['search', '--name', '^Vellumax - Text editor \\(Beta\\)$'],
      { env: { ...process.env, DISPLAY: process.env.DISPLAY ?? '' }, encoding: 'utf8' });
    if (process.env.DISPLAY) {
      assert.equal(found.status, 0, `no window titled "Vellumax - Text editor (Beta)": ${found.stderr}`);
    }
    const rect = await app.getWindowRect();
    assert.equal(rect.width, 1200);
    assert.equal(rect.height, 800);
    await app.setWindowRect({ width: 500, height: 400 });
    const small = await waitFor(async () => {
      const now = await app.getWindowRect();
      return now.width !== 1200 || now.height !== 800 ? now : null;
    }, { timeout: 3000 }).catch(() => app.getWindowRect());
    assert.ok(small.width >= 800 && small.height >= 600, JSON.stringify(small));
    await app.setWindowRect({ width: 1200, height: 800 });
  });

  test('every page reference resolves and the editor exists', async () => {
    // Resource timing lists nothing for a custom scheme: the references are read from the page.
    const result = await app.evaluate(`
      const refs = [...document.querySelectorAll('script[src], link[href]')].map((e) => e.src || e.href);
      for (const sheet of document.styleSheets) {
        for (const rule of sheet.cssRules) {
          if (rule instanceof CSSFontFaceRule) {
            for (const [, url] of rule.style.getPropertyValue('src').matchAll(/url\\("?([^")]+)"?\\)/g)) {
              refs.push(new URL(url, sheet.href).href);
            }
          }
        }
      }
      const bad = [];
      for (const ref of refs) {
        const response = await fetch(ref);
        const body = await response.arrayBuffer();
        if (!response.ok || body.byteLength === 0) bad.push(ref);
      }
      return { refs, bad };`);
    assert.deepEqual(result.bad, []);
    const names = result.refs.map((ref) => new URL(ref).pathname.replace(/-[A-Za-z0-9_-]{8}\./, '.'));
    assert.deepEqual([...new Set(names)].sort(), ['/assets/codicon.ttf', '/assets/index.css', '/assets/index.js',
      '/assets/monaco.css', '/assets/monaco.js', '/assets/vendor.js']);
    if (!(await app.executeSync("return !!document.querySelector('.monaco-editor')"))) {
      await app.executeSync("window.tabStore && window.tabStore.createTab('editor-probe.txt'); return 1");
    }
    await waitFor(() => app.executeSync("return !!document.querySelector('.monaco-editor')"),
      { message: 'a Monaco editor' });
  });

  test('an unknown path of the origin yields index.html', async () => {
    const same = await app.evaluate(`
      const index = await (await fetch('/index.html')).text();
      const results = [];
      for (const path of ['/', '/no/such/page', '/assets/missing.js', '/x?y=1']) {
        const response = await fetch(path);
        results.push([path, response.status, (await response.text()) === index]);
      }
      return results;`);
    for (const [route, status, isIndex] of same) {
      assert.equal(status, 200, route);
      assert.equal(isIndex, true, route);
    }
  });

  test('names that are no command are rejected by name', async () => {
    for (const name of ['no_such_command', 'Read_file', 'read_file ']) {
      assert.deepEqual(await app.tryInvoke(name, {}), { ok: false, error: `Command ${name} not found` });
    }
    const plugin = await app.tryInvoke('plugin:fs|read_file', { path: '/etc/passwd' });
    assert.equal(plugin.ok, false);
    assert.match(plugin.error, /^Command plugin:fs\|read_file not allowed/);
  });

  test('a tricky payload round-trips through invoke and through an event', async () => {
    const file = path.join(app.folders.work, 'tricky "name" <script> \u2028.txt');
    assert.equal(await app.invoke('write_file', { path: file, content: TRICKY }), null);
    assert.equal(fs.readFileSync(file, 'utf8'), TRICKY);
    assert.equal(await app.invoke('read_file', { path: file }), TRICKY);

    await app.recordEvents('e2e-echo');
    const payload = { text: TRICKY, nested: [TRICKY, null, 5] };
    await app.invoke('plugin:event|emit', { event: 'e2e-echo', payload });
    const received = await waitFor(async () => {
      const events = await app.events('e2e-echo');
      return events.length > 0 ? events : null;
    });
    assert.deepEqual(received, [payload]);
    assert.equal(await app.executeSync('return typeof window.__hacked'), 'undefined');
  });

  test('an unlistened handler receives nothing more', async () => {
    const counts = await app.evaluate(`
      let calls = 0;
      const stop = await window.vellumaxShell.listen('e2e-once', () => { calls += 1; });
      await window.vellumaxShell.invoke('plugin:event|emit', { event: 'e2e-once', payload: 1 });
      await new Promise((resolve) => setTimeout(resolve, 300));
      const before = calls;
      await stop();
      await window.vellumaxShell.invoke('plugin:event|emit', { event: 'e2e-once', payload: 2 });
      await new Promise((resolve) => setTimeout(resolve, 300));
      return [before, calls];`);
    assert.deepEqual(counts, [1, 1]);
  });

  test('alert returns at once, confirm waits for the answer, neither works without argument', async () => {
    const before = app.dialogRequests().length;
    assert.equal(await app.executeSync("alert('Saved </script>'); return 'next statement ran'"), 'next statement ran');
    await app.executeSync("window.__answer = 'pending'; confirm('Discard \"all\"?').then((v) => { window.__answer = v; }); return 1");
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await app.executeSync('return window.__answer'), 'pending');
    app.answerDialog('confirm', true);
    assert.equal(await waitFor(() => app.executeSync("return window.__answer === 'pending' ? null : String(window.__answer)")), 'true');
    const failures = await app.executeSync(`
      const out = [];
      for (const call of [() => alert(), () => confirm()]) {
        try { call(); out.push('no error'); } catch (error) { out.push(error.name); }
      }
      return out;`);
    assert.deepEqual(failures, ['TypeError', 'TypeError']);
    const requests = app.dialogRequests().slice(before);
    assert.deepEqual(requests, [
      { kind: 'message', options: { message: 'Saved </script>' } },
      { kind: 'confirm', options: { message: 'Discard "all"?' } },
    ]);
  });

  test('open and save dialogs pass their options and answer with a path or null', async () => {
    app.answerDialog('open', '/tmp/chosen file.txt', null);
    app.answerDialog('save', '/tmp/saved.txt');
    const results = await app.evaluate(`
      const shell = window.vellumaxShell;
      return [
        await shell.invoke('plugin:dialog|open', { options: { multiple: false, directory: false,
          filters: [{ name: 'JSON', extensions: ['json'] }] } }),
        await shell.invoke('plugin:dialog|open', { options: { directory: true } }),
        await shell.invoke('plugin:dialog|save', { options: { defaultPath: 'Untitled-1.txt' } }),
      ];`);
    assert.deepEqual(results, ['/tmp/chosen file.txt', null, '/tmp/saved.txt']);
    const kinds = app.dialogRequests().filter((r) => r.kind !== 'message' && r.kind !== 'confirm').slice(-3);
    assert.deepEqual(kinds.map((r) => r.kind), ['open', 'open', 'save']);
    assert.deepEqual(kinds[0].options.filters, [{ name: 'JSON', extensions: ['json'] }]);
    assert.equal(kinds[2].options.defaultPath, 'Untitled-1.txt');
  });

  test('image files are served by path, other files are not', async () => {
    const image = path.join(app.folders.work, 'pic ture #1.png');
    fs.writeFileSync(image, PNG);
    const text = path.join(app.folders.work, 'secret.txt');
    fs.writeFileSync(text, 'secret');
    const sizes = await app.evaluate(`
      const load = (src) => new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve(img.naturalWidth);
        img.onerror = () => resolve('error');
        img.src = src;
      });
      return [await load(arguments[0]), await load(arguments[1]), await load(arguments[2])];`,
    [fileUrl(image), fileUrl(text), fileUrl(path.join(app.folders.work, 'missing.png'))]);
    assert.deepEqual(sizes, [2, 'error', 'error']);
  });

  test('the page cannot navigate away or open windows', async () => {
    await app.executeSync("window.__stay = 1; try { window.open('https://example.com/'); } catch (e) {} location.href = 'https://example.com/'; return 1");
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await app.executeSync('return location.origin + ":" + window.__stay'), 'vellumax://localhost:1');
  });

  test('two close requests give two events and the window stays', async (t) => {
    const hasStore = await app.executeSync('return typeof window.tabStore === "object"');
    if (!hasStore) {
      t.skip('the page has no tab store to hold a changed tab');
      return;
    }
    // The page quits by itself when nothing is changed: give it a changed tab (its question stays
    // open, since no answer is queued).
    await app.executeSync("const tab = window.tabStore.createTab('probe.txt'); window.tabStore.markTabDirty(tab.id); return 1");
    await app.recordEvents('request-close');
    await app.requestClose();
    await app.requestClose();
    const events = await waitFor(async () => {
      const got = await app.events('request-close');
      return got.length >= 2 ? got : null;
    });
    assert.deepEqual(events, [null, null]);
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(app.isRunning(), true);
  });
});

describe('quit and storage', { skip }, () => {
  test('quit_app ends the process with 0 and local storage survives the restart', async () => {
    const app = await launch();
    try {
      const value = `stored ${TRICKY}`;
      await app.executeSync("localStorage.setItem('vellumax.e2e-probe', arguments[0]); return 1", [value]);
      // Quit after the script has answered: a process that ends mid-reply fails the driver's call.
      await app.executeSync("setTimeout(() => window.vellumaxShell.invoke('quit_app', {}), 100); return 1");
      assert.equal(await app.waitForExit(), 0);
      await app.restart();
      assert.equal(await app.executeSync("return localStorage.getItem('vellumax.e2e-probe')"), value);
      assert.equal(await app.quit(), 0);
    } finally {
      await app.dispose();
    }
  });
});

describe('start-up failures', { skip }, () => {
  const cases = [
    { name: 'thread', env: { VELLUMAX_TEST_FAIL: 'thread' },
      message: /^unable to create thread with 8MiB stack: Resource temporarily unavailable \(os error 11\)\n$/ },
    { name: 'context', env: { VELLUMAX_TEST_FAIL: 'context' },
      message: /\nthe generated application context failed during its creation\n$/ },
    { name: 'shell', env: { VELLUMAX_TEST_FAIL: 'shell' }, message: /^failed to build the application: / },
    { name: 'no display', env: { DISPLAY: '' }, message: /^failed to build the application: the display could not be opened\n$/ },
    { name: 'window', env: { VELLUMAX_TEST_FAIL: 'window' }, message: /^Failed to setup app: the window main could not be created/ },
    { name: 'setup hook', env: { VELLUMAX_TEST_FAIL: 'setup' },
      message: /^Failed to setup app: error encountered during setup hook: Desktop shell error: the menu bar could not be installed/ },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const folders = makeFolders();
      try {
        const result = await runDirect({ folders, env: c.env });
        assert.equal(result.code, 101, result.stderr);
        assert.match(result.stderr, c.message);
      } finally {
        fs.rmSync(folders.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      }
    });
  }
});

assert.ok(InvokeError);
