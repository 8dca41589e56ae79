import { test } from 'node:test';
import assert from 'node:assert/strict';
import { detectLanguage, LANGUAGE_BY_KEY } from '../src/editor/detect_language.js';
import { isImagePath } from '../src/tabs/image_paths.js';

test('every key of the table gives its language id, in any letter case', () => {
  assert.equal(Object.keys(LANGUAGE_BY_KEY).length, 38);
  assert.equal(new Set(Object.values(LANGUAGE_BY_KEY)).size, 29);
  for (const [key, id] of Object.entries(LANGUAGE_BY_KEY)) {
    assert.equal(detectLanguage(`/home/u/file.${key}`), id, key);
    assert.equal(detectLanguage(`/home/u/FILE.${key.toUpperCase()}`), id, key.toUpperCase());
  }
});

test('edge cases of the language choice', () => {
  const cases = [
    { name: 'untitled tab', path: '', expected: 'plaintext' },
    { name: 'absent path', path: undefined, expected: 'plaintext' },
    { name: 'no dot at all', path: 'C:/work/notes', expected: 'plaintext' },
    { name: 'the dot belongs to a folder', path: 'C:/a.b/README', expected: 'plaintext' },
    { name: 'upper-case extension', path: 'C:/src/main.PY', expected: 'python' },
    { name: 'dockerfile as an extension', path: 'C:/x/app.dockerfile', expected: 'dockerfile' },
    { name: 'a file named Dockerfile has no dot', path: '/x/Dockerfile', expected: 'plaintext' },
    { name: 'a bare word equal to a key', path: 'json', expected: 'json' },
    { name: 'toml maps to an id the editor lacks', path: '/x/settings.toml', expected: 'toml' },
    { name: 'last dot wins', path: '/x/archive.tar.ts', expected: 'typescript' },
    { name: 'trailing dot', path: '/x/draft.', expected: 'plaintext' },
    { name: 'unknown extension', path: '/x/photo.xyz', expected: 'plaintext' },
    { name: 'inherited object names are no keys', path: '/x/a.constructor', expected: 'plaintext' },
  ];
  for (const c of cases) assert.equal(detectLanguage(c.path), c.expected, c.name);
});

test('image paths', () => {
  const cases = [
    ['/x/a.png', true], ['/x/A.JPG', true], ['/x/a.jpeg', true], ['/x/a.gif', true],
    ['/x/a.webp', true], ['/x/a.bmp', true], ['/x/a.Svg', true],
    ['/x/png', false], ['/x/a.png.txt', false], ['/x/a.tiff', false], ['', false], [undefined, false],
  ];
  for (const [path, expected] of cases) assert.equal(isImagePath(path), expected, String(path));
});
