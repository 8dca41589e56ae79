// File operations on tabs (new, open, save, save as) and the drafts that keep unsaved work
// across a crash. Mixed into AppController; uses its api, tabStore, draftsDir and draftTimers.
import { translate, translateOr } from '../i18n/i18n.js';
import { basename, chosenPath, proposedSaveName, withTextExtension } from '../drafts/paths.js';
import { fileTextOf, replaceLoneSurrogates } from '../editor/file_text.js';
import {
  draftRecordInSlices,
  modelFacts,
  quickChanged,
  sliceableModel,
} from '../editor/text_slices.js';
import {
  draftFileName,
  draftFilePath,
  formatDraftRecord,
  isDraftEntry,
  orderDraftMoves,
  parseDraftRecord,
  sortDraftEntries,
} from '../drafts/draft_record.js';

export const DRAFT_DELAY_MS = 400;
export const CLEAN_EXIT_KEY = 'vellumax.cleanExit';

function errorText(error) {
  if (typeof error === 'string') return error;
  return error?.message ?? String(error);
}

/**
 * The clean-exit flag of a drafts folder. Each running instance owns a folder of its own (the
 * back end's "drafts", "drafts-2", ...), so an orderly exit speaks only for its own folder.
 */
export function cleanExitKey(draftsDir) {
  const name = draftsDir ? basename(draftsDir) : 'drafts';
  return name === 'drafts' ? CLEAN_EXIT_KEY : `${CLEAN_EXIT_KEY}.${name}`;
}

/** A mark of this page load for its draft names while older drafts may lie in the folder. */
export function makeDraftTag(now = Date.now(), random = Math.random()) {
  return `-${now.toString(36)}${Math.floor(random * 36 ** 4).toString(36)}`;
}

/** Reads and removes the clean-exit flag; a storage that fails counts as "not orderly". */
export function takeCleanExitFlag(storage = globalThis.localStorage, key = CLEAN_EXIT_KEY) {
  let orderly = false;
  try {
    orderly = storage?.getItem(key) === 'true';
  } catch {
    orderly = false;
  }
  try {
    storage?.removeItem(key);
  } catch {
    // The flag is only advice for the next start.
  }
  return orderly;
}

// Replaces the whole text as one edit, so that undo leads back to the text the editor started
// with (the file on disk for a restored draft) instead of to an empty editor.
function replaceEditorText(editor, text) {
  const model = editor.getModel?.();
  if (model && typeof editor.executeEdits === 'function') {
    editor.pushUndoStop?.();
    editor.executeEdits('restore-draft', [
      { range: model.getFullModelRange(), text, forceMoveMarkers: true },
    ]);
    editor.pushUndoStop?.();
    editor.setPosition?.({ lineNumber: 1, column: 1 });
  } else {
    editor.setValue(text);
  }
}

export const fileOperations = {
  async createNewFile() {
    let name;
    try {
      name = await this.api.createNewFile();
    } catch (error) {
      console.error('createNewFile failed', error);
      return;
    }
    const base = typeof name === 'string' && name !== '' ? name : translate('common.untitled');
    this.tabStore.createTab(withTextExtension(base), '', '');
  },

  async openFile() {
    let path;
    try {
      path = await this.api.openFileDialog();
    } catch (error) {
      console.error('openFile failed', error);
      return;
    }
    path = chosenPath(path);
    if (path === null) return;
    await this.openFileByPath(path, this.basename(path));
  },

  async openFileByPath(path, name) {
    const open = this.tabStore.getTabByPath(path);
    if (open) {
      this.tabStore.setActiveTab(open.id);
      return;
    }
    if (this.isImagePath(path)) {
      this.tabStore.createTab(name, path, '');
      return;
    }
    let text;
    try {
      text = await this.api.readFile(path);
    } catch (error) {
      console.error('Failed to open file:', error);
      globalThis.alert?.(translate('alert.failedToOpenFile', { error: errorText(error) }));
      return;
    }
    // A second open of the same path may have finished while this one was reading.
    const openedMeanwhile = this.tabStore.getTabByPath(path);
    if (openedMeanwhile) {
      this.tabStore.setActiveTab(openedMeanwhile.id);
      return;
    }
    this.tabStore.createTab(name, path, text);
  },

  async saveActiveFile() {
    const tab = this.tabStore.getActiveTab();
    if (!tab || !tab.editor) return;
    const { id, editor } = tab;
    try {
      let path = tab.path;
      if (!path) {
        const chosen = await this.api.saveFileDialog(
          proposedSaveName(tab.name, translate('common.untitled')),
        );
        if (typeof chosen !== 'string' || chosen === '') return;
        path = withTextExtension(chosen);
        // The dialog asked about the name typed, not about the one with ".txt" added.
        if (path !== chosen && !(await this.confirmReplacing(path))) return;
        this.tabStore.updateTab(id, { path, name: this.basename(path) });
      }
      const text = await this.writeTabFile(this.tabStore.getTab(id) ?? tab, path);
      if (text === null) return;
      this.markSaved(id, editor, text);
    } catch (error) {
      console.error('saveActiveFile failed', error);
      this.showSaveFailure(error);
    }
  },

  /** The editor's own save key: the tab's file written as Save writes it; drafts stay. */
  async saveTabFile(id) {
    const tab = this.tabStore.getTab(id);
    if (!tab?.path || !tab.editor) return;
    try {
      const text = await this.writeTabFile(tab, tab.path);
      if (text !== null) this.tabStore.saveTab(id, text);
    } catch (error) {
      console.error('Failed to save file:', error);
      this.showSaveFailure(error);
    }
  },

  /**
   * Writes the tab's text to `path` the way the file was read: its byte-order mark and, while
   * unedited, its exact text stay; a lone surrogate is written as U+FFFD, said once. A file that
   * was not valid UTF-8 is overwritten only when the user agrees.
   * @returns {Promise<string|null>} the text written, or null when the user declined
   */
  async writeTabFile(tab, path) {
    const { editor } = tab;
    const state = fileTextOf(editor);
    const editorText = editor.getValue();
    const versionId = sliceableModel(editor)?.getAlternativeVersionId();
    const { text, count } = state
      ? state.fileTextWithCount(editorText)
      : replaceLoneSurrogates(editorText);
    if (state?.undecodable && path === tab.path) {
      const agreed = await globalThis.confirm(
        translateOr(
          'confirm.replaceUndecodable',
          '"{path}" holds bytes that are not valid UTF-8. Saving replaces each of them with the character U+FFFD. Save anyway?',
          { path },
        ),
      );
      if (agreed !== true) return null;
    }
    await this.api.writeFile(path, text);
    state?.written(text, editorText, versionId);
    if (count > 0) {
      globalThis.alert?.(
        translateOr(
          'alert.loneSurrogatesReplaced',
          'The text held {count} unpaired surrogate code unit(s), which no file can hold; each was saved as U+FFFD.',
          { count },
        ),
      );
    }
    return text;
  },

  /** Whether to write to `path`: yes when nothing is there, else the user's answer. */
  async confirmReplacing(path) {
    const slash = path.lastIndexOf('/');
    const folder = slash > 0 ? path.slice(0, slash) : slash === 0 ? '/' : '.';
    const name = path.slice(slash + 1);
    let entries;
    try {
      entries = await this.api.readDir(folder);
    } catch {
      return true; // the write reports what is wrong with the folder
    }
    if (!Array.isArray(entries) || !entries.some((entry) => entry?.name === name)) return true;
    const agreed = await globalThis.confirm(
      translateOr('confirm.replaceExisting', '"{path}" already exists. Replace it?', { path }),
    );
    return agreed === true;
  },

  showSaveFailure(error) {
    globalThis.alert?.(
      translateOr('alert.failedToSave', 'Failed to save file: {error}', {
        error: errorText(error),
      }),
    );
  },

  async saveActiveFileAs() {
    const tab = this.tabStore.getActiveTab();
    if (!tab || !tab.editor) return;
    const { id, editor } = tab;
    try {
      const chosen = await this.api.saveFileDialog(
        proposedSaveName(tab.name, translate('common.untitled')),
      );
      if (typeof chosen !== 'string' || chosen === '') return;
      const text = await this.writeTabFile(this.tabStore.getTab(id) ?? tab, chosen);
      if (text === null) return;
      this.tabStore.updateTab(id, { path: chosen, name: this.basename(chosen) });
      this.markSaved(id, editor, text);
    } catch (error) {
      console.error('saveActiveFileAs failed', error);
      this.showSaveFailure(error);
    }
  },

  // Text typed while the write was in flight is not on disk: the tab stays changed and its
  // draft stays, so neither the marker nor the quit question can miss it.
  markSaved(id, editor, written) {
    this.tabStore.saveTab(id, written);
    const model = sliceableModel(editor);
    const typed = model ? quickChanged(modelFacts(model), fileTextOf(editor), written) : null;
    if (typed !== null) {
      if (typed) this.tabStore.setTabChanged(id, true);
      else this.removeDraft(id);
      return;
    }
    let current = written;
    try {
      const text = editor.getValue();
      current = fileTextOf(editor)?.fileText(text) ?? replaceLoneSurrogates(text).text;
    } catch {
      current = written;
    }
    if (current !== written) {
      this.tabStore.setTabContent(id, current);
      return;
    }
    this.removeDraft(id);
  },

  basename(path) {
    return basename(path);
  },

  /**
   * Looks into the drafts folder at start. Until this is done no draft is written or removed
   * and an orderly quit is not recorded, because any draft name may still hold an unrestored
   * draft of the run before.
   */
  async prepareDrafts() {
    this.draftsHeld = true;
    let restoredIds = new Set();
    try {
      let dir;
      try {
        dir = await this.api.getDraftsDir();
      } catch (error) {
        console.warn('Drafts unavailable:', error);
        return;
      }
      if (typeof dir !== 'string' || dir === '') {
        console.warn('Drafts unavailable:', dir);
        return;
      }
      this.draftsDir = dir;
      if (takeCleanExitFlag(globalThis.localStorage, cleanExitKey(dir))) {
        try {
          await this.api.clearDir(dir);
        } catch {
          // Leftovers are asked about at a later start.
        }
        return;
      }
      try {
        const entries = await this.api.readDir(dir);
        if (!Array.isArray(entries) || !entries.some(isDraftEntry)) return;
        // From now on this page's drafts take names that no draft being examined can have, so
        // that work typed while the question is open is kept too.
        this.draftTag = makeDraftTag();
        this.releaseDrafts(new Set(), { held: true });
        const answer = await this.askRestoreDrafts(translate('info.restoredDrafts'));
        if (answer === true) {
          restoredIds = (await this.restoreDrafts()) ?? new Set();
        } else if (answer === false) {
          // Only the explicit Cancel discards; this page's own drafts are written again.
          await this.api.clearDir(dir);
        } else {
          // Dismissed: nothing restored now, the drafts wait for the next start.
          this.draftsKept = true;
        }
      } catch (error) {
        console.error('Failed to inspect drafts dir', error);
      }
    } finally {
      this.releaseDrafts(restoredIds);
    }
  },

  /**
   * The restore question: true restores, false (its Cancel button) discards, null (Escape, the
   * box closed) decides nothing. OK is the default answer.
   */
  async askRestoreDrafts(message) {
    const ask = this.shell?.confirmDialog;
    if (typeof ask === 'function') return ask(message, { okDefault: true });
    return globalThis.confirm(message);
  },

  // Writes the drafts of the changed tabs whose timers could not write.
  releaseDrafts(alreadyWritten = new Set(), { held = false } = {}) {
    this.draftsHeld = held;
    if (!this.draftsDir) return;
    for (const tab of this.tabStore.getState().tabs) {
      if (!tab.isDirty || !tab.editor || alreadyWritten.has(tab.id)) continue;
      this.writeDraft(tab);
    }
  },

  /**
   * Brings the drafts back as tabs. Each restored tab's saved text is its file's text on disk
   * (empty for an untitled tab or an unreadable file) and its editor holds the draft, so it shows
   * as changed exactly when the draft differs from the file. The drafts of changed tabs are then
   * rewritten under the new tab ids and the old files removed.
   * @returns {Promise<Set<string>>} the ids of the tabs whose drafts were rewritten
   */
  async restoreDrafts() {
    const written = new Set();
    const dir = this.draftsDir;
    if (!dir) return written;
    let entries;
    try {
      entries = await this.api.readDir(dir);
    } catch (error) {
      console.error('Failed to scan drafts dir', error);
      return written;
    }
    const files = sortDraftEntries((Array.isArray(entries) ? entries : []).filter(isDraftEntry));

    // Everything is read before the first tab exists, so no new id can touch an old file first.
    const loaded = [];
    for (const entry of files) {
      try {
        loaded.push({ entry, record: parseDraftRecord(await this.api.readFile(entry.path)) });
      } catch (error) {
        console.error('Failed to restore draft', entry.path, error);
      }
    }

    const restored = [];
    for (const { entry, record } of loaded) {
      const path = record.path;
      let diskText = '';
      if (path && !this.isImagePath(path)) {
        try {
          diskText = await this.api.readFile(path);
        } catch {
          diskText = '';
        }
      }
      const name = record.name || (path ? this.basename(path) : '') || translate('common.untitled');
      const { id } = this.tabStore.createTab(name, path, diskText);
      const editor = this.tabStore.getTab(id)?.editor;
      if (editor && record.content !== diskText) replaceEditorText(editor, record.content);
      restored.push({ entry, id, content: record.content, hasEditor: Boolean(editor) });
    }
    this.updateWelcomeState();

    const moves = [];
    for (const item of restored) {
      const tab = this.tabStore.getTab(item.id);
      if (tab?.isDirty) {
        moves.push({ from: item.entry.name, to: draftFileName(this.draftName(item.id)), item, tab });
      }
    }
    const failed = new Set();
    for (const move of orderDraftMoves(moves)) {
      try {
        await this.api.writeFile(
          draftFilePath(dir, this.draftName(move.item.id)),
          formatDraftRecord({
            id: move.item.id,
            name: move.tab.name,
            path: move.tab.path,
            content: move.item.content,
            ts: Date.now(),
          }),
        );
        written.add(move.item.id);
      } catch (error) {
        console.warn('Failed to save draft', error);
        failed.add(move.item.entry.name);
      }
    }

    // An old file goes once its text lives in a new draft or needs none; a tab that could not
    // show the text (an image path) keeps its old file.
    const targets = new Set(moves.map((move) => move.to));
    for (const item of restored) {
      const name = item.entry.name;
      if (targets.has(name) || failed.has(name) || !item.hasEditor) continue;
      try {
        await this.api.removeFile(item.entry.path);
      } catch {
        // A leftover is cleared after the next orderly quit.
      }
    }
    return written;
  },

  // The draft holds the editor's text when the timer fires: any later change restarts it.
  onContentChanged(tab) {
    if (!this.draftsDir || !tab) return;
    if (!this.draftTimers) this.draftTimers = new Map();
    const { id } = tab;
    clearTimeout(this.draftTimers.get(id));
    this.draftTimers.set(
      id,
      setTimeout(() => {
        this.runDraftTimer(id);
      }, DRAFT_DELAY_MS),
    );
  },

  async runDraftTimer(id) {
    if (!this.draftNamesSafe()) return;
    await this.settleChanges([id]);
    const tab = this.tabStore.getTab(id);
    if (!tab || !tab.isDirty) {
      await this.removeDraft(id);
      return;
    }
    await this.writeDraft(tab);
  },

  /**
   * Null when the changed state of every tab named is exact now, else a promise that resolves
   * once it is (a large text may wait to be compared until typing pauses).
   */
  settleChanges(ids) {
    const editor = this.editor;
    if (typeof editor?.settleChanged !== 'function') return null;
    const waits = ids.map((id) => editor.settleChanged(id)).filter(Boolean);
    return waits.length === 0 ? null : Promise.all(waits);
  },

  /** A tab's draft file name without ".json": its id, and this page's tag when it has one. */
  draftName(id) {
    return `${id}${this.draftTag ?? ''}`;
  },

  // Until the folder has been looked at, a draft of this page could replace one of the run
  // before; once a question is asked, the tagged names cannot.
  draftNamesSafe() {
    return Boolean(this.draftsDir) && (!this.draftsHeld || Boolean(this.draftTag));
  },

  /** Writes the tab's draft of the editor's text as it is now. */
  async writeDraft(tab) {
    if (!this.draftNamesSafe() || !tab.editor) return;
    const ticket = this.nextDraftTicket(tab.id);
    const fields = { id: tab.id, name: tab.name, path: tab.path, ts: Date.now() };
    let record;
    try {
      // A large text is escaped in slices between which the page keeps running.
      const model = sliceableModel(tab.editor);
      record = model
        ? await draftRecordInSlices(model, fields)
        : formatDraftRecord({ ...fields, content: replaceLoneSurrogates(tab.editor.getValue()).text });
    } catch (error) {
      console.warn('Failed to save draft', error);
      return;
    }
    // A later draft or a removal since then speaks for the tab now; so does a change while the
    // draft was being built (null), whose own pause writes the next one.
    if (record === null || this.draftTickets.get(tab.id) !== ticket) return;
    const file = draftFilePath(this.draftsDir, this.draftName(tab.id));
    try {
      await this.api.writeFile(file, record);
    } catch (error) {
      // The folder may have been deleted: drafts_dir makes it again.
      try {
        await this.api.getDraftsDir();
        await this.api.writeFile(file, record);
      } catch {
        console.warn('Failed to save draft', error);
      }
    }
  },

  /** Removes this page's own drafts only, leaving those of an earlier run that wait. */
  async removeOwnDrafts() {
    if (!this.draftsDir) return;
    if (!this.draftTag) {
      for (const tab of this.tabStore.getState().tabs) await this.removeDraft(tab.id);
      return;
    }
    let entries = [];
    try {
      entries = await this.api.readDir(this.draftsDir);
    } catch {
      return;
    }
    const suffix = `${this.draftTag}.json`;
    for (const entry of Array.isArray(entries) ? entries : []) {
      if (!isDraftEntry(entry) || !entry.name.endsWith(suffix)) continue;
      try {
        await this.api.removeFile(entry.path);
      } catch {
        // Cleared after a later orderly exit.
      }
    }
  },

  // Each write or removal of a tab's draft takes a ticket; a write still being built when a newer
  // ticket is taken is dropped.
  nextDraftTicket(id) {
    if (!this.draftTickets) this.draftTickets = new Map();
    const ticket = (this.draftTickets.get(id) ?? 0) + 1;
    this.draftTickets.set(id, ticket);
    return ticket;
  },

  async removeDraft(id) {
    if (!this.draftNamesSafe()) return;
    this.nextDraftTicket(id);
    try {
      await this.api.removeFile(draftFilePath(this.draftsDir, this.draftName(id)));
    } catch {
      // A draft left behind is removed by its next timer or cleared after an orderly quit.
    }
  },
};
