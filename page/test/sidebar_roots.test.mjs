import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ROOTS_KEY,
  sortEntries,
  cleanRoots,
  readStoredRoots,
  writeStoredRoots,
  withRoot,
  withoutRoot,
} from '../src/sidebar/project_roots.js';
import { FakeStorage } from './fake_storage.mjs';

const dir = (name) => ({ is_dir: true, name, path: `/p/${name}` });
const file = (name) => ({ is_dir: false, name, path: `/p/${name}` });
const names = (entries) => entries.map((e) => `${e.is_dir ? 'd' : 'f'}:${e.name}`);

test('entries sort folders first, then files, each by locale order', () => {
  const cases = [
    {
      name: 'letter case does not split the groups',
      input: [file('gamma'), file('Beta'), file('alpha')],
      expected: ['f:alpha', 'f:Beta', 'f:gamma'],
    },
    {
      name: 'a folder sorts before a file whatever the names',
      input: [file('a.txt'), dir('zeta'), file('B.md'), dir('Alpha')],
      expected: ['d:Alpha', 'd:zeta', 'f:a.txt', 'f:B.md'],
    },
    {
      name: 'hidden entries are kept and sorted with the rest',
      input: [file('notes'), file('.env'), dir('.git'), dir('src')],
      expected: ['d:.git', 'd:src', 'f:.env', 'f:notes'],
    },
    {
      name: 'an entry with an empty name is kept',
      input: [file('b'), file('')],
      expected: ['f:', 'f:b'],
    },
    { name: 'empty listing', input: [], expected: [] },
  ];
  for (const { name, input, expected } of cases) {
    const sorted = sortEntries(input);
    assert.equal(sorted, input, `${name}: sorts in place`);
    assert.deepEqual(names(sorted), expected, name);
  }
});

test('stored roots are cleaned of repeats and empty values, in order', () => {
  const cases = [
    { name: 'repeats keep the first', input: ['/b', '/a', '/b', '/a'], expected: ['/b', '/a'] },
    { name: 'empty and false values go', input: ['', '/a', null, false, 0, '/c'], expected: ['/a', '/c'] },
    { name: 'other spellings stay apart', input: ['/Work', '/work', '/work/'], expected: ['/Work', '/work', '/work/'] },
    { name: 'empty list', input: [], expected: [] },
  ];
  for (const { name, input, expected } of cases) {
    assert.deepEqual(cleanRoots(input), expected, name);
  }
});

test('stored text that is not a list of texts is refused', () => {
  const cases = [
    { name: 'not JSON', input: '[/a', error: SyntaxError },
    { name: 'a JSON text, not a list', input: '"/home/u"', error: TypeError },
    { name: 'a JSON object', input: '{"0": "/a"}', error: TypeError },
    { name: 'JSON null', input: 'null', error: TypeError },
    { name: 'a number among the roots', input: '["/a", 5]', error: TypeError },
    { name: 'a nested list among the roots', input: '["/a", ["/b"]]', error: TypeError },
  ];
  for (const { name, input, error } of cases) {
    const storage = new FakeStorage({ [ROOTS_KEY]: input });
    assert.throws(() => readStoredRoots(storage), error, name);
    assert.equal(storage.getItem(ROOTS_KEY), input, `${name}: stored value untouched`);
  }
});

test('reading the stored roots', () => {
  const cases = [
    { name: 'absent', stored: {}, expected: null },
    { name: 'empty text', stored: { [ROOTS_KEY]: '' }, expected: null },
    { name: 'empty list', stored: { [ROOTS_KEY]: '[]' }, expected: [] },
    { name: 'cleaned list', stored: { [ROOTS_KEY]: '["/a","","/b","/a"]' }, expected: ['/a', '/b'] },
    { name: 'a backslash is part of a name', stored: { [ROOTS_KEY]: '["/tmp/a\\\\b"]' }, expected: ['/tmp/a\\b'] },
  ];
  for (const { name, stored, expected } of cases) {
    assert.deepEqual(readStoredRoots(new FakeStorage(stored)), expected, name);
  }
});

test('writing the roots stores a JSON list that reads back the same; a refused write is ignored', () => {
  const storage = new FakeStorage();
  const roots = ['/home/u/Work', '/tmp/with "quote"', '/tmp/a\\b'];
  writeStoredRoots(storage, roots);
  assert.equal(storage.getItem(ROOTS_KEY), JSON.stringify(roots));
  assert.deepEqual(readStoredRoots(storage), roots);

  writeStoredRoots(storage, []);
  assert.equal(storage.getItem(ROOTS_KEY), '[]');

  const full = { setItem() { throw new Error('QuotaExceededError'); } };
  assert.doesNotThrow(() => writeStoredRoots(full, ['/a']));
  assert.doesNotThrow(() => writeStoredRoots(null, ['/a']));
});

test('adding and removing roots', () => {
  const roots = ['/a', '/b'];
  assert.deepEqual(withRoot(roots, '/c'), ['/a', '/b', '/c'], 'appended at the end');
  assert.equal(withRoot(roots, '/a'), null, 'an existing root is not added again');
  assert.deepEqual(withRoot(roots, '/a/'), ['/a', '/b', '/a/'], 'exact comparison');
  assert.deepEqual(roots, ['/a', '/b'], 'the given list is not changed');
  assert.deepEqual(withoutRoot(roots, '/a'), ['/b']);
  assert.deepEqual(withoutRoot(roots, '/x'), ['/a', '/b']);
});
