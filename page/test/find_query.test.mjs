import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  escapeRegExp,
  buildSearch,
  indexOfRange,
  nextIndex,
  previousIndex,
  highlightDecorations,
} from '../src/find/search_query.js';

// Compiles a search the way the editor component does: global, Unicode, letter case ignored
// unless asked; a plain search is taken literally; a pattern that does not compile finds nothing.
function matchesOf(search, text) {
  const source = search.isRegex ? search.searchString : escapeRegExp(search.searchString);
  let regex;
  try {
    regex = new RegExp(source, search.matchCase ? 'gu' : 'giu');
  } catch {
    return [];
  }
  return [...text.matchAll(regex)].map((m) => m[0]);
}

test('find text and options become the search the editor runs', () => {
  const cases = [
    { name: 'plain, any case', text: 'ab', options: {}, doc: 'ab AB aB xab', expected: ['ab', 'AB', 'aB', 'ab'] },
    { name: 'match case', text: 'ab', options: { caseSensitive: true }, doc: 'ab AB aB xab', expected: ['ab', 'ab'] },
    { name: 'plain text with specials is literal', text: 'a.b', options: {}, doc: 'a.b axb', expected: ['a.b'] },
    { name: 'whole word', text: 'ab', options: { wholeWord: true }, doc: 'ab xab ab_ ab-c', expected: ['ab', 'ab'] },
    { name: 'whole word escapes the text', text: 'a.b', options: { wholeWord: true }, doc: 'a.b axb xa.b', expected: ['a.b'] },
    { name: 'whole word with case', text: 'Ab', options: { wholeWord: true, caseSensitive: true }, doc: 'ab Ab', expected: ['Ab'] },
    { name: 'a letter outside A-Z ends a word', text: 'caf', options: { wholeWord: true }, doc: 'café cafe', expected: ['caf'] },
    { name: 'regex', text: 'a.b', options: { regex: true }, doc: 'a.b axb', expected: ['a.b', 'axb'] },
    { name: 'regex ignores whole word', text: 'a.b', options: { regex: true, wholeWord: true }, doc: 'xaxbx', expected: ['axb'] },
    { name: 'regex, unicode escapes', text: '\\u{e9}', options: { regex: true }, doc: 'café', expected: ['é'] },
    { name: 'a pattern that does not compile', text: '(', options: { regex: true }, doc: '( ((', expected: [] },
    { name: 'a lone parenthesis without regex', text: '(', options: {}, doc: '( x', expected: ['('] },
  ];
  for (const c of cases) {
    const search = buildSearch(c.text, c.options);
    assert.deepEqual(matchesOf(search, c.doc), c.expected, c.name);
  }
});

test('escaping covers every special character and nothing else', () => {
  const specials = '.*+?^${}()|[]\\';
  const escaped = escapeRegExp(specials);
  assert.equal(escaped, [...specials].map((ch) => `\\${ch}`).join(''));
  assert.equal(new RegExp(`^${escaped}$`, 'u').test(specials), true);
  assert.equal(escapeRegExp('a-b/c d_é'), 'a-b/c d_é');
});

test('the selection is found among the matches only by all four positions', () => {
  const range = (sl, sc, el, ec) => ({ startLineNumber: sl, startColumn: sc, endLineNumber: el, endColumn: ec });
  const matches = [{ range: range(1, 1, 1, 3) }, { range: range(2, 5, 2, 7) }, { range: range(2, 5, 2, 7) }];
  const cases = [
    { name: 'first', selection: range(1, 1, 1, 3), expected: 0 },
    { name: 'a repeated range gives the first', selection: range(2, 5, 2, 7), expected: 1 },
    { name: 'same start, other end', selection: range(1, 1, 1, 4), expected: -1 },
    { name: 'same columns, other line', selection: range(3, 1, 3, 3), expected: -1 },
    { name: 'empty selection', selection: range(1, 1, 1, 1), expected: -1 },
    { name: 'no selection', selection: null, expected: -1 },
  ];
  for (const c of cases) assert.equal(indexOfRange(matches, c.selection), c.expected, c.name);
  assert.equal(indexOfRange([], range(1, 1, 1, 3)), -1);
});

test('next and previous wrap, and start at the document ends from no match', () => {
  const cases = [
    { name: 'next from none', step: nextIndex, current: -1, count: 3, expected: 0 },
    { name: 'next', step: nextIndex, current: 0, count: 3, expected: 1 },
    { name: 'next wraps', step: nextIndex, current: 2, count: 3, expected: 0 },
    { name: 'previous from none', step: previousIndex, current: -1, count: 3, expected: 2 },
    { name: 'previous', step: previousIndex, current: 2, count: 3, expected: 1 },
    { name: 'previous wraps', step: previousIndex, current: 0, count: 3, expected: 2 },
    { name: 'one match, next', step: nextIndex, current: 0, count: 1, expected: 0 },
    { name: 'no matches', step: nextIndex, current: -1, count: 0, expected: -1 },
  ];
  for (const c of cases) assert.equal(c.step(c.current, c.count), c.expected, c.name);
});

test('only the first matches are highlighted, each not growing at its edges', () => {
  const matches = Array.from({ length: 7 }, (_, i) => ({ range: { startLineNumber: i + 1 } }));
  const decorations = highlightDecorations(matches, 5);
  assert.equal(decorations.length, 5);
  assert.deepEqual(decorations[4], {
    range: { startLineNumber: 5 },
    options: { className: 'search-highlight', stickiness: 1 },
  });
  assert.equal(highlightDecorations(matches.slice(0, 2), 5).length, 2);
});
