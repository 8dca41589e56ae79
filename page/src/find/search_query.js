// The find bar's searching, apart from the page: how the find text and options become an editor
// search, and which match the next step lands on. No DOM and no editor component here.

// Monaco's TrackedRangeStickiness.NeverGrowsWhenTypingAtEdges.
export const NEVER_GROWS_WHEN_TYPING_AT_EDGES = 1;
export const HIGHLIGHT_CLASS = 'search-highlight';

const SPECIAL = /[.*+?^${}()|[\]\\]/g;

/** The text with a backslash before every regular-expression special character. */
export function escapeRegExp(text) {
  return String(text).replace(SPECIAL, '\\$&');
}

/**
 * The search the editor component runs for `text` and `options`. Whole word is a pattern with
 * word boundaries around the escaped text; under regex it adds nothing.
 * @returns {{ searchString: string, isRegex: boolean, matchCase: boolean }}
 */
export function buildSearch(text, options = {}) {
  const matchCase = !!options.caseSensitive;
  if (options.regex) return { searchString: text, isRegex: true, matchCase };
  if (options.wholeWord) return { searchString: `\\b${escapeRegExp(text)}\\b`, isRegex: true, matchCase };
  return { searchString: text, isRegex: false, matchCase };
}

/**
 * Every match of the search in the whole model, in document order, up to the component's own
 * limit. A pattern that does not compile finds nothing (the component's own rule).
 */
export function findMatchesIn(model, text, options) {
  const { searchString, isRegex, matchCase } = buildSearch(text, options);
  return model.findMatches(searchString, model.getFullModelRange(), isRegex, matchCase, null, true);
}

/** The decorations that highlight the first `max` matches. */
export function highlightDecorations(matches, max) {
  return matches.slice(0, max).map((match) => ({
    range: match.range,
    options: { className: HIGHLIGHT_CLASS, stickiness: NEVER_GROWS_WHEN_TYPING_AT_EDGES },
  }));
}

function sameRange(a, b) {
  return (
    a.startLineNumber === b.startLineNumber &&
    a.startColumn === b.startColumn &&
    a.endLineNumber === b.endLineNumber &&
    a.endColumn === b.endColumn
  );
}

/** The first index whose match range equals the selection in all four positions, or -1. */
export function indexOfRange(matches, selection) {
  if (!selection || !matches || matches.length === 0) return -1;
  return matches.findIndex((match) => !!match?.range && sameRange(match.range, selection));
}

/** The match after `current`, wrapping; the first one when the selection is on none. */
export function nextIndex(current, count) {
  if (count <= 0) return -1;
  return current < 0 ? 0 : (current + 1) % count;
}

/** The match before `current`, wrapping; the last one when the selection is on none. */
export function previousIndex(current, count) {
  if (count <= 0) return -1;
  return current < 0 ? count - 1 : (current - 1 + count) % count;
}

/** One empty selection at a position ({lineNumber, column}). */
export function collapsedAt(position) {
  return {
    startLineNumber: position.lineNumber,
    startColumn: position.column,
    endLineNumber: position.lineNumber,
    endColumn: position.column,
  };
}
