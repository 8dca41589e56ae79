import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatJson } from '../src/editor/json_format.js';

test('JSON is re-indented with its tokens kept exactly', () => {
  const cases = [
    { name: 'nested object and list', input: '{"a":[1,2],"b":{}}', expected: '{\n  "a": [\n    1,\n    2\n  ],\n  "b": {}\n}' },
    { name: 'numbers stay as written', input: '[1.0,1e5,12345678901234567890]', expected: '[\n  1.0,\n  1e5,\n  12345678901234567890\n]' },
    { name: 'structure characters inside strings stay', input: '{"k":"a,b:{c}\\"[x]"}', expected: '{\n  "k": "a,b:{c}\\"[x]"\n}' },
    { name: 'duplicate keys stay', input: '{"a":1,"a":2}', expected: '{\n  "a": 1,\n  "a": 2\n}' },
    { name: 'a final line feed is kept', input: '{"a" : true}\n', expected: '{\n  "a": true\n}\n' },
    { name: 'already formatted text is unchanged', input: '{\n  "a": null\n}', expected: '{\n  "a": null\n}' },
    { name: 'unbalanced brackets are left alone', input: '{"a":[1}', expected: null },
    { name: 'an unterminated string is left alone', input: '{"a":"x}', expected: null },
    { name: 'comments are left alone', input: '{// c\n"a":1}', expected: null },
  ];
  for (const c of cases) assert.equal(formatJson(c.input), c.expected, c.name);
  assert.equal(formatJson('[1,2]', '\t'), '[\n\t1,\n\t2\n]');
});
