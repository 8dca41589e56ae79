// The editor component as the page uses it: the core editor and the basic languages, no web
// workers, and a JSON language of our own (JSON is not among the basic languages).
import * as monaco from 'monaco-editor/esm/vs/editor/edcore.main';
import 'monaco-editor/esm/vs/basic-languages/monaco.contribution';
import { formatJson } from './json_format.js';

// Without a worker factory Monaco tries to fetch a worker script; refusing here makes it run its
// editor services on the main thread at once.
self.MonacoEnvironment = {
  getWorker() {
    throw new Error('web workers are not used');
  },
};

// Ctrl+H belongs to the window's Replace menu item: the editor must let it go by. Ctrl+F opens the
// page's find bar; the editor's own find widget would take the focus from the bar's input.
monaco.editor.addKeybindingRules([
  { keybinding: monaco.KeyMod.CtrlCmd | monaco.KeyCode.KeyH, command: '-editor.action.startFindReplaceAction' },
  { keybinding: monaco.KeyMod.CtrlCmd | monaco.KeyCode.KeyF, command: '-actions.find' },
]);

monaco.languages.register({ id: 'json', extensions: ['.json'], aliases: ['JSON', 'json'] });
monaco.languages.setLanguageConfiguration('json', {
  brackets: [['{', '}'], ['[', ']']],
  autoClosingPairs: [
    { open: '{', close: '}' },
    { open: '[', close: ']' },
    { open: '"', close: '"', notIn: ['string'] },
  ],
  surroundingPairs: [
    { open: '{', close: '}' },
    { open: '[', close: ']' },
    { open: '"', close: '"' },
  ],
});
monaco.languages.setMonarchTokensProvider('json', {
  tokenPostfix: '.json',
  escapes: /\\(?:["\\/bfnrt]|u[0-9A-Fa-f]{4})/,
  tokenizer: {
    root: [
      [/[ \t\r\n]+/, ''],
      [/"(?=(?:[^"\\]|\\.)*"\s*:)/, { token: 'string.key', next: '@key' }],
      [/"/, { token: 'string.value', next: '@string' }],
      [/-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/, 'number'],
      [/\b(?:true|false|null)\b/, 'keyword'],
      [/[{}[\]]/, '@brackets'],
      [/[,:]/, 'delimiter'],
      [/./, 'invalid'],
    ],
    key: [
      [/[^"\\]+/, 'string.key'],
      [/@escapes/, 'string.escape'],
      [/\\./, 'string.escape.invalid'],
      [/"/, { token: 'string.key', next: '@pop' }],
    ],
    string: [
      [/[^"\\]+/, 'string.value'],
      [/@escapes/, 'string.escape'],
      [/\\./, 'string.escape.invalid'],
      [/"/, { token: 'string.value', next: '@pop' }],
    ],
  },
});

monaco.languages.registerDocumentFormattingEditProvider('json', {
  provideDocumentFormattingEdits(model, options) {
    const indent = options.insertSpaces ? ' '.repeat(options.tabSize) : '\t';
    const formatted = formatJson(model.getValue(), indent);
    if (formatted === null || formatted === model.getValue()) return [];
    return [{ range: model.getFullModelRange(), text: formatted }];
  },
});

export { monaco };
