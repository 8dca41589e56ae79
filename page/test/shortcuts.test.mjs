import { test } from 'node:test';
import assert from 'node:assert/strict';
import { matchShortcut, handleShortcutKey } from '../src/controller/shortcuts.js';

test('key presses are matched in order, by the character they produce', () => {
  const withEditor = { hasEditor: true, findVisible: false };
  const cases = [
    { name: 'Ctrl+R does not reload', event: { key: 'r', ctrlKey: true }, expected: { action: 'none', stop: true } },
    { name: 'Cmd+Shift+R does not reload', event: { key: 'R', metaKey: true, shiftKey: true }, expected: { action: 'none', stop: true } },
    { name: 'F5 with any modifiers', event: { key: 'F5', altKey: true }, expected: { action: 'none', stop: true } },
    { name: 'Ctrl+Shift+S is Save As, never Save', event: { key: 'S', ctrlKey: true, shiftKey: true }, expected: { action: 'saveAs', stop: true } },
    { name: 'Ctrl+S is Save', event: { key: 's', ctrlKey: true }, expected: { action: 'save', stop: true } },
    { name: 'Ctrl+Alt+S is Save', event: { key: 's', ctrlKey: true, altKey: true }, expected: { action: 'save', stop: true } },
    { name: 'Ctrl+Shift+F shows the find bar and the key goes on', event: { key: 'F', ctrlKey: true, shiftKey: true }, expected: { action: 'find', stop: false } },
    { name: 'Ctrl+D adds the next match', event: { key: 'd', ctrlKey: true }, expected: { action: 'editor', editorAction: 'editor.action.addSelectionToNextFindMatch', stop: true } },
    { name: 'Ctrl+Shift+L selects all occurrences', event: { key: 'L', ctrlKey: true, shiftKey: true }, expected: { action: 'editor', editorAction: 'editor.action.selectHighlights', stop: true } },
    { name: 'Ctrl+L without Shift is no shortcut', event: { key: 'l', ctrlKey: true }, expected: null },
    { name: 'Ctrl+Shift+K deletes lines', event: { key: 'K', ctrlKey: true, shiftKey: true }, expected: { action: 'editor', editorAction: 'editor.action.deleteLines', stop: true } },
    { name: 'Ctrl with the "/" character comments', event: { key: '/', ctrlKey: true, shiftKey: true }, expected: { action: 'editor', editorAction: 'editor.action.commentLine', stop: true } },
    { name: 'a plain letter is left alone', event: { key: 's' }, expected: null },
    { name: 'Escape with the find bar hidden is left alone', event: { key: 'Escape' }, expected: null },
  ];
  for (const c of cases) assert.deepEqual(matchShortcut(c.event, withEditor), c.expected, c.name);

  // A layout that gives non-Latin characters: the Latin character of the same key counts.
  const layouts = [
    { name: 'Ukrainian Ctrl+S', event: { key: 'і', code: 'KeyS', ctrlKey: true }, expected: { action: 'save', stop: true } },
    { name: 'Ukrainian Ctrl+Shift+S', event: { key: 'І', code: 'KeyS', ctrlKey: true, shiftKey: true }, expected: { action: 'saveAs', stop: true } },
    { name: 'Ukrainian Ctrl+D', event: { key: 'в', code: 'KeyD', ctrlKey: true }, expected: { action: 'editor', editorAction: 'editor.action.addSelectionToNextFindMatch', stop: true } },
    { name: 'Ukrainian Ctrl+Shift+K', event: { key: 'Л', code: 'KeyK', ctrlKey: true, shiftKey: true }, expected: { action: 'editor', editorAction: 'editor.action.deleteLines', stop: true } },
    { name: 'Russian Ctrl+R does not reload', event: { key: 'к', code: 'KeyR', ctrlKey: true }, expected: { action: 'none', stop: true } },
    { name: 'Greek Ctrl+F', event: { key: 'φ', code: 'KeyF', ctrlKey: true }, expected: { action: 'find', stop: false } },
    { name: 'a Cyrillic key at the "/" place comments', event: { key: 'є', code: 'Slash', ctrlKey: true }, expected: { action: 'editor', editorAction: 'editor.action.commentLine', stop: true } },
    // A Latin layout keeps its own characters: on a German keyboard Z sits where Y is in the US.
    { name: 'German Ctrl+S by its character', event: { key: 's', code: 'KeyS', ctrlKey: true }, expected: { action: 'save', stop: true } },
    { name: 'German "ö" is no shortcut by its place', event: { key: 'ö', code: 'Semicolon', ctrlKey: true }, expected: null },
    { name: 'French Ctrl+D by its character, not its place', event: { key: 'd', code: 'KeyE', ctrlKey: true }, expected: { action: 'editor', editorAction: 'editor.action.addSelectionToNextFindMatch', stop: true } },
  ];
  for (const c of layouts) assert.deepEqual(matchShortcut(c.event, withEditor), c.expected, c.name);

  const noEditor = { hasEditor: false, findVisible: true };
  assert.equal(matchShortcut({ key: 'd', ctrlKey: true }, noEditor), null, 'no editor: Ctrl+D keeps its default');
  assert.equal(matchShortcut({ key: '/', ctrlKey: true }, noEditor), null);
  assert.deepEqual(matchShortcut({ key: 'Escape' }, noEditor), { action: 'hideFind', stop: true });
  assert.deepEqual(matchShortcut({ key: 's', metaKey: true }, noEditor), { action: 'save', stop: true });
});

// A controller and key event stand-in that record what the handler did to them.
function fixture({ editorActions = ['editor.action.commentLine'], activeTab = 'editor', findVisible = false } = {}) {
  const calls = [];
  const editor = {
    getAction: (id) => (editorActions.includes(id) ? { run: () => calls.push(`run ${id}`) } : null),
  };
  const tab = activeTab === 'editor' ? { id: 't1', editor } : activeTab === 'image' ? { id: 't1' } : null;
  const controller = {
    tabStore: { getActiveTab: () => tab },
    searchPanel: {
      isVisible: () => findVisible,
      show: () => calls.push('show find'),
      hide: () => calls.push('hide find'),
    },
    saveActiveFile: () => { calls.push('save'); return Promise.resolve(); },
    saveActiveFileAs: () => { calls.push('save as'); return Promise.resolve(); },
  };
  const press = (init, { inModal = false } = {}) => {
    const event = {
      ...init,
      target: { closest: (selector) => (inModal && selector === '.modal' ? {} : null) },
      prevented: false,
      stopped: false,
      preventDefault() { this.prevented = true; },
      stopPropagation() { this.stopped = true; },
    };
    handleShortcutKey(controller, event);
    return { prevented: event.prevented, stopped: event.stopped };
  };
  return { calls, press };
}

test('the handler acts once per key and stops only the keys it owns', () => {
  const cases = [
    { name: 'Ctrl+R only suppressed', key: { key: 'r', ctrlKey: true }, expected: { prevented: true, stopped: true, calls: [] } },
    { name: 'F5 only suppressed', key: { key: 'F5' }, expected: { prevented: true, stopped: true, calls: [] } },
    { name: 'Ctrl+Shift+S saves as', key: { key: 'S', ctrlKey: true, shiftKey: true }, expected: { prevented: true, stopped: true, calls: ['save as'] } },
    { name: 'Cmd+S saves', key: { key: 's', metaKey: true }, expected: { prevented: true, stopped: true, calls: ['save'] } },
    { name: 'Ctrl+F shows find and goes on', key: { key: 'f', ctrlKey: true }, expected: { prevented: true, stopped: false, calls: ['show find'] } },
    { name: 'Ctrl+/ runs the comment action', key: { key: '/', ctrlKey: true }, expected: { prevented: true, stopped: true, calls: ['run editor.action.commentLine'] } },
    { name: 'an action the editor lacks still takes the key', key: { key: 'd', ctrlKey: true }, expected: { prevented: true, stopped: true, calls: [] } },
    { name: 'Escape with the find bar hidden is untouched', key: { key: 'Escape' }, expected: { prevented: false, stopped: false, calls: [] } },
    { name: 'Ctrl+H is left to the menu', key: { key: 'h', ctrlKey: true }, expected: { prevented: false, stopped: false, calls: [] } },
  ];
  for (const c of cases) {
    const { calls, press } = fixture();
    assert.deepEqual({ ...press(c.key), calls }, c.expected, c.name);
  }
});

test('an image tab, an empty window, a modal and a visible find bar change what a key does', () => {
  const cases = [
    { name: 'image tab: Ctrl+D keeps its default', setup: { activeTab: 'image' }, key: { key: 'd', ctrlKey: true }, expected: { prevented: false, stopped: false, calls: [] } },
    { name: 'no tab: Ctrl+Shift+K keeps its default', setup: { activeTab: null }, key: { key: 'K', ctrlKey: true, shiftKey: true }, expected: { prevented: false, stopped: false, calls: [] } },
    { name: 'no tab: Ctrl+S still saves', setup: { activeTab: null }, key: { key: 's', ctrlKey: true }, expected: { prevented: true, stopped: true, calls: ['save'] } },
    { name: 'find bar visible: Escape only hides it', setup: { findVisible: true }, key: { key: 'Escape' }, expected: { prevented: true, stopped: true, calls: ['hide find'] } },
    // Inside a modal a possible menu accelerator is consumed, so the window's accelerator does not
    // fire behind it either; the keys a text field edits with keep their default.
    { name: 'in a modal: Ctrl+S does nothing', setup: {}, modal: true, key: { key: 's', ctrlKey: true }, expected: { prevented: true, stopped: false, calls: [] } },
    { name: 'in a modal: Ctrl+N does nothing', setup: {}, modal: true, key: { key: 'n', ctrlKey: true }, expected: { prevented: true, stopped: false, calls: [] } },
    { name: 'in a modal: Ctrl+Shift+L does nothing', setup: {}, modal: true, key: { key: 'L', ctrlKey: true, shiftKey: true }, expected: { prevented: true, stopped: false, calls: [] } },
    { name: 'in a modal, Ukrainian layout: Ctrl+W does nothing', setup: {}, modal: true, key: { key: 'ц', code: 'KeyW', ctrlKey: true }, expected: { prevented: true, stopped: false, calls: [] } },
    { name: 'in a modal: Ctrl+V pastes', setup: {}, modal: true, key: { key: 'v', ctrlKey: true }, expected: { prevented: false, stopped: false, calls: [] } },
    { name: 'in a modal: Ctrl+Shift+Z redoes', setup: {}, modal: true, key: { key: 'Z', ctrlKey: true, shiftKey: true }, expected: { prevented: false, stopped: false, calls: [] } },
    { name: 'in a modal: Ctrl+ArrowLeft moves by word', setup: {}, modal: true, key: { key: 'ArrowLeft', ctrlKey: true }, expected: { prevented: false, stopped: false, calls: [] } },
    { name: 'in a modal: F5 is not suppressed', setup: {}, modal: true, key: { key: 'F5' }, expected: { prevented: false, stopped: false, calls: [] } },
    { name: 'in a modal: Escape reaches the modal', setup: { findVisible: true }, modal: true, key: { key: 'Escape' }, expected: { prevented: false, stopped: false, calls: [] } },
  ];
  for (const c of cases) {
    const { calls, press } = fixture(c.setup);
    assert.deepEqual({ ...press(c.key, { inModal: c.modal }), calls }, c.expected, c.name);
  }
});
