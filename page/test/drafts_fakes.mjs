// A controller made of the real file/close mixins and the real TabStore, over a folder kept in
// memory, a fake editor per tab and recorded dialogs. No DOM and no Monaco.
import { TabStore } from '../src/stores/tab_store.js';
import { registerTranslations, switchLocale, setI18nEnvironment } from '../src/i18n/i18n.js';
import en from '../src/i18n/tables/en.js';
import { fileOperations } from '../src/controller/file_operations.js';
import { closeQuit } from '../src/controller/close_quit.js';
import { FileTextState, fileTextOf, setFileTextOf } from '../src/editor/file_text.js';

setI18nEnvironment({ storage: () => null, document: () => null });
registerTranslations('en', en);
switchLocale('en');

export const DRAFTS = '/home/u/.local/share/com.vellumax.editor/drafts';

/** Runs every pending promise callback (the fake back end answers in microtasks). */
export async function settle() {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setImmediate(resolve));
}

// The tests of this folder share one storage stand-in.
export { FakeStorage as MemoryStorage } from './fake_storage.mjs';

/** Stands in for a Monaco editor: text, undo history, content-change hook. */
export class FakeEditor {
  constructor(text, onChange) {
    this.value = text;
    this.undoStack = [];
    this.onChange = onChange;
    this.disposed = false;
  }
  getValue() {
    return this.value;
  }
  getModel() {
    return { getFullModelRange: () => ({ all: true }) };
  }
  pushUndoStop() {}
  setPosition() {}
  executeEdits(_source, edits) {
    this.change(edits[0].text);
  }
  setValue(text) {
    this.undoStack = [];
    this.value = text;
    this.onChange(text);
  }
  /** What typing does: one undoable change. */
  change(text) {
    this.undoStack.push(this.value);
    this.value = text;
    this.onChange(text);
  }
  type(more) {
    this.change(this.value + more);
  }
  undo() {
    if (this.undoStack.length === 0) return;
    this.value = this.undoStack.pop();
    this.onChange(this.value);
  }
  dispose() {
    this.disposed = true;
  }
}

const IMAGE = /\.(png|jpe?g|gif|webp|bmp|svg)$/i;

/** What Monaco's model makes of a file's text: no byte-order mark, one kind of line end. */
export function monacoModelText(text) {
  const body = text.startsWith('\uFEFF') ? text.slice(1) : text;
  const crlf = (body.match(/\r\n/g) ?? []).length;
  const all = (body.match(/\r\n|\r|\n/g) ?? []).length;
  const eol = crlf > all - crlf ? '\r\n' : '\n';
  return body.replace(/\r\n|\r|\n/g, eol);
}

/**
 * @param {object} options
 * @param {Record<string,string>} [options.files] initial files, path -> text
 * @param {string|Error|null} [options.draftsDir] answer of drafts_dir (an Error rejects)
 */
export function makeController({ files = {}, draftsDir = DRAFTS, monacoModel = false } = {}) {
  const disk = new Map(Object.entries(files));
  const calls = [];
  const failWrites = new Set();
  const saveAnswers = [];
  const openAnswers = [];
  const saveRequests = [];

  const api = {
    async readFile(path) {
      calls.push(['read_file', path]);
      if (!disk.has(path)) throw 'No such file or directory (os error 2)';
      return disk.get(path);
    },
    async writeFile(path, content) {
      calls.push(['write_file', path]);
      if (failWrites.has(path)) throw 'Permission denied (os error 13)';
      disk.set(path, content);
      return null;
    },
    async readDir(path) {
      calls.push(['read_dir', path]);
      const prefix = `${path}/`;
      return [...disk.keys()]
        .filter((p) => p.startsWith(prefix) && !p.slice(prefix.length).includes('/'))
        .map((p) => ({ is_dir: false, name: p.slice(prefix.length), path: p }));
    },
    async removeFile(path) {
      calls.push(['remove_file', path]);
      disk.delete(path);
      return null;
    },
    async clearDir(path) {
      calls.push(['clear_dir', path]);
      for (const p of [...disk.keys()]) if (p.startsWith(`${path}/`)) disk.delete(p);
      return null;
    },
    async createNewFile() {
      calls.push(['create_new_file']);
      return 'Untitled-1700000000';
    },
    async getDraftsDir() {
      calls.push(['drafts_dir']);
      if (draftsDir instanceof Error) throw draftsDir.message;
      return draftsDir;
    },
    async quitApp() {
      calls.push(['quit_app']);
      return null;
    },
    async openFileDialog() {
      return openAnswers.length ? openAnswers.shift() : null;
    },
    async saveFileDialog(defaultPath) {
      saveRequests.push(defaultPath);
      return saveAnswers.length ? saveAnswers.shift() : null;
    },
  };

  const tabStore = new TabStore();
  const questions = [];
  const answers = [];

  const controller = Object.assign(Object.create(null), fileOperations, closeQuit, {
    api,
    tabStore,
    draftsDir: null,
    draftTimers: new Map(),
    isImagePath: (path) => IMAGE.test(path),
    updateWelcomeState() {},
    // The modal's question, answered from `answers` (a function or a choice) or left open.
    askUnsavedSingle(name) {
      return this.ask({ kind: 'single', name });
    },
    askUnsavedMulti(count) {
      return this.ask({ kind: 'multi', count });
    },
    ask(question) {
      questions.push(question);
      const answer = answers.shift();
      if (answer === undefined) return new Promise(() => {});
      return Promise.resolve(typeof answer === 'function' ? answer() : answer);
    },
  });

  // What the tab strip and the editor manager do: a tab shown for the first time gets an editor
  // holding its saved text, whose changes update the store and call the draft hook.
  tabStore.subscribe((state) => {
    const active = state.tabs.find((t) => t.id === state.activeTabId);
    if (!active || active.editor || IMAGE.test(active.path)) return;
    const { id } = active;
    const opened = active.originalContent ?? '';
    // With `monacoModel` the editor holds what Monaco's model would and compares as the editor
    // manager does, through the file's text state.
    const editor = new FakeEditor(monacoModel ? monacoModelText(opened) : opened, (text) => {
      tabStore.setTabContent(id, fileTextOf(editor)?.fileText(text) ?? text);
      controller.onContentChanged(tabStore.getTab(id), text);
    });
    if (monacoModel) setFileTextOf(editor, new FileTextState(opened, editor.getValue()));
    tabStore.setTabEditor(id, editor);
  });

  return {
    controller,
    tabStore,
    api,
    disk,
    calls,
    failWrites,
    saveAnswers,
    openAnswers,
    saveRequests,
    questions,
    answers,
    /** Draft files now in the folder, name -> parsed record. */
    drafts() {
      const out = {};
      for (const [path, text] of disk) {
        if (path.startsWith(`${DRAFTS}/`)) out[path.slice(DRAFTS.length + 1)] = JSON.parse(text);
      }
      return out;
    },
    editorOf(id) {
      return tabStore.getTab(id).editor;
    },
  };
}

/** A controller whose drafts folder is known and examined (what the start leaves). */
export async function readyController(options) {
  const world = makeController(options);
  world.controller.prepareDrafts();
  await settle();
  return world;
}
