import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  basename,
  chosenPath,
  hasExtension,
  proposedSaveName,
  withTextExtension,
} from '../src/drafts/paths.js';

function runCases(fn, cases) {
  for (const { name, input, expected } of cases) {
    assert.deepEqual(fn(input), expected, name);
  }
}

test('basename takes the part after the last "/"', () => {
  runCases(basename, [
    { name: 'absolute path', input: '/home/u/notes.md', expected: 'notes.md' },
    { name: 'bare name', input: 'notes.md', expected: 'notes.md' },
    { name: 'trailing separator gives the whole path', input: '/home/u/', expected: '/home/u/' },
    { name: 'root alone', input: '/', expected: '/' },
    { name: 'empty path', input: '', expected: '' },
    { name: 'backslash is part of a Linux file name', input: '/tmp/a\\b.txt', expected: 'a\\b.txt' },
    { name: 'dot folder', input: '/a.b/README', expected: 'README' },
  ]);
});

test('the extension rule looks at the last part only', () => {
  runCases(hasExtension, [
    { name: 'ordinary extension', input: 'notes.md', expected: true },
    { name: 'dot file', input: '.env', expected: true },
    { name: 'ends in the dot', input: 'draft.', expected: false },
    { name: 'no dot', input: 'Untitled-1700000000', expected: false },
    { name: 'dot only in a folder name', input: '/home/u/my.dir/README', expected: false },
    { name: 'extension after a dotted folder', input: '/home/u/my.dir/a.txt', expected: true },
    { name: 'a dot with more after it, then a final dot', input: 'a.b.', expected: true },
    { name: 'lone dot', input: '.', expected: false },
    { name: 'empty', input: '', expected: false },
  ]);
});

test('Save adds ".txt" only where the rule finds no extension', () => {
  runCases(withTextExtension, [
    { name: 'chosen path without extension', input: '/tmp/out/notes', expected: '/tmp/out/notes.txt' },
    { name: 'chosen path with extension', input: '/tmp/out/notes.md', expected: '/tmp/out/notes.md' },
    { name: 'dotted folder, plain file', input: '/tmp/v1.2/notes', expected: '/tmp/v1.2/notes.txt' },
    { name: 'new file name', input: 'Untitled-1700000000', expected: 'Untitled-1700000000.txt' },
    { name: 'trailing dot', input: 'draft.', expected: 'draft..txt' },
  ]);
});

test('the save dialog proposes the name, with ".txt" when it has no extension', () => {
  const cases = [
    { name: 'name without extension', input: 'notes', expected: 'notes.txt' },
    { name: 'name with extension', input: 'notes.md', expected: 'notes.md' },
    { name: 'empty name uses the untitled text', input: '', expected: 'Untitled.txt' },
    { name: 'dot file kept', input: '.env', expected: '.env' },
  ];
  for (const { name, input, expected } of cases) {
    assert.equal(proposedSaveName(input, 'Untitled'), expected, name);
  }
});

test('chosenPath takes a dialog answer: a list as its first entry, nothing as null', () => {
  runCases(chosenPath, [
    { name: 'a path', input: '/w/a.txt', expected: '/w/a.txt' },
    { name: 'a list', input: ['/w/a.txt', '/w/b.txt'], expected: '/w/a.txt' },
    { name: 'cancelled', input: null, expected: null },
    { name: 'empty text', input: '', expected: null },
    { name: 'empty list', input: [], expected: null },
  ]);
});
