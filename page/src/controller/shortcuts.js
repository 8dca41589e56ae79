// Page-wide keyboard shortcuts, seen in the capture phase before the focused element and the
// editors. Keys are matched by the character they produce.

const EDITOR_ACTIONS = Object.freeze({
  d: 'editor.action.addSelectionToNextFindMatch',
  L: 'editor.action.selectHighlights',
  K: 'editor.action.deleteLines',
  '/': 'editor.action.commentLine',
});

/**
 * Which row a key press matches, first match wins.
 * @param {{ key: string, ctrlKey?: boolean, metaKey?: boolean, shiftKey?: boolean }} event
 * @param {{ hasEditor: boolean, findVisible: boolean }} context
 * @returns {null | { action: string, editorAction?: string, stop: boolean }}
 *   null: the key is left alone; `stop` false: default prevented but the key goes on
 */
export function matchShortcut(event, { hasEditor, findVisible }) {
  const mod = Boolean(event.ctrlKey || event.metaKey);
  const key = typeof event.key === 'string' ? event.key : '';
  const letter = key.length === 1 ? key.toLowerCase() : '';
  if (mod && letter === 'r') return { action: 'none', stop: true };
  if (key === 'F5') return { action: 'none', stop: true };
  if (mod && event.shiftKey && letter === 's') return { action: 'saveAs', stop: true };
  if (mod && letter === 's') return { action: 'save', stop: true };
  if (mod && letter === 'f') return { action: 'find', stop: false };
  if (mod && hasEditor) {
    if (letter === 'd') return { action: 'editor', editorAction: EDITOR_ACTIONS.d, stop: true };
    if (event.shiftKey && letter === 'l') return { action: 'editor', editorAction: EDITOR_ACTIONS.L, stop: true };
    if (event.shiftKey && letter === 'k') return { action: 'editor', editorAction: EDITOR_ACTIONS.K, stop: true };
    if (key === '/') return { action: 'editor', editorAction: EDITOR_ACTIONS['/'], stop: true };
  }
  if (key === 'Escape' && findVisible) return { action: 'hideFind', stop: true };
  return null;
}

// Keys typed in a modal dialog belong to that dialog.
function insideModal(target) {
  return typeof target?.closest === 'function' && target.closest('.modal') !== null;
}

// A started operation reports its own failures; this only keeps a rejection from going unhandled.
function start(operation) {
  Promise.resolve(operation).catch((error) => console.error(error));
}

/**
 * The shortcut handler's body, for one key-down event; `controller` is the page's controller.
 * @returns {boolean} whether the key was taken
 */
export function handleShortcutKey(controller, event) {
  if (insideModal(event.target)) return false;
  const editor = controller.tabStore.getActiveTab()?.editor ?? null;
  const match = matchShortcut(event, {
    hasEditor: Boolean(editor),
    findVisible: Boolean(controller.searchPanel?.isVisible?.()),
  });
  if (!match) return false;
  event.preventDefault();
  if (match.stop) event.stopPropagation();
  switch (match.action) {
    case 'saveAs':
      start(controller.saveActiveFileAs());
      break;
    case 'save':
      start(controller.saveActiveFile());
      break;
    case 'find':
      controller.searchPanel?.show?.();
      break;
    case 'editor':
      // An action the editor does not offer runs nothing; the key is still taken.
      start(editor.getAction(match.editorAction)?.run());
      break;
    case 'hideFind':
      controller.searchPanel?.hide?.();
      break;
    default:
      break;
  }
  return true;
}

export const shortcuts = {
  setupShortcuts() {
    document.addEventListener('keydown', (event) => handleShortcutKey(this, event), true);
  },
};
