import { test } from 'node:test';
import assert from 'node:assert/strict';
import { FileTextState, replaceLoneSurrogates } from '../src/editor/file_text.js';
import { formatDraftRecord } from '../src/drafts/draft_record.js';
import {
  changedInSlices,
  draftRecordInSlices,
  quickChanged,
  readInSlices,
} from '../src/editor/text_slices.js';

// A model whose ranges widen over a pair as Monaco's do: a range whose start follows a high
// surrogate takes in one more unit before it, one whose end does (short of its line's end) one
// more after it. Lines end at "\n".
function fakeModel(text) {
  const starts = [0];
  for (let at = 0; at < text.length; at += 1) if (text[at] === '\n') starts.push(at + 1);
  const lineLength = (line) =>
    (line < starts.length ? starts[line] - 1 : text.length) - starts[line - 1];
  const isHigh = (at) => at > 0 && /[\uD800-\uDBFF]/.test(text[at - 1]);
  const offsetAt = (lineNumber, column) => starts[lineNumber - 1] + column - 1;
  return {
    getVersionId: () => 1,
    getValueLength: () => text.length,
    getPositionAt(offset) {
      let line = starts.length;
      while (starts[line - 1] > offset) line -= 1;
      return { lineNumber: line, column: Math.min(offset - starts[line - 1], lineLength(line)) + 1 };
    },
    getOffsetAt: ({ lineNumber, column }) => offsetAt(lineNumber, column),
    validateRange(range) {
      let start = offsetAt(range.startLineNumber, range.startColumn);
      let end = offsetAt(range.endLineNumber, range.endColumn);
      let { startColumn, endColumn } = range;
      if (start === end) return range;
      if (startColumn > 1 && isHigh(start)) startColumn -= 1;
      if (endColumn <= lineLength(range.endLineNumber) && isHigh(end)) endColumn += 1;
      return { ...range, startColumn, endColumn };
    },
    getValueInRange: (range) =>
      text.slice(
        offsetAt(range.startLineNumber, range.startColumn),
        offsetAt(range.endLineNumber, range.endColumn),
      ),
  };
}

const SIZES = [2, 3, 5, 7, 11, 1000];

const TEXTS = [
  '',
  'plain text',
  'say "hi" \\ back\\slash \\"',
  'controls \u0000\u0001\b\f\n\r\t\u001f\u007f end',
  'separators \u2028 and \u2029',
  'astral \u{1F600}\u{1F601}x\u{10FFFF}',
  '\u{1F600}',
  'lone high \uD83D at middle',
  'lone low \uDE00 at middle',
  'reversed \uDE00\uD83D pair',
  'ends with high \uD83D',
  '\uDE00starts with low',
  '\uFEFFa model holding a typed mark',
  'lone high \uD83D\nat a line end, \uD83D\uDE00\nand a pair\n\uDE00',
  'caf\u00e9 \u4e2d\u6587 <script>&amp;</script>',
];

test('the draft built in slices is the record formatDraftRecord writes, for every split', async () => {
  const fields = { id: 'tab-3', name: 'a "quoted"\\name.js', path: '/w/\u{1F600}/a.js', ts: 1700000000123 };
  for (const text of TEXTS) {
    const expected = formatDraftRecord({ ...fields, content: replaceLoneSurrogates(text).text });
    for (const size of SIZES) {
      // A zero budget hands the page its turn after every piece.
      const built = await draftRecordInSlices(fakeModel(text), fields, { budgetMs: 0, sliceLength: size });
      assert.equal(typeof built, 'string');
      assert.equal(built, expected, `${JSON.stringify(text)} in pieces of ${size}`);
      assert.equal(JSON.parse(built).content, replaceLoneSurrogates(text).text);
    }
  }
});

test('a large text is read in small slices, each unit once, pairs at borders too', async () => {
  // A pair across the first slice border, quotes and a lone half near the end.
  const text = `${'a'.repeat(65535)}\u{1F600}"\\${'b'.repeat(540000)}\uDC00`;
  const pieces = [];
  await readInSlices(fakeModel(text), (piece) => pieces.push(piece), { budgetMs: 0 });
  assert.ok(pieces.length >= 3 && pieces.every((piece) => piece.length <= 65537), `${pieces.length} pieces`);
  assert.equal(pieces.join(''), text);
  const fields = { id: 'tab-9', name: 'big.txt', path: '/w/big.txt', ts: 5 };
  // A large record comes in blocks, none holding it all.
  const blocks = await draftRecordInSlices(fakeModel(text), fields, { budgetMs: 0 });
  assert.ok(Array.isArray(blocks) && blocks.length >= 2, 'in blocks');
  assert.ok(blocks.every((block) => block.length < 300000));
  assert.equal(blocks.join(''), formatDraftRecord({ ...fields, content: replaceLoneSurrogates(text).text }));
});

test('the draft keeps the record key order and an odd timestamp as formatDraftRecord does', async () => {
  for (const ts of [0, Number.NaN, 1.5]) {
    const fields = { id: 'tab-1', name: '', path: '', ts };
    assert.equal(
      await draftRecordInSlices(fakeModel('x'), fields),
      formatDraftRecord({ ...fields, content: 'x' }),
    );
  }
});

// Files as read (diskText) and the text their editor's model made of them (no mark, one kind
// of line end), with edited texts to compare.
const FILES = [
  { disk: 'abc', model: 'abc' },
  { disk: '\uFEFFabc', model: 'abc' },
  { disk: 'a\r\nb\nc\n', model: 'a\nb\nc\n' },
  { disk: '\uFEFFa\r\nb\nc', model: 'a\nb\nc' },
  { disk: 'x\uFFFDy', model: 'x\uFFFDy' },
  { disk: '', model: '' },
  { disk: '\uFEFF', model: '' },
];
const EDITS = (model) => [
  model,
  `${model}x`,
  model.slice(1),
  `${model.slice(0, -1)}q`,
  '',
  '\uFEFF',
  `\uFEFF${model}`,
  model.replace('\uFFFD', '\uD800'),
  `${model}\uD83D`,
  `\u{1F600}${model}`,
];

test('the changed state compared in slices is the whole-text comparison, for every split', async () => {
  for (const { disk, model: opened } of FILES) {
    const state = new FileTextState(disk, opened, 1);
    // The tab's saved text is the file's, or what a save of some edit wrote.
    const originals = [disk, `${disk}!`, '', ...EDITS(opened).map((text) => state.fileText(text))];
    for (const original of originals) {
      for (const text of EDITS(opened)) {
        const expected = state.fileText(text) !== original;
        for (const size of SIZES) {
          const got = await changedInSlices(fakeModel(text), state, original, { budgetMs: 0, sliceLength: size });
          const what = `${JSON.stringify({ disk, original, text })} in pieces of ${size}`;
          assert.equal(got, expected, what);
        }
      }
    }
  }
});

test('the quick decision never disagrees with the whole-text comparison', () => {
  for (const { disk, model: opened } of FILES) {
    const state = new FileTextState(disk, opened, 7);
    for (const original of [disk, `${disk}!`, state.fileText('abc')]) {
      for (const text of EDITS(opened)) {
        for (const versionId of [7, 8]) {
          // The opened version always holds the opened text.
          if (versionId === 7 && text !== opened) continue;
          const facts = { versionId, length: text.length, firstUnit: text.slice(0, 1) };
          const quick = quickChanged(facts, state, original);
          if (quick !== null) {
            assert.equal(quick, state.fileText(text) !== original, JSON.stringify({ disk, original, text, versionId }));
          }
        }
      }
    }
  }
});

test('the quick decision settles the usual keystrokes and leaves only the doubtful ones', () => {
  const mixed = new FileTextState('a\r\nb\nc\n', 'a\nb\nc\n', 4);
  const marked = new FileTextState('\uFEFFabc', 'abc', 4);
  const cases = [
    // undo back to the opened version
    { state: mixed, original: 'a\r\nb\nc\n', facts: { versionId: 4, length: 6, firstUnit: 'a' }, want: false },
    // a character typed or deleted
    { state: mixed, original: 'a\r\nb\nc\n', facts: { versionId: 5, length: 7 + 1, firstUnit: 'a' }, want: true },
    { state: marked, original: '\uFEFFabc', facts: { versionId: 5, length: 2, firstUnit: 'a' }, want: true },
    // same length as the opened text: it may be the opened text again
    { state: mixed, original: 'a\r\nb\nc\n', facts: { versionId: 5, length: 6, firstUnit: 'a' }, want: null },
    // a typed mark where the file has one: the save adds none, same length as the file
    { state: marked, original: '\uFEFFabc', facts: { versionId: 5, length: 4, firstUnit: '\uFEFF' }, want: null },
    // no version known (a model that has none)
    { state: new FileTextState('abc', 'abc'), original: 'abc', facts: { versionId: 1, length: 9, firstUnit: 'a' }, want: null },
    { state: undefined, original: 'abc', facts: { versionId: 1, length: 9, firstUnit: 'a' }, want: null },
  ];
  for (const { state, original, facts, want } of cases) {
    assert.equal(quickChanged(facts, state, original), want, JSON.stringify(facts));
  }
});
