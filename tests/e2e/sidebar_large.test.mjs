// A folder of 20,000 entries in the projects sidebar: its rows are built a slice per frame, so
// the page keeps answering, and in the end every row stands in order; collapsing stops the build.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, missingTools, waitFor } from './harness.mjs';
import { recordConsole, pageLog, disposeApp } from './page_support.mjs';

const missing = missingTools();
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;
const COUNT = 20000;

let app;
let folder;
before(async () => {
  if (skip) return;
  app = await launch();
  folder = path.join(app.folders.work, 'big');
  fs.mkdirSync(folder);
  for (let i = 0; i < COUNT; i += 1) fs.writeFileSync(path.join(folder, `f${String(i).padStart(5, '0')}.txt`), '');
  await recordConsole(app);
});
after(async () => {
  await disposeApp(app);
});

const rootRow = `#folder-tree > .folder-item[data-path="${'PATH'}"]`;

test('a very large folder is built in slices, whole and in order, and collapsing stops it', { skip }, async () => {
  await app.executeSync(`
    const explorer = window.appController.fileExplorer;
    explorer.addRoot(arguments[0]);
    window.__firstSlice = [];
    const render = explorer.renderTree.bind(explorer);
    explorer.renderTree = (entries, subtree) => {
      render(entries, subtree);
      window.__firstSlice.push(subtree.children.length);
    };
    window.__gaps = [];
    let last = performance.now();
    window.__ticking = true;
    const tick = (now) => { window.__gaps.push(now - last); last = now; if (window.__ticking) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  `, [folder]);
  const selector = rootRow.replace('PATH', folder);
  await app.executeSync('document.querySelector(arguments[0]).click()', [selector]);
  const rows = await waitFor(() => app.executeSync(`
    const sub = document.querySelector(arguments[0]).nextElementSibling;
    return sub && sub.classList.contains('subtree') && sub.children.length === arguments[1]
      ? [...sub.children].map((r) => r.textContent) : null;`, [selector, COUNT]),
  { message: 'every row built', timeout: 60000 });
  const first = await app.executeSync('window.__ticking = false; return window.__firstSlice');
  assert.equal(first.length, 1);
  assert.ok(first[0] > 0 && first[0] < COUNT, `the first slice holds ${first[0]} of ${COUNT} rows`);
  const expected = Array.from({ length: COUNT }, (_, i) => `f${String(i).padStart(5, '0')}.txt`);
  assert.deepEqual(rows, expected);

  // Collapse while a build is under way: no row of it appears afterwards.
  await app.executeSync('document.querySelector(arguments[0]).click()', [selector]);
  await app.executeSync('document.querySelector(arguments[0]).click()', [selector]);
  await waitFor(() => app.executeSync(`const sub = document.querySelector(arguments[0]).nextElementSibling;
    return !!sub && sub.classList.contains('subtree') && sub.children.length > 0;`, [selector]),
  { message: 'the second build started', timeout: 30000 });
  await app.executeSync('window.__detached = document.querySelector(arguments[0]).nextElementSibling; document.querySelector(arguments[0]).click()', [selector]);
  const size = await app.executeSync('return window.__detached.children.length');
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(await app.executeSync('return window.__detached.children.length'), size, 'a collapsed subtree takes no more rows');
  assert.equal(await app.executeSync('return document.querySelector(arguments[0]).nextElementSibling?.classList.contains("subtree") ?? false', [selector]), false);
  assert.deepEqual((await pageLog(app)).filter((line) => !line.startsWith('warn')), []);
});
