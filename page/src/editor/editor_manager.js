import { monaco } from './monaco_setup.js';
import { detectLanguage } from './detect_language.js';
import { templateMethods } from '../ai/templates.js';
import { FileTextState, fileTextOf, setFileTextOf, textToSave } from './file_text.js';

const EDITOR_FONT = 'Consolas, Monaco, Menlo, "Ubuntu Mono", monospace';
let nextBindingScope = 1;

export class EditorManager {
  /**
   * @param {HTMLElement} container the editor area
   * @param {{ api: object, tabStore: object }} deps
   */
  constructor(container, { api, tabStore }) {
    this.container = container;
    this.api = api;
    this.tabStore = tabStore;
    this.currentEditor = undefined;
    this.resizeObserver = undefined;
    this.onContentChanged = undefined;
    this.aiTemplates = [];
    this.setupResizeObserver();
    this.loadTemplates();
  }

  createHost(tabId) {
    const host = document.createElement('div');
    host.id = `editor-${tabId}`;
    host.style.width = '100%';
    host.style.height = '100%';
    host.style.display = 'none';
    this.container.appendChild(host);
    return host;
  }

  createEditor(tab, initialText = '') {
    const host = this.createHost(tab.id);
    const language = detectLanguage(tab.path);
    const editor = monaco.editor.create(host, {
      value: initialText,
      language,
      automaticLayout: true,
      minimap: { enabled: true },
      scrollBeyondLastLine: false,
      wordWrap: 'bounded',
      wordWrapColumn: 120,
      lineNumbers: 'on',
      glyphMargin: true,
      folding: true,
      selectOnLineNumbers: true,
      matchBrackets: 'always',
      contextmenu: true,
      fontSize: 14,
      fontFamily: EDITOR_FONT,
      renderWhitespace: 'selection',
      multiCursorModifier: 'ctrlCmd',
      formatOnPaste: true,
      formatOnType: true,
      selectionHighlight: true,
      occurrencesHighlight: 'singleFile',
      // Opening a file never changes its text: U+2028 and U+2029 stay as they are, unasked.
      unusualLineTerminators: 'off',
      find: {
        addExtraSpaceOnTop: false,
        autoFindInSelection: 'never',
        seedSearchStringFromSelection: 'always',
      },
    });
    setFileTextOf(editor, new FileTextState(initialText, editor.getValue()));
    this.setupEditorEvents(editor, tab);
    this.tabStore.setTabEditor(tab.id, editor);
    this.registerAiAction(editor, tab);
    this.registerMacroActions(editor, tab);
    return editor;
  }

  setupEditorEvents(editor, tab) {
    editor.onDidChangeModelContent(() => {
      const text = editor.getValue();
      // Compared as it would be saved: undoing back to the opened text is unchanged again.
      this.tabStore.setTabContent(tab.id, fileTextOf(editor)?.fileText(text) ?? text);
      this.onContentChanged?.(this.tabStore.getTab(tab.id) ?? tab, text);
    });
    // Only a change of tab re-renders: re-rendering for the tab that is already active would
    // rebuild the strip under a rename that has just started.
    editor.onDidFocusEditorWidget(() => {
      if (this.tabStore.getState().activeTabId !== tab.id) this.tabStore.setActiveTab(tab.id);
    });
    this.setupKeybindings(editor, tab);
  }

  // Monaco registers addCommand bindings for every editor at once; a context key that exists only
  // in this editor's scoped context limits each binding to its own editor, and the key goes when
  // the editor is disposed. The handlers reach the editor through a holder that is emptied then,
  // so a closed tab's editor is not kept alive by its dead bindings.
  setupKeybindings(editor, tab) {
    const scope = `vellumaxEditorScope${nextBindingScope++}`;
    editor.createContextKey(scope, true);
    const holder = { editor, tabId: tab.id };
    editor.onDidDispose(() => {
      holder.editor = null;
    });
    const { KeyMod, KeyCode } = monaco;
    editor.addCommand(
      KeyMod.CtrlCmd | KeyCode.KeyS,
      () => {
        if (!holder.editor) return;
        const current = this.tabStore.getTab(holder.tabId);
        if (current) this.saveCurrentFile(current);
      },
      scope,
    );
    editor.addCommand(
      KeyMod.Shift | KeyMod.Alt | KeyCode.KeyF,
      () => holder.editor?.getAction('editor.action.formatDocument')?.run(),
      scope,
    );
    editor.addCommand(
      KeyMod.CtrlCmd | KeyCode.Period,
      () => holder.editor?.getAction('editor.action.quickFix')?.run(),
      scope,
    );
  }

  async saveCurrentFile(tab) {
    const current = this.tabStore.getTab(tab.id);
    if (!current || !current.path || !current.editor) return;
    if (this.saveTabFile) {
      await this.saveTabFile(current.id);
      return;
    }
    const text = textToSave(current.editor);
    try {
      await this.api.writeFile(current.path, text);
      this.tabStore.saveTab(current.id, text);
    } catch (error) {
      console.error('Failed to save file:', error);
    }
  }

  switchToTab(tab, { focus = true } = {}) {
    let editor = tab.editor;
    if (editor) {
      const node = editor.getDomNode();
      const host = document.getElementById(`editor-${tab.id}`);
      if (node && !node.parentElement && host) host.appendChild(node);
    } else {
      const initial = tab.originalContent ?? '';
      if (initial === '' && tab.path) this.loadFileContent(tab);
      editor = this.createEditor(tab, initial);
    }

    for (const child of this.container.children) child.style.display = 'none';

    let host = document.getElementById(`editor-${tab.id}`);
    if (!host) {
      host = this.createHost(tab.id);
      const node = editor.getDomNode();
      if (node) host.appendChild(node);
    }
    host.style.display = 'block';

    this.currentEditor = editor;
    try {
      editor.layout();
      setTimeout(() => {
        try {
          editor.layout();
        } catch {
          // A closed editor cannot be laid out.
        }
      }, 0);
      if (focus) editor.focus();
    } catch {
      // Layout and focus are best effort.
    }
  }

  async loadFileContent(tab) {
    if (!tab.path) return;
    try {
      const text = await this.api.readFile(tab.path);
      this.tabStore.updateTab(tab.id, { originalContent: text });
    } catch (error) {
      console.error('Failed to load file:', error);
    }
  }

  detectLanguage(path) {
    return detectLanguage(path);
  }

  setupResizeObserver() {
    if (typeof ResizeObserver === 'undefined' || !this.container) return;
    this.resizeObserver = new ResizeObserver(() => {
      try {
        this.currentEditor?.layout();
      } catch {
        // The editor may be gone.
      }
    });
    this.resizeObserver.observe(this.container);
  }
}

Object.assign(EditorManager.prototype, templateMethods);
