import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  StreamFilter,
  buildPrompt,
  chunkForInsert,
  configOverrides,
  cwdForPath,
  finalAnswer,
  initialEffort,
  makeRunId,
  normalizeTemplates,
  parseTemplateList,
  sanitizeAiChunk,
  storedEffortRaw,
  templatesFilePath,
  trailingSpaceLength,
  withEffort,
} from '../src/ai/ai_logic.js';

test('run identifiers: base-36 time, hyphen, up to six random characters', () => {
  const cases = [
    { name: 'ordinary fraction', now: 1700000000000, random: 0.123456789, expected: `${(1700000000000).toString(36)}-${(0.123456789).toString(36).slice(2, 8)}` },
    { name: 'short fraction', now: 36, random: 0.5, expected: '10-i' },
    { name: 'zero fraction', now: 35, random: 0, expected: 'z-' },
  ];
  for (const c of cases) {
    assert.equal(makeRunId(c.now, c.random), c.expected, c.name);
  }
  assert.match(makeRunId(), /^[0-9a-z]+-[0-9a-z]{0,6}$/);
});

test('prompt wraps instruction and input, keeping the input line ends', () => {
  assert.equal(
    buildPrompt('Fix', 'a\r\nb'),
    'Fix\n\n--- INPUT START ---\na\r\nb\n--- INPUT END ---\n\nReturn only the transformed text.',
  );
  assert.ok(buildPrompt('', 'x').startsWith('\n\n--- INPUT START ---'));
});

test('working folder of a tab path', () => {
  const cases = [
    { name: 'posix', input: '/home/u/doc/a.txt', expected: '/home/u/doc' },
    { name: 'windows', input: 'C:\\Users\\u\\a.txt', expected: 'C:/Users/u' },
    { name: 'mixed', input: 'C:\\x/y\\z.md', expected: 'C:/x/y' },
    { name: 'bare name', input: 'a.txt', expected: '' },
    { name: 'root file', input: '/a.txt', expected: '' },
    { name: 'untitled', input: '', expected: undefined },
  ];
  for (const c of cases) assert.equal(cwdForPath(c.input), c.expected, c.name);
});

test('sanitizeAiChunk drops noise lines and keeps answer lines', () => {
  const cases = [
    { name: 'fence with language', input: '```js\ncode\n```\n', expected: 'code\n' },
    { name: 'separators', input: '---\n===  \n___\nok\n', expected: 'ok\n' },
    { name: 'two hyphens stay', input: '--\n', expected: '--\n' },
    { name: 'markers with trailing text', input: '--- input start --- x\n---INPUT   END---y\nz', expected: 'z' },
    { name: 'prompt last line', input: 'Return only the transformed text.\nreturn only the transformed text\nx', expected: 'x' },
    { name: 'prompt last line with trailing space stays', input: 'Return only the transformed text. \n', expected: 'Return only the transformed text. \n' },
    { name: 'header fields', input: 'Model: gpt\nworkdir = /x\nreasoning effort: low\n--- tokens: 3\nrunId=1\nModeling is fun\n', expected: 'Modeling is fun\n' },
    { name: 'user instructions', input: '  User Instructions : do\nkeep\n', expected: 'keep\n' },
    { name: 'time-stamped line', input: '[2024-01-02T10:00:00] codex\ntokens used: 5\n', expected: 'tokens used: 5\n' },
    { name: 'codex alone', input: 'codex\n  CODEX  \ncodexy\n', expected: 'codexy\n' },
    { name: 'colour codes and CR', input: '\x1b[1;32mhi\x1b[0m\r\nthere\r', expected: 'hi\nthere\n' },
    { name: 'only noise and line feeds', input: '```\n\n---\n\n', expected: '' },
    { name: 'blank answer line survives', input: '\n', expected: '\n' },
    { name: 'indentation kept', input: '    indented\n', expected: '    indented\n' },
    { name: 'noise after leading white space', input: '\t```py\n  ---  \n \tMODEL = x\n [2024-01-02] log\nkept\n', expected: 'kept\n' },
    { name: 'noise words inside a line stay', input: 'the model: big\nuse codex\n', expected: 'the model: big\nuse codex\n' },
    { name: 'empty', input: '', expected: '' },
  ];
  for (const c of cases) assert.equal(sanitizeAiChunk(c.input), c.expected, c.name);
});

test('chunkForInsert cuts after white space beyond half a piece', () => {
  const cases = [
    { name: 'empty', input: '', size: 24, expected: [] },
    { name: 'short', input: 'hello', size: 24, expected: ['hello'] },
    {
      name: 'last space at 13 of 19',
      input: 'abcdefghijklm nopqr',
      size: 24,
      expected: ['abcdefghijklm ', 'nopqr'],
    },
    { name: 'no space: hard cut', input: 'x'.repeat(30), size: 24, expected: ['x'.repeat(24), 'x'.repeat(6)] },
    { name: 'space inside no-cut zone ignored', input: 'ab cdefghijklmnopqrstuvwxyz', size: 24, expected: ['ab cdefghijklmnopqrstuvw', 'xyz'] },
    { name: 'line feed counts', input: 'abcdefghijklmnop\nqrstuvwxyz', size: 24, expected: ['abcdefghijklmnop\n', 'qrstuvwxyz'] },
    { name: 'custom size', input: 'aaa bbb ccc', size: 6, expected: ['aaa ', 'bbb ', 'ccc'] },
  ];
  for (const c of cases) {
    const pieces = chunkForInsert(c.input, c.size);
    assert.deepEqual(pieces, c.expected, c.name);
    assert.equal(pieces.join(''), c.input, `${c.name}: pieces rejoin`);
  }
  const long = 'The quick brown fox jumps over the lazy dog, again and again.';
  for (const piece of chunkForInsert(long)) assert.ok(piece.length <= 24);
});

const ECHO =
  'Fix\n\n--- INPUT START ---\nsome input\n--- INPUT END ---\n\nReturn only the transformed text.\n';

function streamAll(parts) {
  const filter = new StreamFilter();
  const chunks = parts.map((p) => filter.push(p));
  return { filter, text: chunks.join('') };
}

test('stream filter skips the echo and gives the same answer for any split into lines', () => {
  const output = `${ECHO}[2024-05-01T00:00:00] codex\n\n  First line\n\n    indented\nModel: x\nlast\n`;
  const expected = 'First line\n\n    indented\nlast\n';
  const splits = {
    whole: [output],
    lines: output.split(/(?<=\n)/),
    pairs: output.match(/[^\n]*\n[^\n]*\n?/g),
  };
  for (const [name, parts] of Object.entries(splits)) {
    const { filter, text } = streamAll(parts);
    assert.equal(text, expected, name);
    assert.equal(filter.streamed, expected, name);
  }
});

test('stream filter: echo longer than the kept tail, CR line ends, no echo', () => {
  const long = `Fix\n\n--- INPUT START ---\n${'x'.repeat(2000)}\n--- INPUT END ---\n\nReturn only the transformed text.\r\ncodex\r\nanswer\r\n`;
  const { filter, text } = streamAll(long.split(/(?<=\n)/));
  assert.equal(text, 'answer\n');
  assert.ok(filter.pending.length <= 512);

  const noEcho = streamAll(['just the answer\n']);
  assert.equal(noEcho.text, '');
  assert.equal(noEcho.filter.streamed, '');
  assert.equal(finalAnswer(noEcho.filter.streamed, 'noise\n```\njust the answer\n'), 'noise\njust the answer\n');
});

test('stream filter drops a leading white-space-only chunk before the answer starts', () => {
  const filter = new StreamFilter();
  assert.equal(filter.push(ECHO), '');
  assert.equal(filter.push('\n   \n'), '');
  assert.equal(filter.push('  hi\n'), 'hi\n');
  assert.equal(filter.push('\n'), '\n');
  assert.equal(filter.push('  there'), '  there');
  assert.equal(filter.streamed, 'hi\n\n  there');
});

test('the white space that ends an answer', () => {
  const cases = [
    { input: '', expected: 0 },
    { input: 'abc', expected: 0 },
    { input: 'abc \n\t\n', expected: 4 },
    { input: ' \n ', expected: 3 },
    { input: 'a\u00a0\u2028\ufeff', expected: 3 },
    { input: 'a\ud83d\ude00', expected: 0 },
    { input: `${'line\n'.repeat(100000)}end\n\n`, expected: 2 },
  ];
  for (const c of cases) assert.equal(trailingSpaceLength(c.input), c.expected, JSON.stringify(c.input.slice(-8)));
});

test('final answer prefers streamed text and normalises CR', () => {
  assert.equal(finalAnswer('a\r\nb', 'ignored'), 'a\nb');
  assert.equal(finalAnswer('', undefined), '');
});

test('configuration overrides', () => {
  assert.deepEqual(configOverrides(undefined), {});
  assert.deepEqual(configOverrides('high'), { model_reasoning_effort: 'high' });
});

test('stored effort: initial choice and writing back', () => {
  const cases = [
    { name: 'absent', input: null, initial: 'minimal', raw: undefined },
    { name: 'valid', input: '{"effort":"low","x":1}', initial: 'low', raw: 'low' },
    { name: 'invalid value', input: '{"effort":"huge"}', initial: 'minimal', raw: 'huge' },
    { name: 'not json', input: '{', initial: 'minimal', raw: undefined },
    { name: 'number effort', input: '{"effort":3}', initial: 'minimal', raw: 3 },
    { name: 'not an object', input: '"low"', initial: 'minimal', raw: undefined },
  ];
  for (const c of cases) {
    assert.equal(initialEffort(c.input), c.initial, c.name);
    assert.equal(storedEffortRaw(c.input), c.raw, c.name);
  }
  assert.deepEqual(JSON.parse(withEffort('{"effort":"low","model":"m"}', 'high')), { effort: 'high', model: 'm' });
  assert.deepEqual(JSON.parse(withEffort(null, 'low')), { effort: 'low' });
  assert.throws(() => withEffort('[1]', 'low'));
  assert.throws(() => withEffort('nope', 'low'));
});

test('template list parsing and file path', () => {
  assert.deepEqual(parseTemplateList(null), []);
  assert.deepEqual(parseTemplateList('{"a":1}'), []);
  assert.deepEqual(parseTemplateList('not json'), []);
  assert.deepEqual(parseTemplateList('[{"id":"1"}]'), [{ id: '1' }]);
  const cases = [
    { name: 'posix', input: '/home/u/.codex/config.toml', expected: '/home/u/.codex/ai_templates.json' },
    { name: 'windows', input: 'C:\\u\\.codex\\config.toml', expected: 'C:\\u\\.codex/ai_templates.json' },
    { name: 'no separator', input: 'config.toml', expected: 'config.toml/ai_templates.json' },
  ];
  for (const c of cases) assert.equal(templatesFilePath(c.input), c.expected, c.name);
});

test('normalizeTemplates keeps ids, trims names, drops empty effort and other fields', () => {
  let n = 0;
  const newId = () => `new-${++n}`;
  const out = normalizeTemplates(
    [
      { id: 'a', name: '  A  ', instruction: ' do ', effort: 'low', extra: true },
      { name: 'New Macro', instruction: '', effort: '' },
      { id: '', name: 7 },
      null,
    ],
    newId,
  );
  assert.deepEqual(out, [
    { id: 'a', name: 'A', instruction: ' do ', effort: 'low' },
    { id: 'new-1', name: 'New Macro', instruction: '' },
    { id: 'new-2', name: '7', instruction: '' },
    { id: 'new-3', name: '', instruction: '' },
  ]);
  assert.equal(JSON.stringify(out[1]), '{"id":"new-1","name":"New Macro","instruction":""}');
});
