// Closing tabs and quitting, with the page's unsaved-changes question (Save, Don't Save,
// Cancel). Mixed into AppController; the draft helpers come from file_operations.js.
import { translate } from '../i18n/i18n.js';
import { cleanExitKey } from './file_operations.js';
import { dismissOnBackdrop } from './modal_guard.js';

/** @typedef {'save' | 'discard' | 'cancel'} ConfirmChoice */

function setOpen(overlay, open) {
  if (!overlay) return;
  if (open) {
    overlay.classList.add('show');
    overlay.style.display = 'flex';
    overlay.style.pointerEvents = 'auto';
  } else {
    overlay.classList.remove('show');
    overlay.style.display = 'none';
    overlay.style.pointerEvents = 'none';
  }
}

export const closeQuit = {
  /**
   * Closes one tab, asking first when it has unsaved changes.
   * @returns {Promise<boolean>} whether the tab was closed
   */
  async closeTab(id) {
    // A large text typed back to its file's text counts as changed until it has been compared;
    // the question waits for that comparison.
    const settling = this.settleChanges?.([id]);
    if (settling) await settling;
    const tab = this.tabStore.getTab(id);
    if (!tab) return false;
    if (tab.isDirty) {
      const choice = await this.askUnsavedSingle(tab.name);
      if (choice === 'cancel') return false;
      if (choice === 'save') {
        this.tabStore.setActiveTab(id);
        await this.saveActiveFile();
        const after = this.tabStore.getTab(id);
        if (!after) return false;
        if (after.isDirty) return false;
      } else if (choice !== 'discard') {
        return false;
      }
    }
    if (!this.tabStore.getTab(id)) return false;
    this.removeDraft(id);
    globalThis.document?.getElementById(`editor-${id}`)?.remove();
    this.tabStore.closeTab(id);
    return true;
  },

  // Only the drafts of the tabs closed here go (closeTab removes each); a tab kept by Cancel
  // keeps its draft.
  async closeAllTabs() {
    await this.closeEach(this.tabStore.getState().tabs.map((tab) => tab.id));
  },

  async closeOtherTabs(id) {
    const ids = this.tabStore.getState().tabs.map((tab) => tab.id).filter((other) => other !== id);
    await this.closeEach(ids);
  },

  async closeTabsToRight(id) {
    const ids = this.tabStore.getState().tabs.map((tab) => tab.id);
    const index = ids.indexOf(id);
    if (index < 0) return;
    await this.closeEach(ids.slice(index + 1));
  },

  // Unchanged tabs ask nothing: each run of them goes in one change of the store, so the strip
  // and the editor area are drawn once per run, not once per tab. Changed tabs ask in order.
  async closeEach(ids) {
    const settling = this.settleChanges?.(ids);
    if (settling) await settling;
    let quiet = [];
    const closeQuiet = () => {
      const open = quiet.filter((id) => this.tabStore.getTab(id));
      quiet = [];
      if (open.length === 0) return;
      for (const id of open) {
        this.removeDraft(id);
        globalThis.document?.getElementById(`editor-${id}`)?.remove();
      }
      this.tabStore.closeTabs(open);
    };
    for (const id of ids) {
      const tab = this.tabStore.getTab(id);
      if (!tab) continue;
      if (!tab.isDirty) {
        quiet.push(id);
        continue;
      }
      closeQuiet();
      await this.closeTab(id);
    }
    closeQuiet();
  },

  async handleQuitRequest() {
    const settling = this.settleChanges?.(this.tabStore.getState().tabs.map((tab) => tab.id));
    if (settling) await settling;
    const changed = this.tabStore.getState().tabs.filter((tab) => tab.isDirty);
    if (changed.length === 0) {
      this.quitOrderly();
      return;
    }
    const choice = await this.askUnsavedMulti(changed.length);
    if (choice === 'save') {
      for (const { id } of changed) {
        if (!this.tabStore.getTab(id)) continue;
        this.tabStore.setActiveTab(id);
        await this.saveActiveFile();
        if (this.tabStore.getTab(id)?.isDirty) return;
      }
      this.quitOrderly();
    } else if (choice === 'discard') {
      // While the drafts of the run before are still being looked at, or were kept for the
      // next start, only this run's own drafts go.
      if (this.draftsDir && !this.draftsHeld && !this.draftsKept) {
        try {
          await this.api.clearDir(this.draftsDir);
        } catch {
          // The next start clears the folder after the orderly exit.
        }
      } else {
        await this.removeOwnDrafts();
      }
      this.quitOrderly();
    }
  },

  quitOrderly() {
    // An exit recorded as orderly makes the next start delete every draft; drafts not yet
    // looked at (or kept for the next start) would be lost, so such an exit is not recorded
    // as orderly.
    if (!this.draftsHeld && !this.draftsKept) {
      try {
        globalThis.localStorage?.setItem(cleanExitKey(this.draftsDir), 'true');
      } catch {
        // The quit goes on; the next start asks about the drafts instead.
      }
    }
    return this.api.quitApp();
  },

  initConfirmModal() {
    if (this.confirmOverlay) return;
    const doc = globalThis.document;
    const make = (tag, className) => {
      const element = doc.createElement(tag);
      if (className) element.className = className;
      return element;
    };

    const overlay = make('div', 'modal-overlay');
    setOpen(overlay, false);
    const panel = make('div', 'modal');
    const message = make('p');
    const actions = make('div', 'actions');
    const buttons = [
      ['cancel', 'btn', 'button.cancel'],
      ['discard', 'btn', 'button.dontSave'],
      ['save', 'btn primary', 'button.save'],
    ];
    for (const [choice, className, key] of buttons) {
      const button = make('button', className);
      button.type = 'button';
      button.dataset.choice = choice;
      button.textContent = translate(key);
      button.addEventListener('click', (event) => {
        event.stopPropagation();
        this.finishConfirm(choice);
      });
      actions.appendChild(button);
    }
    panel.append(message, actions);
    overlay.appendChild(panel);
    dismissOnBackdrop(overlay, () => this.finishConfirm('cancel'));
    // Captured on the window, so that no other key handler of the page (find bar, editor) takes
    // the Escape that answers the question.
    globalThis.addEventListener(
      'keydown',
      (event) => {
        if (event.key !== 'Escape' || !this.confirmOverlay?.classList.contains('show')) return;
        event.preventDefault();
        event.stopPropagation();
        this.finishConfirm('cancel');
      },
      true,
    );
    doc.body.appendChild(overlay);
    this.confirmOverlay = overlay;
    this.confirmMessageEl = message;
    this.confirmResolve = null;
  },

  /** @returns {Promise<ConfirmChoice>} */
  askUnsavedSingle(name) {
    return this.askConfirm(translate('confirm.unsavedSingle', { name }));
  },

  /** @returns {Promise<ConfirmChoice>} */
  askUnsavedMulti(count) {
    return this.askConfirm(translate('confirm.unsavedMulti', { count }));
  },

  // A question asked while another is open takes its place; the earlier caller never gets an
  // answer and so does nothing further.
  askConfirm(text) {
    if (!this.confirmOverlay) this.initConfirmModal();
    this.confirmMessageEl.textContent = text;
    const focused = globalThis.document?.activeElement;
    if (focused && !this.confirmOverlay.contains?.(focused)) this.confirmReturnFocus = focused;
    setOpen(this.confirmOverlay, true);
    // Keys typed now go to the question, not to the editor behind it.
    this.confirmOverlay.querySelector?.('button[data-choice="save"]')?.focus?.();
    return new Promise((resolve) => {
      this.confirmResolve = resolve;
    });
  },

  /** @param {ConfirmChoice} choice */
  finishConfirm(choice) {
    setOpen(this.confirmOverlay, false);
    const returnFocus = this.confirmReturnFocus;
    this.confirmReturnFocus = null;
    const focused = globalThis.document?.activeElement;
    const lost = !focused || focused === globalThis.document?.body;
    if (returnFocus?.isConnected && (lost || this.confirmOverlay?.contains?.(focused))) {
      returnFocus.focus?.();
    }
    const resolve = this.confirmResolve;
    this.confirmResolve = null;
    resolve?.(choice);
  },
};
