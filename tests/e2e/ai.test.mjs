// Ask AI and prompt templates against a stand-in codex tool, in the real window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, makeFolders, missingTools, waitFor, REPO_ROOT } from './harness.mjs';
import { disposeApp, recordConsole } from './page_support.mjs';

const missing = missingTools();
const skip = missing.length ? `missing: ${missing.join(', ')}` : false;

let app;
let toolDir;
let codexHome;

function setTool(mode, answer) {
  fs.writeFileSync(path.join(toolDir, 'mode'), mode);
  fs.writeFileSync(path.join(toolDir, 'answer'), answer);
}

before(async () => {
  if (skip) return;
  const folders = makeFolders();
  toolDir = path.join(folders.work, 'tool');
  codexHome = path.join(folders.work, 'codex-home');
  fs.mkdirSync(toolDir, { recursive: true });
  setTool('answer', '');
  app = await launch({
    folders,
    env: {
      CODEX_BIN: path.join(REPO_ROOT, 'tests', 'e2e', 'tools', 'codex'),
      CODEX_HOME: codexHome,
      FAKE_CODEX_DIR: toolDir,
    },
  });
  await recordConsole(app);
});
after(async () => {
  await disposeApp(app);
});

/** A fresh untitled tab holding `text`, the caret or selection set by `select` (offsets). */
async function freshTab(text, [start, end]) {
  await app.evaluate('await window.appController.createNewFile();');
  await app.executeSync(`
    const editor = window.tabStore.getActiveTab().editor;
    editor.setValue(arguments[0]);
    const model = editor.getModel();
    const a = model.getPositionAt(arguments[1]);
    const b = model.getPositionAt(arguments[2]);
    editor.setSelection(new window.monaco.Range(a.lineNumber, a.column, b.lineNumber, b.column));
  `, [text, start, end]);
}

function editorState() {
  return app.executeSync(`
    const editor = window.tabStore.getActiveTab().editor;
    const model = editor.getModel();
    return { text: editor.getValue(), caret: model.getOffsetAt(editor.getPosition()),
             boxes: document.querySelectorAll('.ai-status-box').length };
  `);
}

/** Ask AI through the editor's action and the instruction modal. */
async function askAi(instruction, effort) {
  await app.executeSync(`
    window.__aiDone = false;
    window.tabStore.getActiveTab().editor.getAction('codex.runOnSelection').run();
  `);
  await waitFor(() => app.executeSync("return !!document.querySelector('.ai-instruction-text')"), { message: 'modal' });
  await app.executeSync(`
    document.querySelector('.ai-instruction-text').value = arguments[0];
    const radio = document.querySelector('input[name="effort"][value="' + arguments[1] + '"]');
    radio.checked = true;
    radio.dispatchEvent(new Event('change'));
    document.querySelector('.ai-instruction-run').click();
  `, [instruction, effort]);
  await waitFor(() => app.executeSync("return !document.querySelector('.ai-instruction-text')"), { message: 'modal closed' });
}

async function settled() {
  await waitFor(async () => (await editorState()).boxes === 0, { message: 'status box gone' });
  return editorState();
}

function toolArgs() {
  return fs.readFileSync(path.join(toolDir, 'args'), 'utf8');
}

function messages() {
  return app.dialogRequests().filter((r) => r.kind === 'message');
}

test('insert mode: the answer lands at the caret without the echo, and the caret follows', { skip }, async () => {
  setTool('answer', '  Bonjour le monde, voici une longue ligne de texte\n\n  second line\n');
  await freshTab('Hello world', [6, 6]);
  await askAi('Translate to French', 'high');
  const s = await settled();
  const answer = 'Bonjour le monde, voici une longue ligne de texte\n\n  second line';
  assert.equal(s.text, `Hello ${answer}world`);
  assert.equal(s.caret, 6 + answer.length);
  const args = toolArgs();
  assert.match(args, /^-c\nmodel_reasoning_effort=high\n/m);
  assert.match(args, /^Translate to French\n\n--- INPUT START ---\n\n--- INPUT END ---\n\nReturn only the transformed text\.$/m);
  const stored = await app.executeSync("return localStorage.getItem('vellumax.aiOverrides')");
  assert.equal(JSON.parse(stored).effort, 'high');
  const modalEffort = await app.executeSync(`
    window.tabStore.getActiveTab().editor.getAction('codex.runOnSelection').run();
    const checked = document.querySelector('input[name="effort"]:checked').value;
    document.querySelector('.ai-instruction-cancel').click();
    return checked;
  `);
  assert.equal(modalEffort, 'high', 'the next modal starts on the stored effort');
  assert.deepEqual(messages(), []);
});

test('Escape, Cancel and a click on the backdrop close the modal without a run or a stored effort', { skip }, async () => {
  await freshTab('keep', [0, 4]);
  const before = await app.executeSync("return localStorage.getItem('vellumax.aiOverrides')");
  const ways = {
    escape: `const area = document.querySelector('.ai-instruction-text');
             area.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));`,
    cancel: "document.querySelector('.ai-instruction-cancel').click();",
    backdrop: "document.querySelector('.ai-instruction-backdrop').click();",
  };
  for (const [name, script] of Object.entries(ways)) {
    const result = await app.executeSync(`
      window.tabStore.getActiveTab().editor.getAction('codex.runOnSelection').run();
      document.querySelector('input[name="effort"][value="low"]').click();
      document.querySelector('.ai-instruction-panel').click();
      const openAfterPanelClick = !!document.querySelector('.ai-instruction-backdrop');
      ${script}
      return { openAfterPanelClick, open: !!document.querySelector('.ai-instruction-backdrop'),
               boxes: document.querySelectorAll('.ai-status-box').length };
    `);
    assert.deepEqual(result, { openAfterPanelClick: true, open: false, boxes: 0 }, name);
  }
  assert.equal(await app.executeSync("return localStorage.getItem('vellumax.aiOverrides')"), before);
  assert.equal((await editorState()).text, 'keep');
});

test('replace mode: the selection is replaced by the trimmed answer after completion', { skip }, async () => {
  setTool('answer', '    monde\n      indented\n\n');
  await freshTab('Hello world!', [6, 11]);
  await askAi('', 'low');
  const s = await settled();
  assert.equal(s.text, 'Hello monde\n      indented!');
  assert.equal(s.caret, 6 + 'monde\n      indented'.length);
  assert.match(toolArgs(), /^Translate to Ukrainian\n\n--- INPUT START ---\nworld\n--- INPUT END ---/m);
});

test('replace mode follows the selection through edits made during the run', { skip }, async () => {
  const cases = [
    {
      name: 'typing before the selection moves it: the answer replaces what was selected',
      caret: 0, typed: 'ABC', expected: 'ABCKEEP1 ANSWER KEEP2',
    },
    {
      name: 'typing right after it stays outside it',
      caret: 16, typed: 'xy', expected: 'KEEP1 ANSWERxy KEEP2',
    },
    {
      name: 'the selected text edited meanwhile stays; the answer goes in after it',
      caret: 10, typed: 'Z', expected: 'KEEP1 [SELZECTED]ANSWER KEEP2',
    },
  ];
  for (const c of cases) {
    setTool('gate', 'ANSWER\n');
    fs.rmSync(path.join(toolDir, 'go'), { force: true });
    fs.rmSync(path.join(toolDir, 'pid'), { force: true });
    await freshTab('KEEP1 [SELECTED] KEEP2', [6, 16]);
    await askAi('Do', 'low');
    // The tool has started and waits: the user goes on typing elsewhere.
    await waitFor(() => fs.existsSync(path.join(toolDir, 'pid')), { message: `${c.name}: tool started` });
    await app.executeSync(`
      const editor = window.tabStore.getActiveTab().editor;
      editor.focus();
      editor.setPosition(editor.getModel().getPositionAt(arguments[0]));
    `, [c.caret]);
    await app.typeText(c.typed);
    fs.writeFileSync(path.join(toolDir, 'go'), '');
    const s = await settled();
    assert.equal(s.text, c.expected, c.name);
  }
  fs.rmSync(path.join(toolDir, 'go'), { force: true });
});

test('insert mode: the streamed answer stays whole through edits made while it streams', { skip }, async () => {
  const cases = [
    {
      name: 'typing before the answer moves where it goes on',
      text: 'Hello world', caret: 6, moveTo: 0, typed: 'AB', expected: 'ABHello first line\nsecond lineworld',
    },
    {
      name: 'typing where the caret follows the answer: the typed text comes after all of it',
      text: 'Hello world', caret: 6, moveTo: null, typed: 'xy', expected: 'Hello first line\nsecond linexyworld',
    },
    {
      name: 'a CR LF document: each line end is two characters there',
      text: 'Hello\r\nworld', caret: 7, moveTo: null, typed: '', expected: 'Hello\r\nfirst line\r\nsecond lineworld',
    },
  ];
  for (const c of cases) {
    setTool('halves', 'first line\n');
    fs.writeFileSync(path.join(toolDir, 'rest'), 'second line\n');
    fs.rmSync(path.join(toolDir, 'go'), { force: true });
    await freshTab(c.text, [c.caret, c.caret]);
    await askAi('Do', 'low');
    await waitFor(async () => (await editorState()).text.includes('first line'), { message: `${c.name}: first half streamed` });
    if (c.typed) {
      await app.executeSync(`
        const editor = window.tabStore.getActiveTab().editor;
        editor.focus();
        if (arguments[0] !== null) editor.setPosition(editor.getModel().getPositionAt(arguments[0]));
      `, [c.moveTo]);
      await app.typeText(c.typed);
      await waitFor(async () => (await editorState()).text.includes(c.typed), { message: `${c.name}: typed` });
    }
    fs.writeFileSync(path.join(toolDir, 'go'), '');
    const s = await settled();
    assert.equal(s.text, c.expected, c.name);
  }
  fs.rmSync(path.join(toolDir, 'go'), { force: true });
  assert.deepEqual(messages(), []);
});

test('Cancel in the status box ends the run: no alert, streamed text stays', { skip }, async () => {
  setTool('hang', 'partial answer\n');
  await freshTab('', [0, 0]);
  await app.executeSync(`
    const tab = window.tabStore.getActiveTab();
    window.appController.editor.runCodex(tab.editor, tab, 'Go', undefined, '');
  `);
  await waitFor(async () => (await editorState()).text === 'partial answer\n', { message: 'streamed text' });
  await app.executeSync("document.querySelector('.ai-status-box button').click()");
  const s = await settled();
  assert.equal(s.text, 'partial answer\n');
  assert.doesNotMatch(toolArgs(), /model_reasoning_effort/);
  assert.deepEqual(messages(), []);
});

test('a failing tool shows the failure alert with its output', { skip }, async () => {
  setTool('fail', '');
  await freshTab('abc', [0, 3]);
  await askAi('Do', 'minimal');
  await settled();
  const alert = await waitFor(() => messages()[0], { message: 'alert' });
  assert.ok(
    alert.options.message.startsWith(
      'AI failed to run. Please ensure the Codex CLI is installed and available in PATH.\n\n',
    ),
  );
  assert.match(alert.options.message, /error: not logged in/);
  assert.equal((await editorState()).text, 'abc');
});

test('templates saved in the manager and the modal become actions and are written to the file', { skip }, async () => {
  await freshTab('x', [0, 0]);
  await app.evaluate("await window.appController.handleMenuEvent('ai_manage_templates');");
  await app.executeSync(`
    document.querySelector('.ai-manager-add').click();
    const name = document.querySelector('.ai-card-name');
    name.value = '  Shout  ';
    name.dispatchEvent(new Event('input'));
    const area = document.querySelector('.ai-card-instruction');
    area.value = 'Upper case';
    area.dispatchEvent(new Event('input'));
    document.querySelector('.ai-manager-save').click();
  `);
  const file = path.join(codexHome, 'ai_templates.json');
  const saved = await waitFor(() => fs.existsSync(file) && JSON.parse(fs.readFileSync(file, 'utf8')), { message: 'file' });
  assert.equal(saved.length, 1);
  assert.deepEqual({ ...saved[0], id: undefined }, { id: undefined, name: 'Shout', instruction: 'Upper case' });
  assert.match(saved[0].id, /^[0-9a-z]+-[0-9a-z]{0,6}$/);
  const action = await app.executeSync(`
    const a = window.tabStore.getActiveTab().editor.getAction('codex.macro.' + arguments[0]);
    return a ? a.label : null;
  `, [saved[0].id]);
  assert.equal(action, 'Shout');

  // Save as Template from the instruction modal appends a second one with the modal's effort.
  await app.executeSync(`
    window.tabStore.getActiveTab().editor.getAction('codex.runOnSelection').run();
    document.querySelector('.ai-instruction-text').value = 'Summarise';
    document.querySelector('.ai-template-open').click();
    const name = document.querySelector('.ai-template-name');
    name.value = '   ';
    document.querySelector('.ai-template-save').click();
    name.value = 'Short';
    document.querySelector('.ai-template-save').click();
    document.querySelector('.ai-instruction-cancel').click();
  `);
  const both = await waitFor(() => {
    const list = JSON.parse(fs.readFileSync(file, 'utf8'));
    return list.length === 2 && list;
  }, { message: 'second template in the file' });
  assert.equal(both[1].name, 'Short');
  assert.equal(both[1].instruction, 'Summarise');
  assert.equal(both[1].effort, 'minimal', 'the modal started on the effort stored by the last Run');
  const stored = await app.executeSync("return localStorage.getItem('vellumax.aiTemplates')");
  assert.equal(stored, fs.readFileSync(file, 'utf8'));

  // The template's action runs without the modal, with its own instruction.
  setTool('answer', 'LOUD\n');
  await app.executeSync(`
    window.tabStore.getActiveTab().editor.getAction('codex.macro.' + arguments[0]).run();
  `, [saved[0].id]);
  const s = await settled();
  assert.equal(s.text, 'LOUDx');
  assert.match(toolArgs(), /^Upper case\n\n--- INPUT START ---/m);
  assert.match(toolArgs(), /model_reasoning_effort=minimal/, 'inherit: the stored default when added');
  const log = await app.executeSync('return window.__pageLog');
  // Only the failing-tool test may have logged about AI; Monaco's own noise is not ours.
  const ours = log.filter((l) => /AI|macro|Codex|uncaught/.test(l));
  assert.deepEqual(ours.filter((l) => !/^(warn: Codex failed|error: AI action failed)/.test(l)), []);
});

test('AI defaults modal starts on the stored effort and Save keeps the other stored fields', { skip }, async () => {
  await app.executeSync(`localStorage.setItem('vellumax.aiOverrides', JSON.stringify({ effort: 'low', other: 5 }));`);
  const open = () => app.executeSync(`
    window.__defaults = window.appController.handleMenuEvent('ai_settings');
    return document.querySelector('input[name="eff_default"]:checked').value;
  `);
  assert.equal(await open(), 'low');
  await app.executeSync(`
    document.querySelector('input[name="eff_default"][value="medium"]').click();
    document.querySelector('.ai-defaults-modal .btn:not(.primary)').click();
  `);
  assert.equal(await app.executeSync('return !!document.querySelector(".ai-defaults-modal")'), false);
  assert.equal(await open(), 'low', 'Cancel stored nothing');
  await app.evaluate(`
    document.querySelector('input[name="eff_default"][value="high"]').click();
    document.querySelector('.ai-defaults-modal .btn.primary').click();
    await window.__defaults;
  `);
  const stored = JSON.parse(await app.executeSync("return localStorage.getItem('vellumax.aiOverrides')"));
  assert.deepEqual(stored, { effort: 'high', other: 5 });
  await app.executeSync(`localStorage.setItem('vellumax.aiOverrides', '[1]');`);
  assert.equal(await open(), 'minimal', 'a stored value that is no object');
  await app.executeSync("document.querySelector('.ai-defaults-modal').click();");
  assert.equal(await app.executeSync('return !!document.querySelector(".ai-defaults-modal")'), false);
});

test('manager: moving, deleting and Cancel edit only the working copy until Save', { skip }, async () => {
  await app.executeSync(`
    window.appController.editor.setMacros([
      { id: 'c1', name: 'C', instruction: 'c' },
      { id: 'a1', name: 'A', instruction: 'a', effort: 'low' },
      { id: 'b1', name: 'B', instruction: 'b' },
    ]);
  `);
  const names = () => app.executeSync(
    "return [...document.querySelectorAll('.ai-card-name')].map((n) => n.value)");
  const storedNames = async () => JSON.parse(
    await app.executeSync("return localStorage.getItem('vellumax.aiTemplates')")).map((t) => t.name);

  await app.evaluate("await window.appController.handleMenuEvent('ai_manage_templates');");
  await app.executeSync(`
    const cards = document.querySelectorAll('.ai-template-card');
    cards[0].querySelector('.ai-card-up').click();
    cards[2].querySelector('.ai-card-down').click();
    cards[0].querySelector('.ai-card-down').click();
  `);
  assert.deepEqual(await names(), ['A', 'C', 'B'], 'the card moved at once; edge moves do nothing');
  await app.executeSync(`
    document.querySelectorAll('.ai-template-card')[2].querySelector('.ai-card-delete').click();
    document.querySelector('.ai-manager-cancel').click();
  `);
  assert.deepEqual(await storedNames(), ['C', 'A', 'B'], 'Cancel dropped the edits');

  await app.evaluate("await window.appController.handleMenuEvent('ai_manage_templates');");
  await app.executeSync(`
    const cards = document.querySelectorAll('.ai-template-card');
    cards[0].querySelector('.ai-card-down').click();
    cards[2].querySelector('.ai-card-delete').click();
    const effort = document.querySelectorAll('.ai-card-effort')[0];
    effort.value = '';
    effort.dispatchEvent(new Event('change'));
    document.querySelector('.ai-manager-save').click();
  `);
  const saved = JSON.parse(await app.executeSync("return localStorage.getItem('vellumax.aiTemplates')"));
  assert.deepEqual(saved, [
    { id: 'a1', name: 'A', instruction: 'a' },
    { id: 'c1', name: 'C', instruction: 'c' },
  ]);
  const file = path.join(codexHome, 'ai_templates.json');
  await waitFor(() => fs.readFileSync(file, 'utf8') === JSON.stringify(saved), { message: 'file rewritten' });
  const kept = await app.executeSync(
    "return !!window.tabStore.getActiveTab().editor.getAction('codex.macro.b1')");
  assert.equal(kept, true, 'an open editor keeps the action of a deleted template');
});

test('closing the tab of a running run: nothing is written and the box goes at completion', { skip }, async () => {
  setTool('slow', 'late answer\n');
  await app.evaluate('await window.appController.createNewFile();');
  await app.executeSync('window.__pageLog.length = 0;');
  const alertsBefore = messages().length;
  const closedId = await app.evaluate(`
    const tab = window.tabStore.getActiveTab();
    window.__closedRun = window.appController.editor.runCodex(tab.editor, tab, 'Go', undefined, '');
    await new Promise((resolve) => setTimeout(resolve, 0));
    await window.appController.closeTab(tab.id);
    return tab.id;
  `);
  assert.equal(await app.executeSync('return !!window.tabStore.getTab(arguments[0])', [closedId]), false);
  await app.evaluate('await window.__closedRun;');
  assert.equal(await app.executeSync("return document.querySelectorAll('.ai-status-box').length"), 0);
  assert.equal(messages().length, alertsBefore);
  const log = await app.executeSync('return window.__pageLog');
  assert.deepEqual(log.filter((l) => /AI|Codex|uncaught/.test(l)), []);
});
