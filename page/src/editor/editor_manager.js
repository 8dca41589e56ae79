import { monaco } from './monaco_setup.js';
import { detectLanguage } from './detect_language.js';
import { templateMethods } from '../ai/templates.js';
import { FileTextState, fileTextOf, setFileTextOf, textToSave } from './file_text.js';
import {
  WHOLE_TEXT_LIMIT,
  changedInSlices,
  modelFacts,
  quickChanged,
  sliceableModel,
} from './text_slices.js';

// How long typing pauses before a large text whose changed state its length cannot tell is
// compared with its file's text (the pause that writes a draft).
export const CHANGE_CHECK_DELAY_MS = 400;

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
    this.hosts = new Map();
    this.shownHost = null;
    this.resizeObserver = undefined;
    this.onContentChanged = undefined;
    this.aiTemplates = [];
    // Per tab: a comparison waiting for a pause in typing, or running.
    this.changeChecks = new Map();
    this.setupResizeObserver();
    this.loadTemplates();
  }

  // Every editor keeps the host it was created in for its whole life: Monaco measures that
  // element, so it is never emptied out or swapped. Hosts of hidden tabs stay laid out at the
  // editor area's size (only their drawing is skipped), so showing one again needs no new layout.
  createHost(tabId) {
    const host = document.createElement('div');
    host.id = `editor-${tabId}`;
    host.className = 'editor-host';
    this.hideHost(host);
    this.container.appendChild(host);
    return host;
  }

  // The shown host alone carries display block; a hidden one keeps its box (no display none).
  hideHost(host) {
    host.classList.add('editor-host-hidden');
    host.inert = true;
    host.style.display = '';
  }

  showHost(host) {
    if (!host.isConnected) this.container.appendChild(host);
    if (this.shownHost && this.shownHost !== host) this.hideHost(this.shownHost);
    if (host.classList.contains('editor-host-hidden')) {
      host.classList.remove('editor-host-hidden');
      host.inert = false;
      host.style.display = 'block';
    }
    this.shownHost = host;
  }

  hostOf(tabId) {
    return this.hosts.get(tabId) ?? null;
  }

  // The image viewer takes the editor area: every editor host stays, hidden.
  hideAllHosts() {
    if (this.shownHost) this.hideHost(this.shownHost);
    this.shownHost = null;
  }

  createEditor(tab, initialText = '') {
    const host = this.createHost(tab.id);
    // Created in a shown host, so Monaco lays the text out once, at its real width.
    this.showHost(host);
    this.hosts.set(tab.id, host);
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
    // Word suggestions and link detection go over the whole document after each keystroke, on
    // this thread (there are no workers): a document too large for that gets neither.
    if ((editor.getModel()?.getValueLength?.() ?? 0) > WHOLE_TEXT_LIMIT) {
      editor.updateOptions({ wordBasedSuggestions: 'off', links: false });
    }
    setFileTextOf(
      editor,
      new FileTextState(initialText, editor.getValue(), editor.getModel()?.getAlternativeVersionId?.()),
    );
    // Monaco keeps an added action's command, menu entry and keys (and through them the editor)
    // in global registries until the action's own disposable is disposed; the editor's disposal
    // does not do it. Every action added to this editor, now or later, goes with the editor.
    const actions = [];
    const addAction = editor.addAction.bind(editor);
    editor.addAction = (descriptor) => {
      const added = addAction(descriptor);
      actions.push(added);
      return added;
    };
    // The editor's canvases (minimap, overview ruler: about a megabyte of pixels) are kept until
    // the collector frees the closed editor, which can take many seconds: a disposed editor
    // empties them at once. Monaco takes them out of the host while it disposes, so they are
    // found first.
    const dispose = editor.dispose.bind(editor);
    editor.dispose = () => {
      const canvases = [...host.querySelectorAll('canvas')];
      dispose();
      for (const canvas of canvases) {
        canvas.width = 0;
        canvas.height = 0;
      }
    };
    // Everything the editor held goes with it: its model (Monaco disposes the model it made),
    // its actions, its listeners and its host.
    editor.onDidDispose(() => {
      for (const added of actions.splice(0)) added.dispose();
      host.remove();
      if (this.hosts.get(tab.id) === host) this.hosts.delete(tab.id);
      if (this.shownHost === host) this.shownHost = null;
      if (this.currentEditor === editor) this.currentEditor = undefined;
    });
    this.currentEditor = editor;
    this.setupEditorEvents(editor, tab);
    this.tabStore.setTabEditor(tab.id, editor);
    this.registerAiAction(editor, tab);
    this.registerMacroActions(editor, tab);
    return editor;
  }

  setupEditorEvents(editor, tab) {
    editor.onDidChangeModelContent(() => {
      this.updateChanged(editor, tab.id);
      this.onContentChanged?.(this.tabStore.getTab(tab.id) ?? tab);
    });
    // Only a change of tab re-renders: re-rendering for the tab that is already active would
    // rebuild the strip under a rename that has just started.
    editor.onDidFocusEditorWidget(() => {
      if (this.tabStore.getState().activeTabId !== tab.id) this.tabStore.setActiveTab(tab.id);
    });
    this.setupKeybindings(editor, tab);
  }

  // The tab is changed when the text a save would write differs from its file's text, so undoing
  // back to the opened text is unchanged again. No keystroke reads the whole text of a large
  // document: its version and length decide almost every change, and the rest is compared in
  // slices once typing pauses, counted as changed meanwhile.
  updateChanged(editor, tabId) {
    const tab = this.tabStore.getTab(tabId);
    if (!tab) return;
    const original = tab.originalContent ?? '';
    const state = fileTextOf(editor);
    const model = sliceableModel(editor);
    let changed = model && state ? quickChanged(modelFacts(model), state, original) : null;
    if (changed === null && model && state && model.getValueLength() > WHOLE_TEXT_LIMIT) {
      this.scheduleChangeCheck(tabId);
      this.tabStore.setTabChanged(tabId, true);
      return;
    }
    this.dropChangeCheck(tabId);
    if (changed === null) {
      const text = editor.getValue();
      changed = (state?.fileText(text) ?? text) !== original;
    }
    this.tabStore.setTabChanged(tabId, changed);
  }

  scheduleChangeCheck(tabId) {
    let check = this.changeChecks.get(tabId);
    if (!check) {
      check = { timer: null, running: null };
      this.changeChecks.set(tabId, check);
    }
    clearTimeout(check.timer);
    check.timer = setTimeout(() => this.runChangeCheck(tabId, check), CHANGE_CHECK_DELAY_MS);
  }

  dropChangeCheck(tabId) {
    const check = this.changeChecks.get(tabId);
    if (!check) return;
    clearTimeout(check.timer);
    this.changeChecks.delete(tabId);
  }

  runChangeCheck(tabId, check) {
    clearTimeout(check.timer);
    check.timer = null;
    const run = (async () => {
      const tab = this.tabStore.getTab(tabId);
      const editor = tab?.editor;
      const model = sliceableModel(editor);
      const state = fileTextOf(editor);
      if (!model || !state) return;
      const original = tab.originalContent ?? '';
      const versionId = model.getAlternativeVersionId();
      const writes = state.writes;
      const changed = await changedInSlices(model, state, original);
      if (changed === null) return;
      const now = this.tabStore.getTab(tabId);
      // A change, a save or a close meanwhile makes the answer stale; what came then decides.
      if (!now || now.editor !== editor || model.isDisposed?.()) return;
      if (model.getAlternativeVersionId() !== versionId || state.writes !== writes) return;
      if ((now.originalContent ?? '') !== original) return;
      this.tabStore.setTabChanged(tabId, changed);
    })();
    check.running = run.catch((error) => console.warn('Comparing the text failed', error));
    check.running.then(() => {
      if (this.changeChecks.get(tabId) === check && check.timer === null) {
        this.changeChecks.delete(tabId);
      }
    });
    return check.running;
  }

  /**
   * Resolves once the tab's changed state is exact for its text as it is now: a comparison
   * waiting for a pause runs at once. Null when there is nothing to wait for.
   */
  settleChanged(tabId) {
    if (!this.changeChecks.has(tabId)) return null;
    return (async () => {
      // Typing while this waits schedules a new comparison; after a few the tab stays changed.
      for (let round = 0; round < 4; round += 1) {
        const check = this.changeChecks.get(tabId);
        if (!check) return;
        if (check.timer !== null) await this.runChangeCheck(tabId, check);
        else await check.running;
      }
    })();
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

  // Shows the tab's editor: its own host comes forward, every other host is hidden. Idempotent,
  // so the nested call made while the editor is being recorded in the store leaves the same result.
  switchToTab(tab, { focus = true } = {}) {
    let editor = tab.editor;
    if (!editor) {
      const initial = tab.originalContent ?? '';
      if (initial === '' && tab.path) this.loadFileContent(tab);
      editor = this.createEditor(tab, initial);
    }
    let host = this.hostOf(tab.id);
    if (!host) {
      // An editor whose host was taken out of the page: its own host element goes back.
      host = editor.getContainerDomNode?.() ?? null;
      if (host) this.hosts.set(tab.id, host);
    }
    if (host) this.showHost(host);
    this.currentEditor = editor;
    try {
      // No layout here: a hidden host keeps the editor area's size, and the editor's own size
      // observer follows every change of it, shown or not.
      if (focus && !editor.hasTextFocus()) editor.focus();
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
