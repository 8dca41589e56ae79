// Page-wide keyboard shortcuts, seen in the capture phase before the focused element and the
// editors. Keys are matched by the character they produce; where the keyboard layout gives a
// character that is not Latin (Cyrillic, Greek...), by the Latin character of the same key.
import { installModalFocusGuard, openModal } from './modal_guard.js';

const EDITOR_ACTIONS = Object.freeze({
  d: 'editor.action.addSelectionToNextFindMatch',
  L: 'editor.action.selectHighlights',
  K: 'editor.action.deleteLines',
  '/': 'editor.action.commentLine',
});

// The character of each key of a US keyboard that is not a letter or a digit, by its `code`.
const CODE_CHARACTERS = Object.freeze({
  Backquote: '`', Minus: '-', Equal: '=', BracketLeft: '[', BracketRight: ']', Backslash: '\\',
  Semicolon: ';', Quote: "'", Comma: ',', Period: '.', Slash: '/', IntlBackslash: '\\',
});

/**
 * The character a key press is matched by: its `key`, or, when that is one character outside
 * ASCII (a non-Latin layout), the US character of the physical key (`code`), as browsers do for
 * shortcuts.
 * @param {{ key?: string, code?: string, shiftKey?: boolean }} event
 * @returns {string}
 */
export function shortcutKey(event) {
  const key = typeof event.key === 'string' ? event.key : '';
  const chars = [...key];
  if (chars.length !== 1 || key.codePointAt(0) < 0x80 || /\p{Script=Latin}/u.test(key)) return key;
  const code = typeof event.code === 'string' ? event.code : '';
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return event.shiftKey ? letter[1] : letter[1].toLowerCase();
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  return CODE_CHARACTERS[code] ?? key;
}

// Ctrl/Cmd with these letters edits the focused text field; every other Ctrl/Cmd character
// could be a menu accelerator.
const FIELD_LETTERS = new Set(['a', 'c', 'v', 'x', 'z', 'y']);

/**
 * Whether a key press is a Ctrl/Cmd chord that the native menu could take as an accelerator,
 * which inside a modal would act on what lies behind it.
 */
export function isMenuChord(event) {
  if (!(event.ctrlKey || event.metaKey)) return false;
  const key = shortcutKey(event);
  return [...key].length === 1 && !FIELD_LETTERS.has(key.toLowerCase());
}

/**
 * Which row a key press matches, first match wins.
 * @param {{ key: string, ctrlKey?: boolean, metaKey?: boolean, shiftKey?: boolean }} event
 * @param {{ hasEditor: boolean, findVisible: boolean }} context
 * @returns {null | { action: string, editorAction?: string, stop: boolean }}
 *   null: the key is left alone; `stop` false: default prevented but the key goes on
 */
export function matchShortcut(event, { hasEditor, findVisible }) {
  const mod = Boolean(event.ctrlKey || event.metaKey);
  const key = shortcutKey(event);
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
export function handleShortcutKey(controller, event, doc = globalThis.document) {
  // A key the page leaves alone goes back to the window, which fires the menu accelerator: inside
  // a modal, or behind one, a possible accelerator is consumed.
  const modal = openModal(doc);
  if (insideModal(event.target) || insideModal(modal?.querySelector?.('.modal') ?? null)) {
    if (isMenuChord(event)) event.preventDefault();
    return false;
  }
  const editor = controller.tabStore.getActiveTab()?.editor ?? null;
  const match = matchShortcut(event, {
    hasEditor: Boolean(editor),
    findVisible: Boolean(controller.searchPanel?.isVisible?.()),
  });
  if (!match) {
    if (modal && isMenuChord(event)) event.preventDefault();
    return false;
  }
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
    installModalFocusGuard(document);
  },
};
