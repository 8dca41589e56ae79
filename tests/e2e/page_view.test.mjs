// Themes, custom themes, the image view and outside text in the tab strip, in the real window;
// also takes the screenshots of the two themes for the documentation.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, missingTools, waitFor, REPO_ROOT } from './harness.mjs';
import { recordConsole, pageLog, openPath, activeTab, disposeApp } from './page_support.mjs';

const missing = missingTools();
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;

// A 4 by 3 red picture.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAIAAAA7ljmRAAAAEElEQVR4nGM4oaEBRww4OQAHpg0hlLAT/AAAAABJRU5ErkJggg==',
  'base64');

// Sample texts that show the editors' colours in the screenshots.
const SAMPLE_JS = `// Word counts of a text.
export function countWords(text) {
  const counts = new Map();
  for (const word of text.toLowerCase().match(/[a-z']+/g) ?? []) {
    counts.set(word, (counts.get(word) ?? 0) + 1);
  }
  return [...counts].sort((a, b) => b[1] - a[1]);
}
`;
const SAMPLE_MD = `# Notes

- **Vellumax** keeps one editor per tab.
- Drafts survive a crash.

\`\`\`js
console.log(countWords('to be or not to be'));
\`\`\`
`;

// The documentation's screenshots are refreshed only on request, so that test runs leave the
// repository as it was: VELLUMAX_E2E_SCREENSHOTS=1.
const shotFolder = () => (process.env.VELLUMAX_E2E_SCREENSHOTS === '1' ? path.join(REPO_ROOT, 'docs') : app.folders.root);

let app;
let work;
before(async () => {
  if (skip) return;
  app = await launch();
  work = app.folders.work;
  await recordConsole(app);
});
after(async () => {
  await disposeApp(app);
});

const write = (name, data) => {
  const file = path.join(work, name);
  fs.writeFileSync(file, data);
  return file;
};

function themeState() {
  return app.executeSync(`return {
    dataTheme: document.body.getAttribute('data-theme'),
    bodyClasses: [...document.body.classList].filter((c) => c.startsWith('theme-')),
    stored: localStorage.getItem('vellumax.theme'),
    editorBg: (() => {
      const el = document.querySelector('#editor-container > div[style*="block"] .monaco-editor-background');
      return el ? getComputedStyle(el).backgroundColor : null;
    })(),
    pageBg: getComputedStyle(document.body).backgroundColor,
    themeColor: document.querySelector('meta[name="theme-color"]')?.getAttribute('content'),
  };`);
}

const messages = () => app.dialogRequests().filter((r) => r.kind === 'message').map((r) => r.options.message);

test('the light theme stays light for a newly created tab; dark returns', { skip }, async () => {
  await openPath(app, write('example.js', SAMPLE_JS), 'example.js');
  await app.evaluate("await window.appController.handleMenuEvent('theme_light');");
  await app.evaluate("await window.appController.handleMenuEvent('new_file');");
  let s = await themeState();
  assert.match((await activeTab(app)).name, /^Untitled-\d+\.txt$/);
  assert.equal(s.editorBg, 'rgb(255, 255, 254)', 'a new untitled tab is light');
  await app.evaluate('await window.appController.closeTab(window.tabStore.getActiveTab().id);');
  await openPath(app, write('notes.md', SAMPLE_MD), 'notes.md');
  s = await themeState();
  assert.equal(s.dataTheme, 'light');
  assert.deepEqual(s.bodyClasses, ['theme-light']);
  assert.equal(s.stored, 'light');
  assert.equal(s.editorBg, 'rgb(255, 255, 254)', 'the new editor shows Monaco\'s light theme');
  assert.equal(s.pageBg, 'rgb(245, 245, 245)');
  assert.equal(s.themeColor, '#ffffff');
  await app.screenshot(path.join(shotFolder(), 'screenshot-light.png'));

  await app.evaluate("await window.appController.handleMenuEvent('theme_dark');");
  s = await themeState();
  assert.equal(s.dataTheme, 'dark');
  assert.equal(s.stored, 'dark');
  assert.equal(s.editorBg, 'rgb(30, 30, 30)');
  assert.equal(s.pageBg, 'rgb(39, 40, 34)');
  await app.screenshot(path.join(shotFolder(), 'screenshot-dark.png'));
});

test('a custom theme file is applied; a broken one shows the message box and changes nothing', { skip }, async () => {
  const good = write('ocean.json', JSON.stringify({
    name: 'Ocean', isDark: true, cssClassName: 'theme-ocean',
    monacoTheme: { base: 'vs-dark', inherit: true, rules: [], colors: { 'editor.background': '#102030' } },
  }));
  app.answerDialog('open', good);
  await app.evaluate("await window.appController.handleMenuEvent('theme_load_custom');");
  let s = await themeState();
  assert.equal(s.dataTheme, 'custom');
  assert.deepEqual(s.bodyClasses, ['theme-ocean']);
  assert.equal(s.stored, 'custom:Ocean');
  assert.equal(s.editorBg, 'rgb(16, 32, 48)');
  const openRequest = app.dialogRequests().filter((r) => r.kind === 'open').at(-1);
  assert.deepEqual(openRequest.options.filters, [{ name: 'JSON', extensions: ['json'] }]);

  const cases = [
    { name: 'not JSON', file: write('broken.json', '{"name": "X", isDark: true') },
    { name: 'isDark as text', file: write('text-dark.json', '{"name": "X", "isDark": "true"}') },
    { name: 'a base Monaco refuses', file: write('bad-base.json', '{"name": "X", "isDark": true, "monacoTheme": {"base": "nope"}}') },
    { name: 'a file that cannot be read', file: path.join(work, 'missing.json') },
  ];
  for (const c of cases) {
    const before = messages().length;
    app.answerDialog('open', c.file);
    await app.evaluate("await window.appController.handleMenuEvent('theme_load_custom');");
    const shown = await waitFor(() => (messages().length > before ? messages() : null), { message: c.name, timeout: 5000 });
    assert.equal(shown.at(-1), 'Failed to load custom theme. Please check JSON format.', c.name);
    s = await themeState();
    assert.equal(s.dataTheme, 'custom', `${c.name}: the theme in force stays`);
    assert.equal(s.stored, 'custom:Ocean', c.name);
    assert.equal(s.editorBg, 'rgb(16, 32, 48)', c.name);
  }

  const before = messages().length;
  app.answerDialog('open', null);
  await app.evaluate("await window.appController.handleMenuEvent('theme_load_custom');");
  assert.equal(messages().length, before, 'a cancelled dialog shows nothing');
  assert.equal((await themeState()).stored, 'custom:Ocean');
  await app.evaluate("await window.appController.handleMenuEvent('theme_dark');");
  assert.deepEqual((await themeState()).bodyClasses, ['theme-dark']);
});

test('an image tab displays the picture; returning to a text tab shows its editor again', { skip }, async () => {
  await openPath(app, write('back.txt', 'back\n'), 'back.txt');
  const textId = (await activeTab(app)).id;
  const picture = write('red.png', PNG);
  await openPath(app, picture, 'red.png');
  const image = await waitFor(() => app.executeSync(`
    const img = document.querySelector('#editor-container .image-viewer img');
    return img && img.complete && img.naturalWidth > 0
      ? { w: img.naturalWidth, h: img.naturalHeight, alt: img.alt, hosts: document.querySelectorAll('#editor-container > [id^="editor-"]:not(.editor-host-hidden)').length, editor: !!window.tabStore.getActiveTab().editor }
      : null;`), { message: 'the picture loaded', timeout: 10000 });
  assert.deepEqual(image, { w: 4, h: 3, alt: 'red.png', hosts: 0, editor: false });

  await app.executeSync('window.tabStore.setActiveTab(arguments[0])', [textId]);
  const tab = await activeTab(app);
  assert.equal(tab.text, 'back\n');
  const shown = await app.executeSync(`return [...document.getElementById('editor-container').children].map((c) => c.id + ':' + c.style.display)`);
  assert.ok(shown.includes(`editor-${textId}:block`), shown.join());
  assert.equal(
    await app.executeSync("const v = document.querySelector('.image-viewer'); return !v || v.style.display === 'none'"),
    true, 'the picture is no longer shown');
});

test('a file name made of markup shows as text and runs nothing', { skip }, async () => {
  const name = '<img src=x onerror=alert(1)>.txt';
  const file = write(name, 'plain\n');
  await app.executeSync('window.__ran = false; window.__alert = window.alert; window.alert = () => { window.__ran = true; };');
  await openPath(app, file, name);
  await app.executeSync("document.getElementById('tabs-overflow-btn').click()");
  const seen = await app.executeSync(`return {
    label: document.querySelector('.tab.active .tab-label').textContent,
    title: document.querySelector('.tab.active .tab-label').title,
    injected: document.querySelectorAll('#tabs img, #tabs-overflow-menu img').length,
    overflow: [...document.querySelectorAll('#tabs-overflow-menu .context-menu-item')].map((r) => r.firstChild.textContent),
  };`);
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(seen.label, name);
  assert.equal(seen.title, file);
  assert.equal(seen.injected, 0);
  assert.ok(seen.overflow.includes(name), seen.overflow.join());
  assert.equal(await app.executeSync('return window.__ran'), false);
  assert.deepEqual(messages().filter((m) => m === '1'), []);
  const problems = (await pageLog(app)).filter((l) => !/web worker|Failed to load custom theme|Illegal theme base|Invalid theme format|JSON|os error/i.test(l));
  assert.deepEqual(problems, []);
});
