import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  draftFilePath,
  formatDraftRecord,
  isDraftEntry,
  orderDraftMoves,
  parseDraftRecord,
  sortDraftEntries,
} from '../src/drafts/draft_record.js';

test('a draft record is compact JSON with keys id, name, path, content, ts in that order', () => {
  const text = formatDraftRecord({
    ts: 1700000000123,
    content: 'line 1\n  "quoted" </script> \u2028 end',
    path: '/home/u/a b.md',
    name: 'a b.md',
    id: 'tab-3',
  });
  assert.equal(
    text,
    '{"id":"tab-3","name":"a b.md","path":"/home/u/a b.md",' +
      '"content":"line 1\\n  \\"quoted\\" </script> \u2028 end","ts":1700000000123}',
  );
  assert.deepEqual(Object.keys(JSON.parse(text)), ['id', 'name', 'path', 'content', 'ts']);
});

test('the draft file is the folder, "/", the tab id and ".json"', () => {
  assert.equal(draftFilePath('/home/u/.local/share/com.vellumax.editor/drafts', 'tab-12'),
    '/home/u/.local/share/com.vellumax.editor/drafts/tab-12.json');
});

test('parsing a draft record', () => {
  const cases = [
    {
      name: 'full record',
      input: '{"id":"tab-1","name":"n","path":"/p","content":"c","ts":1}',
      expected: { id: 'tab-1', name: 'n', path: '/p', content: 'c' },
    },
    {
      name: 'missing and ill-typed fields come back empty',
      input: '{"name":7,"content":null}',
      expected: { id: '', name: '', path: '', content: '' },
    },
  ];
  for (const { name, input, expected } of cases) {
    assert.deepEqual(parseDraftRecord(input), expected, name);
  }
  for (const bad of ['not json', '', 'null', '3', '"text"', '[1]']) {
    assert.throws(() => parseDraftRecord(bad), `rejects ${JSON.stringify(bad)}`);
  }
});

test('only files ending in ".json" (exact case) are drafts', () => {
  const cases = [
    { name: 'draft file', input: { name: 'tab-1.json', is_dir: false }, expected: true },
    { name: 'folder named like a draft', input: { name: 'tab-2.json', is_dir: true }, expected: false },
    { name: 'upper-case extension', input: { name: 'tab-3.JSON', is_dir: false }, expected: false },
    { name: 'other file', input: { name: 'notes.txt', is_dir: false }, expected: false },
    { name: 'name not valid UTF-8 (empty)', input: { name: '', is_dir: false }, expected: false },
  ];
  for (const { name, input, expected } of cases) assert.equal(isDraftEntry(input), expected, name);
});

test('drafts restore in the order of their old tab numbers, other names after', () => {
  const names = ['tab-10.json', 'x.json', 'tab-2.json', 'tab-1.json', 'a.json'];
  const sorted = sortDraftEntries(names.map((name) => ({ name })));
  assert.deepEqual(sorted.map((e) => e.name), ['tab-1.json', 'tab-2.json', 'tab-10.json', 'x.json', 'a.json']);
});

test('rewrites never replace a draft that has not been moved yet', () => {
  // Replays the ordered writes on a folder and checks every old text survives somewhere.
  function replay(moves) {
    const folder = new Map(moves.map((m) => [m.from, `text of ${m.from}`]));
    for (const move of orderDraftMoves(moves)) folder.set(move.to, folder.get(move.from));
    return new Set(folder.values());
  }
  const cases = [
    { name: 'chain into lower ids', moves: [['tab-2', 'tab-1'], ['tab-3', 'tab-2'], ['tab-5', 'tab-3']] },
    { name: 'chain into higher ids', moves: [['tab-1', 'tab-2'], ['tab-2', 'tab-3'], ['tab-3', 'tab-4']] },
    { name: 'same names', moves: [['tab-1', 'tab-1'], ['tab-2', 'tab-2']] },
    { name: 'mixed', moves: [['tab-1', 'tab-3'], ['tab-4', 'tab-4'], ['tab-3', 'tab-5'], ['x', 'tab-1']] },
  ];
  for (const { name, moves } of cases) {
    const list = moves.map(([from, to]) => ({ from: `${from}.json`, to: `${to}.json` }));
    const survivors = replay(list);
    for (const { from } of list) assert.ok(survivors.has(`text of ${from}`), `${name}: ${from} kept`);
  }
});
