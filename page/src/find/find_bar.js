import { translate } from '../i18n/i18n.js';
import {
  escapeRegExp,
  findMatchesIn,
  highlightDecorations,
  indexOfRange,
  nextIndex,
  previousIndex,
  collapsedAt,
} from './search_query.js';

const SELECT_ALL_OCCURRENCES = 'editor.action.selectHighlights';

// The page's own find bar along the bottom edge: searches the active tab's editor as the user
// types, highlights and counts the matches, and steps the selection through them.
export class SearchPanel {
  /**
   * @param {object} deps
   * @param {import('../stores/tab_store.js').TabStore} deps.tabStore
   * @param {import('../stores/app_settings_store.js').AppSettingsStore} [deps.appSettingsStore]
   * @param {Document} [deps.doc] the document holding the bar (tests give their own)
   */
  constructor({ tabStore, appSettingsStore, doc = globalThis.document }) {
    this.tabStore = tabStore;
    this.appSettingsStore = appSettingsStore;
    const byId = (id) => doc?.getElementById(id) ?? null;
    this.root = byId('search-panel');
    this.input = byId('search-input');
    this.countEl = byId('search-results-count');
    this.caseBtn = byId('case-sensitive-btn');
    this.wordBtn = byId('whole-word-btn');
    this.regexBtn = byId('regex-btn');
    this.findAllBtn = byId('find-all-btn');
    this.findPrevBtn = byId('find-prev-btn');
    this.findNextBtn = byId('find-next-btn');
    this.closeBtn = byId('close-search-btn');

    this.options = { caseSensitive: false, wholeWord: false, regex: false };
    this.maxHighlights = 500;
    this.debounceMs = 150;
    this.debounceHandle = null;
    this.lastMatches = [];
    this.currentIndex = -1;

    this.bindEvents();
  }

  bindEvents() {
    const on = (el, type, handler) => el?.addEventListener(type, handler);
    on(this.caseBtn, 'click', () => this.toggle('caseSensitive'));
    on(this.wordBtn, 'click', () => this.toggle('wholeWord'));
    on(this.regexBtn, 'click', () => this.toggle('regex'));
    on(this.findAllBtn, 'click', () => this.findAll());
    on(this.findPrevBtn, 'click', () => this.findPrev());
    on(this.findNextBtn, 'click', () => this.findNext());
    on(this.closeBtn, 'click', () => this.hide());
    on(this.input, 'keydown', (event) => {
      if (event.key === 'Enter') {
        // The focus moves into the editor during this key: its default would type a line break there.
        event.preventDefault();
        if (event.shiftKey) this.findPrev();
        else this.findNext();
      } else if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        this.hide();
      }
    });
    on(this.input, 'input', () => {
      this.cancelPendingSearch();
      this.debounceHandle = setTimeout(() => {
        this.debounceHandle = null;
        this.updateSearch();
      }, this.debounceMs);
    });
  }

  cancelPendingSearch() {
    if (this.debounceHandle !== null) clearTimeout(this.debounceHandle);
    this.debounceHandle = null;
  }

  activeEditor() {
    return this.tabStore.getActiveTab()?.editor ?? null;
  }

  isVisible() {
    return !!this.root && !this.root.classList.contains('hidden');
  }

  show() {
    this.root?.classList.remove('hidden');
    this.appSettingsStore?.showSearchPanel?.();
    this.input?.focus();
    this.input?.select();
  }

  hide() {
    this.root?.classList.add('hidden');
    this.cancelPendingSearch();
    this.appSettingsStore?.hideSearchPanel?.();
    const tab = this.tabStore.getActiveTab();
    const editor = tab?.editor;
    if (editor) {
      this.tabStore.clearSearchDecorations(tab.id);
      const position = editor.getPosition() ?? editor.getSelection()?.getPosition?.() ?? null;
      if (position) editor.setSelection(collapsedAt(position));
      editor.focus();
    }
    this.lastMatches = [];
    this.currentIndex = -1;
  }

  toggle(name) {
    if (!Object.prototype.hasOwnProperty.call(this.options, name)) return;
    this.options[name] = !this.options[name];
    const button = { caseSensitive: this.caseBtn, wholeWord: this.wordBtn, regex: this.regexBtn }[name];
    button?.classList.toggle('active', this.options[name]);
    this.updateSearch();
    // A click on the button took the focus: typing goes on in the search field.
    this.input?.focus();
  }

  // Empties the count, the active tab's highlights and the matches.
  resetResults() {
    if (this.countEl) this.countEl.textContent = '';
    const tab = this.tabStore.getActiveTab();
    if (tab) this.tabStore.clearSearchDecorations(tab.id);
    this.lastMatches = [];
    this.currentIndex = -1;
  }

  updateSearch() {
    const text = this.input?.value ?? '';
    const editor = this.activeEditor();
    if (!text || !editor) {
      this.resetResults();
      return;
    }
    this.highlightMatches(editor, text, this.options);
  }

  highlightMatches(editor, text, options) {
    try {
      const model = editor.getModel();
      if (!model) return;
      const matches = findMatchesIn(model, text, options);
      this.lastMatches = matches;
      if (this.countEl) this.countEl.textContent = translate('search.matches', { count: matches.length });
      const tab = this.tabStore.getActiveTab();
      const previous = tab?.searchDecorationIds ?? [];
      const ids = editor.deltaDecorations(previous, highlightDecorations(matches, this.maxHighlights));
      if (tab) this.tabStore.setSearchDecorations(tab.id, ids);
      this.currentIndex = this.indexOfSelection(editor);
    } catch {
      // No message: a failed search only shows nothing.
      this.resetResults();
    }
  }

  findAll() {
    const text = this.input?.value ?? '';
    const editor = this.activeEditor();
    if (!text || !editor) return;
    try {
      const model = editor.getModel();
      if (!model) return;
      const matches = findMatchesIn(model, text, this.options);
      if (matches.length === 0) return;
      editor.setSelection(matches[0].range);
      const running = editor.getAction(SELECT_ALL_OCCURRENCES)?.run();
      running?.catch?.(() => {});
      editor.focus();
    } catch {
      // Find All failing leaves things as they were.
    }
  }

  findNext() {
    this.step(nextIndex);
  }

  findPrev() {
    this.step(previousIndex);
  }

  step(pick) {
    const editor = this.activeEditor();
    if (!editor) return;
    // Text typed within the pause is not searched yet: step over its matches, not the old ones.
    if (this.debounceHandle !== null) {
      this.cancelPendingSearch();
      this.updateSearch();
    }
    if (this.lastMatches.length === 0) {
      this.updateSearch();
      if (this.lastMatches.length === 0) return;
    }
    this.currentIndex = this.indexOfSelection(editor);
    this.revealMatch(editor, pick(this.currentIndex, this.lastMatches.length));
  }

  revealMatch(editor, index) {
    const match = this.lastMatches[index];
    if (!match) return;
    editor.setSelection(match.range);
    editor.revealRangeInCenter(match.range);
    editor.focus();
    this.currentIndex = index;
  }

  indexOfSelection(editor) {
    if (this.lastMatches.length === 0) return -1;
    return indexOfRange(this.lastMatches, editor.getSelection());
  }

  escapeRegExp(text) {
    return escapeRegExp(text);
  }
}
