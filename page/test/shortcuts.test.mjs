import { test } from 'node:test';
import assert from 'node:assert/strict';
import { matchShortcut } from '../src/controller/shortcuts.js';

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

  const noEditor = { hasEditor: false, findVisible: true };
  assert.equal(matchShortcut({ key: 'd', ctrlKey: true }, noEditor), null, 'no editor: Ctrl+D keeps its default');
  assert.equal(matchShortcut({ key: '/', ctrlKey: true }, noEditor), null);
  assert.deepEqual(matchShortcut({ key: 'Escape' }, noEditor), { action: 'hideFind', stop: true });
  assert.deepEqual(matchShortcut({ key: 's', metaKey: true }, noEditor), { action: 'save', stop: true });
});
