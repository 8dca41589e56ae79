// The find bar in the real window: shown by Ctrl+F, searching as the user types, highlights and
// count, stepping, the option toggles, Find All, hiding, and highlights kept per tab.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, missingTools, waitFor, Keys } from './harness.mjs';
import { recordConsole, pageLog, openPath, disposeApp } from './page_support.mjs';

const missing = missingTools();
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;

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

const write = (name, text) => {
  const file = path.join(work, name);
  fs.writeFileSync(file, text);
  return file;
};
const settle = (predicate, message) => waitFor(predicate, { message, timeout: 5000 });

// What the user sees of the bar and of one tab's editor (the active one unless an id is given).
function findState(tabId) {
  return app.executeSync(`
    const tab = arguments[0] ? window.tabStore.getTab(arguments[0]) : window.tabStore.getActiveTab();
    const editor = tab && tab.editor;
    const active = document.activeElement;
    const highlights = editor
      ? editor.getModel().getAllDecorations().filter((d) => d.options.className === 'search-highlight')
      : [];
    return {
      visible: !document.getElementById('search-panel').classList.contains('hidden'),
      count: document.getElementById('search-results-count').textContent,
      input: document.getElementById('search-input').value,
      focus: active && active.id === 'search-input' ? 'input'
        : active && active.closest && active.closest('.monaco-editor') ? 'editor' : (active && active.id) || 'other',
      inputSelected: (() => {
        const el = document.getElementById('search-input');
        return el.selectionStart === 0 && el.selectionEnd === el.value.length;
      })(),
      highlights: highlights.map((d) => [d.range.startLineNumber, d.range.startColumn]),
      selections: editor ? editor.getSelections().map((s) =>
        [s.startLineNumber, s.startColumn, s.endLineNumber, s.endColumn]) : [],
      active: ['case-sensitive-btn', 'whole-word-btn', 'regex-btn']
        .filter((id) => document.getElementById(id).classList.contains('active')),
    };
  `, [tabId ?? null]);
}

const waitCount = (count) =>
  settle(async () => {
    const s = await findState();
    return s.count === count ? s : null;
  }, `count "${count}"`);

const focusEditor = () => app.executeSync('window.tabStore.getActiveTab().editor.focus()');

async function showBar() {
  await app.pressKeys(Keys.Control, 'f');
  return settle(async () => {
    const s = await findState();
    return s.visible && s.focus === 'input' ? s : null;
  }, 'the bar shown with the focus in its input');
}

async function hideBar() {
  await app.pressKeys(Keys.Escape);
  return settle(async () => {
    const s = await findState();
    return !s.visible ? s : null;
  }, 'the bar hidden');
}

async function setQuery(text) {
  await app.executeSync(`
    const input = document.getElementById('search-input');
    input.focus();
    input.select();
  `);
  if (text) await app.typeText(text);
  else await app.pressKeys(Keys.Backspace);
}

test('Ctrl+F, typing, highlights, count, stepping, toggles and Escape', { skip }, async () => {
  await openPath(app, write('words.txt', 'ab AB xab\na.b axb ab\n'), 'words.txt');
  await focusEditor();
  let s = await showBar();
  assert.equal(s.count, '');

  await app.typeText('ab');
  s = await waitCount('4 matches');
  assert.equal(s.input, 'ab', 'the typing went on into the input');
  assert.equal(s.focus, 'input', 'the search did not take the focus');
  assert.deepEqual(s.highlights, [[1, 1], [1, 4], [1, 8], [2, 9]]);
  // The editor draws new decorations at its next frame.
  assert.ok(await settle(() => app.executeSync("return document.querySelectorAll('.search-highlight').length > 0"),
    'the highlights are drawn'));

  await app.typeText(Keys.Enter);
  s = await settle(async () => {
    const st = await findState();
    return st.focus === 'editor' ? st : null;
  }, 'the focus in the editor after Enter');
  assert.deepEqual(s.selections, [[1, 1, 1, 3]]);

  const steps = [
    { name: 'next', button: '#find-next-btn', expected: [1, 4, 1, 6] },
    { name: 'next', button: '#find-next-btn', expected: [1, 8, 1, 10] },
    { name: 'next', button: '#find-next-btn', expected: [2, 9, 2, 11] },
    { name: 'next wraps to the first', button: '#find-next-btn', expected: [1, 1, 1, 3] },
    { name: 'previous wraps to the last', button: '#find-prev-btn', expected: [2, 9, 2, 11] },
    { name: 'previous', button: '#find-prev-btn', expected: [1, 8, 1, 10] },
  ];
  for (const step of steps) {
    await app.click(step.button);
    s = await findState();
    assert.deepEqual(s.selections, [step.expected], step.name);
  }

  const toggles = [
    { name: 'match case', button: '#case-sensitive-btn', query: 'ab', active: ['case-sensitive-btn'], count: '3 matches' },
    { name: 'match case off', button: '#case-sensitive-btn', query: 'ab', active: [], count: '4 matches' },
    { name: 'whole word, text escaped', button: '#whole-word-btn', query: 'a.b', active: ['whole-word-btn'], count: '1 matches' },
    { name: 'regex beside whole word', button: '#regex-btn', query: 'a.b', active: ['whole-word-btn', 'regex-btn'], count: '2 matches' },
  ];
  for (const t of toggles) {
    await setQuery(t.query);
    await app.click(t.button);
    s = await findState();
    assert.equal(s.count, t.count, t.name);
    assert.deepEqual(s.active, t.active, t.name);
  }

  // An invalid pattern finds nothing: count 0 and no highlights.
  await setQuery('(');
  s = await waitCount('0 matches');
  assert.deepEqual(s.highlights, []);
  await app.click('#regex-btn');
  await app.click('#whole-word-btn');

  await setQuery('ab');
  s = await waitCount('4 matches');
  s = await hideBar();
  assert.deepEqual(s.highlights, [], 'hiding removes the highlights');
  assert.equal(s.focus, 'editor');
  assert.equal(s.count, '4 matches', 'the count keeps its text');

  s = await showBar();
  assert.equal(s.input, 'ab');
  assert.ok(s.inputSelected, 'the old text is selected');
  assert.equal(s.count, '4 matches');
  assert.deepEqual(s.highlights, [], 'showing runs no search');

  await setQuery('');
  s = await waitCount('');
  assert.deepEqual(s.highlights, []);
  await hideBar();
});

test('Find All selects every occurrence; hiding collapses them to one cursor', { skip }, async () => {
  await openPath(app, write('many.txt', 'one two one\ntwo one\n'), 'many.txt');
  await focusEditor();
  await showBar();
  await setQuery('one');
  await waitCount('3 matches');
  await app.click('#find-all-btn');
  let s = await settle(async () => {
    const st = await findState();
    return st.selections.length === 3 ? st : null;
  }, 'three selections');
  assert.equal(s.focus, 'editor');

  await app.click('#close-search-btn');
  s = await settle(async () => {
    const st = await findState();
    return !st.visible ? st : null;
  }, 'closed by its button');
  assert.equal(s.selections.length, 1);
  const [[sl, sc, el, ec]] = s.selections;
  assert.deepEqual([sl, sc], [el, ec], 'one empty selection');
  assert.equal(s.focus, 'editor');
});

test('highlights stay with their tab; an image tab shows no count', { skip }, async () => {
  const first = write('first.txt', 'cat cat\n');
  const second = write('second.txt', 'dog cat\n');
  const image = path.join(work, 'dot.png');
  fs.writeFileSync(image, Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
    'base64'));
  await openPath(app, first, 'first.txt');
  const firstId = await app.executeSync('return window.tabStore.getActiveTab().id');
  await focusEditor();
  await showBar();
  await setQuery('cat');
  await waitCount('2 matches');

  await openPath(app, second, 'second.txt');
  let s = await findState(firstId);
  assert.equal(s.highlights.length, 2, 'the first tab keeps its highlights');
  s = await findState();
  assert.deepEqual(s.highlights, [], 'the new tab has none until a search');
  await app.click('#find-next-btn');
  s = await findState();
  assert.deepEqual(s.selections, [[1, 1, 1, 4]], 'Next moves over the last search\'s ranges');

  await showBar();
  await hideBar();
  s = await findState(firstId);
  assert.equal(s.highlights.length, 2, 'hiding in another tab leaves them');

  await openPath(app, image, 'dot.png');
  await showBar();
  await setQuery('cat');
  await settle(() => app.executeSync("return document.getElementById('search-input').value === 'cat'"), 'typed');
  await app.click('#find-next-btn');
  await app.click('#find-all-btn');
  s = await waitCount('');
  assert.equal(s.visible, true);
  await hideBar();

  assert.deepEqual((await pageLog(app)).filter((line) => !/web worker/i.test(line)), []);
});
